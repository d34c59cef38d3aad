// HandshakeThrottle.cpp
//
// IPv6 keys: a global or unique-local peer is keyed by its /64, since one network usually
// hands out many addresses to one attacker. Link-local addresses all share fe80::/64, so
// there the whole address is the key; otherwise one misbehaving device would lock out every
// device on the link. An IPv4-mapped address is the IPv4 peer itself and is keyed (and
// exempted, for loopback) exactly as that IPv4 address.
//
// Link-local peers keep their own keys rather than one for fe80::/64: with one key, a single
// misbehaving neighbour would block every device on the link, the paired phone among them.
// Their shared budget catches the neighbour that rotates its interface ID instead, and the
// phone passes it by having been authorised.
#include "HostKit/Server/HandshakeThrottle.hpp"

#include <algorithm>
#include <array>

namespace skarvo {

namespace {

constexpr std::size_t kIPv4Length = 4;
constexpr std::size_t kIPv6Length = 16;
constexpr std::size_t kIPv6PrefixLength = 8;
constexpr std::uint8_t kIPv4LoopbackFirstByte = 127;

std::optional<HandshakeThrottle::Key> ipv4Key(ByteView address) {
    if (address[0] == kIPv4LoopbackFirstByte)
        return std::nullopt;
    return HandshakeThrottle::Key(address.begin(), address.end());
}

bool isIPv6Loopback(ByteView address) {
    return std::all_of(address.begin(), address.end() - 1, [](std::uint8_t b) { return b == 0; }) &&
           address.back() == 1;
}

// ::ffff:a.b.c.d
bool isIPv4Mapped(ByteView address) {
    constexpr std::array<std::uint8_t, 12> prefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::equal(prefix.begin(), prefix.end(), address.begin());
}

// fe80::/10
bool isLinkLocal(ByteView address) { return address[0] == 0xfe && (address[1] & 0xc0) == 0x80; }

bool countsAt(HandshakeThrottle::TimePoint failureTime, HandshakeThrottle::TimePoint now) {
    return now - failureTime < HandshakeThrottle::kFailureWindow;
}

} // namespace

std::optional<HandshakeThrottle::Key> HandshakeThrottle::key(ByteView address) {
    if (address.size() == kIPv4Length)
        return ipv4Key(address);
    if (address.size() != kIPv6Length)
        return std::nullopt;
    if (isIPv6Loopback(address))
        return std::nullopt;
    if (isIPv4Mapped(address))
        return ipv4Key(address.subspan(kIPv6Length - kIPv4Length));
    if (isLinkLocal(address))
        return Key(address.begin(), address.end());
    return Key(address.begin(), address.begin() + kIPv6PrefixLength);
}

HandshakeThrottle::Group HandshakeThrottle::groupOf(const Key& key) {
    return key.size() == kIPv6Length && isLinkLocal(key) ? Group::linkLocal : Group::wide;
}

bool HandshakeThrottle::isBlocked(const Key& key, TimePoint now) const {
    if (auto found = blockedUntil_.find(key); found != blockedUntil_.end() && found->second > now)
        return true;
    const std::optional<TimePoint>& groupBlock = budget(groupOf(key)).blockedUntil;
    return groupBlock && *groupBlock > now && !isVouched(key);
}

bool HandshakeThrottle::isVouched(const Key& key) const {
    return std::find(vouched_.begin(), vouched_.end(), key) != vouched_.end();
}

void HandshakeThrottle::countForGroup(Group group, TimePoint failure, TimePoint now) {
    if (!countsAt(failure, now))
        return;
    Budget& shared = budget(group);
    std::erase_if(shared.failures, [now](TimePoint t) { return !countsAt(t, now); });
    shared.failures.insert(std::upper_bound(shared.failures.begin(), shared.failures.end(), failure), failure);
    if (shared.failures.size() >= kGroupFailuresToBlock) {
        shared.blockedUntil = now + kBlockLength;
        shared.failures.clear();
    }
}

void HandshakeThrottle::recordEviction(const Key& key, TimePoint now) {
    countForGroup(groupOf(key), now, now);
    prune(now);
}

void HandshakeThrottle::recordFailure(const Key& key, TimePoint now) {
    std::vector<TimePoint> times;
    if (auto found = failures_.find(key); found != failures_.end())
        std::copy_if(found->second.begin(), found->second.end(), std::back_inserter(times),
                     [now](TimePoint t) { return countsAt(t, now); });
    times.push_back(now);
    if (groupOf(key) == Group::linkLocal)
        countForGroup(Group::linkLocal, now, now);
    if (times.size() >= kFailuresToBlock) {
        // The count starts again from zero once the block is over.
        blockedUntil_[key] = now + kBlockLength;
        failures_.erase(key);
    } else {
        failures_[key] = std::move(times);
    }
    prune(now);
}

void HandshakeThrottle::forget(const Key& key) {
    failures_.erase(key);
    blockedUntil_.erase(key);
    std::erase(vouched_, key);
    vouched_.push_back(key);
    if (vouched_.size() > kMaxVouchedKeys)
        vouched_.pop_front();
}

void HandshakeThrottle::prune(TimePoint now) {
    std::erase_if(blockedUntil_, [now](const auto& entry) { return entry.second <= now; });
    for (Budget& shared : groups_) {
        if (shared.blockedUntil && *shared.blockedUntil <= now)
            shared.blockedUntil.reset();
        std::erase_if(shared.failures, [now](TimePoint t) { return !countsAt(t, now); });
    }
    for (auto it = failures_.begin(); it != failures_.end();) {
        std::erase_if(it->second, [now](TimePoint t) { return !countsAt(t, now); });
        it = it->second.empty() ? failures_.erase(it) : std::next(it);
    }
    auto latest = [](const std::vector<TimePoint>& times) { return times.empty() ? TimePoint{} : times.back(); };
    while (failures_.size() > kMaxTrackedKeys) {
        auto stalest = std::min_element(failures_.begin(), failures_.end(), [&](const auto& a, const auto& b) {
            return latest(a.second) < latest(b.second);
        });
        // A link-local key's failures already counted for its group.
        if (groupOf(stalest->first) == Group::wide)
            for (const TimePoint failure : stalest->second)
                countForGroup(Group::wide, failure, now);
        failures_.erase(stalest);
    }
}

} // namespace skarvo
