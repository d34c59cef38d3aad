// HandshakeThrottle.hpp
//
// Limits how often one network address may fail to get a session authorised: ten failures
// within 60 s block the address for 60 s. A plain value owned by the server and used only on
// its main executor, so it holds no lock and no timer; it tidies itself whenever a failure is
// recorded. Times are seconds of the uptime clock, passed in by the caller.
#pragma once

#include "StreamCore/Common/Bytes.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

namespace skarvo {

class HandshakeThrottle {
public:
    // The bytes that stand for one address, or a group of addresses treated as one.
    using Key = Bytes;

    static constexpr double kFailureWindowSeconds = 60;
    static constexpr std::size_t kFailuresToBlock = 10;
    static constexpr double kBlockSeconds = 60;
    static constexpr std::size_t kMaxTrackedKeys = 256;

    // The key of a connection's remote address (4 or 16 raw bytes), or nothing when the
    // address is never throttled (loopback, in any form) or has no known length.
    static std::optional<Key> key(ByteView address);

    // True while the key is blocked at `now`.
    bool isBlocked(const Key& key, double now) const;

    // One failed handshake of the key; the tenth within the window blocks it.
    void recordFailure(const Key& key, double now);

    // Forgets the key's failures and any block: a session from it was authorised.
    void forget(const Key& key);

    // Drops expired failures and blocks, and keeps at most kMaxTrackedKeys keys counting.
    void prune(double now);

    // Failure times per key, oldest first, and the end of each block.
    const std::map<Key, std::vector<double>>& failures() const { return failures_; }
    const std::map<Key, double>& blockedUntil() const { return blockedUntil_; }

private:
    std::map<Key, std::vector<double>> failures_;
    std::map<Key, double> blockedUntil_;
};

} // namespace skarvo
