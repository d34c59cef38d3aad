// FakePairingCrypto.hpp
//
// A deterministic PairingCrypto for tests of the pure logic: "random" bytes count up from a
// seed, and the digest and code are recognisable functions of their input (not real SHA-256).
#pragma once

#include "StreamCore/Identity/PairingCrypto.hpp"

#include <algorithm>

namespace skarvo {

class FakePairingCrypto final : public PairingCrypto {
public:
    explicit FakePairingCrypto(std::uint8_t seed = 1) : next_(seed) {}

    // 32 bytes: the input's length, then its bytes summed into a rolling value.
    Bytes sha256(ByteView data) const override {
        lastHashed = Bytes(data.begin(), data.end());
        Bytes digest(32, 0);
        digest[0] = static_cast<std::uint8_t>(data.size());
        std::uint8_t rolling = 0;
        for (std::size_t i = 0; i < data.size(); ++i) {
            rolling = static_cast<std::uint8_t>(rolling * 31 + data[i]);
            digest[1 + i % 31] ^= rolling;
        }
        return digest;
    }

    Bytes hmacSHA256(ByteView key, ByteView message) const override {
        Bytes joined(key.begin(), key.end());
        joined.push_back(0xFF);
        joined.insert(joined.end(), message.begin(), message.end());
        return sha256(joined);
    }

    Bytes randomBytes(std::size_t count) const override {
        Bytes out(count);
        for (auto& b : out)
            b = next_++;
        return out;
    }

    bool constantTimeEqual(ByteView lhs, ByteView rhs) const override {
        return lhs.size() == rhs.size() && std::equal(lhs.begin(), lhs.end(), rhs.begin());
    }

    mutable Bytes lastHashed;

private:
    mutable std::uint8_t next_;
};

} // namespace skarvo
