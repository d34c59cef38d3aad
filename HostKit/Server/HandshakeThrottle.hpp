// HandshakeThrottle.hpp
//
// Limits how often one network address may fail to get a session authorised: ten failures
// within 60 s block the address for 60 s. A plain value owned by the server and used only on
// its main executor, so it holds no lock and no timer; it tidies itself whenever a failure is
// recorded. Times are on the uptime clock, passed in by the caller.
#pragma once

#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Common/UptimeClock.hpp"

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <vector>

namespace skarvo {

class HandshakeThrottle {
public:
    // The bytes that stand for one address, or a group of addresses treated as one.
    using Key = Bytes;
    using TimePoint = UptimeClock::time_point;

    static constexpr std::chrono::seconds kFailureWindow{60};
    static constexpr std::size_t kFailuresToBlock = 10;
    static constexpr std::chrono::seconds kBlockLength{60};
    static constexpr std::size_t kMaxTrackedKeys = 256;

    // The key of a connection's remote address (4 or 16 raw bytes), or nothing when the
    // address is never throttled (loopback, in any form) or has no known length.
    static std::optional<Key> key(ByteView address);

    // True while the key is blocked at `now`.
    bool isBlocked(const Key& key, TimePoint now) const;

    // One failed handshake of the key; the tenth within the window blocks it.
    void recordFailure(const Key& key, TimePoint now);

    // Forgets the key's failures and any block: a session from it was authorised.
    void forget(const Key& key);

    // Drops expired failures and blocks, and keeps at most kMaxTrackedKeys keys counting.
    void prune(TimePoint now);

    // Failure times per key, oldest first, and the end of each block.
    const std::map<Key, std::vector<TimePoint>>& failures() const { return failures_; }
    const std::map<Key, TimePoint>& blockedUntil() const { return blockedUntil_; }

private:
    std::map<Key, std::vector<TimePoint>> failures_;
    std::map<Key, TimePoint> blockedUntil_;
};

} // namespace skarvo
