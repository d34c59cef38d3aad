// HandshakeThrottle.hpp
//
// Limits how often one network address may fail to get a session authorised: ten failures
// within 60 s block the address for 60 s. A plain value owned by the server and used only on
// its main executor, so it holds no lock and no timer; it tidies itself whenever a failure is
// recorded. Times are on the uptime clock, passed in by the caller.
//
// A flood from ever new addresses never gives one address ten failures, so every key also
// counts against a shared budget of its group: link-local IPv6 peers share one (each of their
// failures counts there too, since a neighbour can rotate interface IDs freely), and every
// other peer shares the "wide" one, which takes the failures of keys the key limit pushes out
// (so the limit never erases the evidence of a flood) and the connections the server evicts to
// make room. A group that fills its budget blocks its addresses for 60 s, except those vouched
// for by an authorised session: a paired phone still gets in during the flood. An eviction
// never counts against the evicted address itself.
#pragma once

#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Common/UptimeClock.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace skarvo {

class HandshakeThrottle {
public:
    // The bytes that stand for one address, or a group of addresses treated as one.
    using Key = Bytes;
    using TimePoint = UptimeClock::time_point;
    // Keys in order: shorter first (an IPv4 key before an IPv6 one), then byte by byte.
    struct KeyOrder {
        bool operator()(const Key& a, const Key& b) const {
            if (a.size() != b.size())
                return a.size() < b.size();
            for (std::size_t index = 0; index < a.size(); ++index)
                if (a[index] != b[index])
                    return a[index] < b[index];
            return false;
        }
    };
    // The shared budget a key counts against besides its own.
    enum class Group { linkLocal, wide };

    static constexpr std::chrono::seconds kFailureWindow{60};
    static constexpr std::size_t kFailuresToBlock = 10;
    static constexpr std::chrono::seconds kBlockLength{60};
    static constexpr std::size_t kMaxTrackedKeys = 256;
    // Failures (and evictions) within the window that block a group's unvouched addresses.
    static constexpr std::size_t kGroupFailuresToBlock = 100;
    // Keys remembered as vouched for by an authorised session, the latest kept.
    static constexpr std::size_t kMaxVouchedKeys = 64;

    // The key of a connection's remote address (4 or 16 raw bytes), or nothing when the
    // address is never throttled (loopback, in any form) or has no known length.
    static std::optional<Key> key(ByteView address);
    static Group groupOf(const Key& key);

    // True while the key is blocked at `now`, by its own failures or, unless vouched for, by
    // its group's.
    bool isBlocked(const Key& key, TimePoint now) const;

    // One failed handshake of the key; the tenth within the window blocks it.
    void recordFailure(const Key& key, TimePoint now);

    // A connection of the key that the server closed to make room for others: evidence of a
    // flood for the key's group, but no fault of the key.
    void recordEviction(const Key& key, TimePoint now);

    // Forgets the key's failures and any block, and vouches for it: a session from it was
    // authorised.
    void forget(const Key& key);

    // Drops expired failures and blocks, and keeps at most kMaxTrackedKeys keys counting; the
    // failures of a key pushed out count for its group.
    void prune(TimePoint now);

    // Failure times per key, oldest first, and the end of each block.
    const std::map<Key, std::vector<TimePoint>, KeyOrder>& failures() const { return failures_; }
    const std::map<Key, TimePoint, KeyOrder>& blockedUntil() const { return blockedUntil_; }
    // The group's failures within the window, and the end of its block.
    std::size_t groupFailures(Group group) const { return budget(group).failures.size(); }
    std::optional<TimePoint> groupBlockedUntil(Group group) const { return budget(group).blockedUntil; }
    bool isVouched(const Key& key) const;

private:
    struct Budget {
        std::vector<TimePoint> failures; // oldest first, fewer than kGroupFailuresToBlock
        std::optional<TimePoint> blockedUntil;
    };

    Budget& budget(Group group) { return groups_[static_cast<std::size_t>(group)]; }
    const Budget& budget(Group group) const { return groups_[static_cast<std::size_t>(group)]; }
    void countForGroup(Group group, TimePoint failure, TimePoint now);

    std::map<Key, std::vector<TimePoint>, KeyOrder> failures_;
    std::map<Key, TimePoint, KeyOrder> blockedUntil_;
    std::array<Budget, 2> groups_;
    std::deque<Key> vouched_; // oldest first
};

} // namespace skarvo
