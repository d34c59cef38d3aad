// PeerID.hpp
//
// The 16-byte random identifier of a device, the host's and each phone's. It names a device
// in records and messages; it proves nothing by itself (the key pin does).
#pragma once

#include "StreamCore/Identity/FixedLengthBytes.hpp"
#include "StreamCore/Identity/PairingCrypto.hpp"

namespace skarvo {

class PeerID : public FixedLengthBytes<PeerID, 16> {
public:
    using FixedLengthBytes::FixedLengthBytes;

    // A fresh identifier from 16 random bytes of the crypto.
    static PeerID random(const PairingCrypto& crypto);
};

} // namespace skarvo

template <> struct std::hash<skarvo::PeerID> {
    std::size_t operator()(const skarvo::PeerID& value) const noexcept { return value.hashValue(); }
};
