// SystemPairingCrypto.hpp
//
// PairingCrypto on OpenSSL 3: SHA-256 and HMAC-SHA-256 through EVP, randomness from
// RAND_bytes (the system's seeded DRBG), comparison through CRYPTO_memcmp. It keeps no state,
// so one instance may be shared by every thread.
#pragma once

#include "StreamCore/Identity/PairingCrypto.hpp"

namespace skarvo {

class SystemPairingCrypto final : public PairingCrypto {
public:
    Bytes sha256(ByteView data) const override;
    Bytes hmacSHA256(ByteView key, ByteView message) const override;
    // Throws std::runtime_error when the random source fails; weak bytes are never returned.
    Bytes randomBytes(std::size_t count) const override;
    bool constantTimeEqual(ByteView lhs, ByteView rhs) const override;
};

} // namespace skarvo
