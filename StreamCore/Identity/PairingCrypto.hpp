// PairingCrypto.hpp
//
// The one door through which the shared protocol logic reaches hashing, message
// authentication, randomness and constant-time comparison. Identifiers, the pairing proof and
// the handshakes take it as a parameter, so they stay pure and can run with a deterministic
// implementation in tests; SystemPairingCrypto (SecureLink) is the real one.
#pragma once

#include "StreamCore/Common/Bytes.hpp"

#include <cstddef>

namespace skarvo {

class PairingCrypto {
public:
    virtual ~PairingCrypto() = default;

    // The 32-byte SHA-256 digest of the data (also of no data).
    virtual Bytes sha256(ByteView data) const = 0;

    // The 32-byte HMAC-SHA-256 code of the message under the key (any key length, also empty).
    virtual Bytes hmacSHA256(ByteView key, ByteView message) const = 0;

    // `count` bytes from a source fit for keys; zero gives an empty buffer.
    virtual Bytes randomBytes(std::size_t count) const = 0;

    // True when the two sequences are equal. Sequences of one length take the same time whatever
    // their contents, so a compared proof leaks nothing through timing.
    virtual bool constantTimeEqual(ByteView lhs, ByteView rhs) const = 0;
};

} // namespace skarvo
