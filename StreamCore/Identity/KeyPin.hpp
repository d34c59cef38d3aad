// KeyPin.hpp
//
// The SHA-256 digest of a peer's DER SubjectPublicKeyInfo: the trust anchor of every TLS
// connection. Pinning the key rather than the certificate lets a self-signed certificate be
// re-issued without breaking a pairing.
#pragma once

#include "StreamCore/Identity/FixedLengthBytes.hpp"
#include "StreamCore/Identity/PairingCrypto.hpp"

namespace skarvo {

class KeyPin : public FixedLengthBytes<KeyPin, 32> {
public:
    using FixedLengthBytes::FixedLengthBytes;

    // sha256 of the DER bytes, which are not examined.
    static KeyPin fromSubjectPublicKeyInfo(ByteView subjectPublicKeyInfo, const PairingCrypto& crypto);
};

} // namespace skarvo

template <> struct std::hash<skarvo::KeyPin> {
    std::size_t operator()(const skarvo::KeyPin& value) const noexcept { return value.hashValue(); }
};
