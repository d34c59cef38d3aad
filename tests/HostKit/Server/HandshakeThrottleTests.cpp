// HandshakeThrottleTests.cpp
//
// The throttle's address keys and its failure window, block and key limit, on stepped time
// (seconds of the uptime clock, written as plain numbers).
#include "HostKit/Server/HandshakeThrottle.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <string>

namespace skarvo {
namespace {

using Key = HandshakeThrottle::Key;
using TimePoint = HandshakeThrottle::TimePoint;

// The uptime clock's time point `seconds` after its origin.
TimePoint at(double seconds) {
    // The cast cuts a fraction to the clock's own tick. The same number gives the same time point
    // each time, so stored failures can be compared with at(70) for equality.
    return TimePoint{std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(seconds))};
}

// Gives the four address bytes in network order. A malformed text fails the test through EXPECT
// rather than ASSERT, since ASSERT can only be used in a function that returns void.
Bytes ipv4(const char* text) {
    Bytes bytes(4);
    EXPECT_EQ(inet_pton(AF_INET, text, bytes.data()), 1) << text;
    return bytes;
}

Bytes ipv6(const char* text) {
    Bytes bytes(16);
    EXPECT_EQ(inet_pton(AF_INET6, text, bytes.data()), 1) << text;
    return bytes;
}

// For addresses that must have a key. An exempt one fails the test and yields an empty key, so the
// caller still runs on without reading an empty optional.
Key keyOf(const Bytes& address) {
    auto key = HandshakeThrottle::key(address);
    EXPECT_TRUE(key.has_value());
    return key.value_or(Key{});
}

// All the failures carry the same time, so they also leave the window together.
void fail(HandshakeThrottle& throttle, const Key& key, int times, double now) {
    for (int i = 0; i < times; ++i)
        throttle.recordFailure(key, at(now));
}

TEST(HandshakeThrottleKey, KeysAddressesByKind) {
    struct Case {
        const char* name;
        Bytes address;
        // No value means that the address has no key and is not throttled at all.
        std::optional<Key> expected;
    };
    // The link-local rows probe the edges of a ten-bit prefix: after 0xfe, the top two bits of the
    // second byte must be 10. So 0xbf is still inside and keeps all sixteen bytes, while 0xc0 is
    // outside and is cut to its first eight.
    const Case cases[] = {
        {"IPv4 is its own key", ipv4("192.0.2.7"), ipv4("192.0.2.7")},
        {"IPv4 loopback is exempt", ipv4("127.0.0.1"), std::nullopt},
        {"all of 127/8 is exempt", ipv4("127.200.3.4"), std::nullopt},
        {"IPv6 loopback is exempt", ipv6("::1"), std::nullopt},
        {"mapped IPv4 is keyed as the IPv4 address", ipv6("::ffff:192.0.2.7"), ipv4("192.0.2.7")},
        {"mapped IPv4 loopback is exempt", ipv6("::ffff:127.0.0.1"), std::nullopt},
        {"mapped 127/8 is exempt", ipv6("::ffff:127.9.8.7"), std::nullopt},
        {"global IPv6 is keyed by its /64", ipv6("2001:db8:1:2:aaaa:bbbb:cccc:dddd"),
         Bytes{0x20, 0x01, 0x0d, 0xb8, 0, 1, 0, 2}},
        {"unique-local IPv6 is keyed by its /64", ipv6("fd12:3456:789a:1::5"),
         Bytes{0xfd, 0x12, 0x34, 0x56, 0x78, 0x9a, 0, 1}},
        {"link-local IPv6 is keyed by the whole address", ipv6("fe80::1c2d:3e4f:5a6b:7c8d"),
         ipv6("fe80::1c2d:3e4f:5a6b:7c8d")},
        {"the top of fe80::/10 is link-local too", ipv6("febf::1"), ipv6("febf::1")},
        {"fec0:: lies outside fe80::/10", ipv6("fec0::1"), Bytes{0xfe, 0xc0, 0, 0, 0, 0, 0, 0}},
        {"no address", Bytes{}, std::nullopt},
        {"a length that is neither family", Bytes(6, 1), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HandshakeThrottle::key(c.address), c.expected);
    }
}

TEST(HandshakeThrottleKey, OneIPv6NetworkSharesAKeyButLinkLocalDevicesDoNot) {
    // Both addresses begin with the same eight bytes, 2001:db8:0:0, and differ only in the
    // interface half.
    EXPECT_EQ(keyOf(ipv6("2001:db8::1")), keyOf(ipv6("2001:db8::ffff:1234:5678:9abc")));
    EXPECT_NE(keyOf(ipv6("fe80::1")), keyOf(ipv6("fe80::2")));
}

TEST(HandshakeThrottle, TenthFailureWithinTheWindowBlocksForSixtySecondsFromIt) {
    HandshakeThrottle throttle;
    const Key key = ipv4("198.51.100.1");
    for (int i = 0; i < 9; ++i)
        throttle.recordFailure(key, at(100 + i * 5)); // 100 … 140
    // Nine failures are one short of the limit, however close together they are.
    EXPECT_FALSE(throttle.isBlocked(key, at(141)));

    // The tenth comes 59 s after the first at 100, so all ten are inside the window. The block
    // runs from this failure, not from the first: 159 + 60 = 219, and 219 itself is already free.
    throttle.recordFailure(key, at(159));
    EXPECT_TRUE(throttle.isBlocked(key, at(159)));
    EXPECT_TRUE(throttle.isBlocked(key, at(218.9)));
    EXPECT_FALSE(throttle.isBlocked(key, at(219)));
    // The count starts again once the key is blocked.
    EXPECT_FALSE(throttle.failures().contains(key));
}

TEST(HandshakeThrottle, FailuresOlderThanTheWindowDoNotCount) {
    HandshakeThrottle throttle;
    const Key key = ipv4("198.51.100.2");
    fail(throttle, key, 9, 10);
    throttle.recordFailure(key, at(70)); // exactly 60 s later: the nine have expired
    EXPECT_FALSE(throttle.isBlocked(key, at(70)));
    EXPECT_EQ(throttle.failures().at(key), std::vector<TimePoint>{at(70)});

    // Just inside the window they still count.
    HandshakeThrottle other;
    fail(other, key, 9, 10);
    // The nine are 59.999 s old here, so this is the tenth that counts; at 70 they were exactly 60
    // s old and already out.
    other.recordFailure(key, at(69.999));
    EXPECT_TRUE(other.isBlocked(key, at(69.999)));
}

TEST(HandshakeThrottle, BlockEndsOnItsOwnAndIsNotExtendedByChecks) {
    HandshakeThrottle throttle;
    const Key key = ipv4("198.51.100.3");
    fail(throttle, key, 10, 0);
    // Eight checks, from 0 to 52.5. If a check renewed the block, it would still hold at 60.
    for (double now = 0; now < 60; now += 7.5)
        EXPECT_TRUE(throttle.isBlocked(key, at(now))) << now;
    EXPECT_FALSE(throttle.isBlocked(key, at(60)));

    // The first failure after the block counts from one.
    throttle.recordFailure(key, at(61));
    EXPECT_FALSE(throttle.isBlocked(key, at(61)));
    // The expired block must be gone from the map, not merely ignored.
    EXPECT_FALSE(throttle.blockedUntil().contains(key));
    EXPECT_EQ(throttle.failures().at(key).size(), 1u);
}

TEST(HandshakeThrottle, AuthorisationClearsFailuresAndBlock) {
    HandshakeThrottle throttle;
    const Key counting = ipv4("198.51.100.4");
    const Key blocked = ipv4("198.51.100.5");
    // One failure short of a block, so that the single failure at 1 below would be the tenth if
    // forget had kept the count.
    fail(throttle, counting, 9, 0);
    fail(throttle, blocked, 10, 0);

    throttle.forget(counting);
    throttle.forget(blocked);

    EXPECT_FALSE(throttle.isBlocked(blocked, at(1)));
    throttle.recordFailure(counting, at(1));
    EXPECT_FALSE(throttle.isBlocked(counting, at(1)));
    // Being forgotten does not exempt a key from later counting: the new failure is recorded, as
    // the first.
    EXPECT_EQ(throttle.failures().at(counting).size(), 1u);
}

TEST(HandshakeThrottle, BlocksOnlyTheFailingKey) {
    HandshakeThrottle throttle;
    const Key linkLocalA = keyOf(ipv6("fe80::a"));
    const Key linkLocalB = keyOf(ipv6("fe80::b"));
    const Key networkA = keyOf(ipv6("2001:db8:5::a"));
    const Key networkB = keyOf(ipv6("2001:db8:5::b"));
    fail(throttle, linkLocalA, 10, 0);
    fail(throttle, networkA, 10, 0);
    EXPECT_TRUE(throttle.isBlocked(linkLocalA, at(1)));
    // Link-local peers also share a budget, but ten failures are far below the 100 that fill it,
    // so the neighbour stays free.
    EXPECT_FALSE(throttle.isBlocked(linkLocalB, at(1)));
    EXPECT_TRUE(throttle.isBlocked(networkB, at(1))); // the same /64
}

TEST(HandshakeThrottle, KeepsAtMostTheKeyLimitDroppingTheStalest) {
    HandshakeThrottle throttle;
    auto keyNumber = [](int i) { return Key{10, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i), 1}; };
    for (int i = 0; i < 256; ++i)
        throttle.recordFailure(keyNumber(i), at(1 + i * 0.1));
    // Key 0 failed again most recently, so key 1 is now the stalest.
    throttle.recordFailure(keyNumber(0), at(30));
    // The repeated failure of key 0 adds no key. All times lie between 1 and 31, inside one
    // window, so whatever disappears below goes because of the limit and not by age.
    ASSERT_EQ(throttle.failures().size(), 256u);

    // The 257th key needs room. Staleness goes by a key's latest failure: key 0 has the oldest
    // one, at 1, but also one at 30, so key 1, last seen at 1.1, is dropped.
    throttle.recordFailure(keyNumber(256), at(31));
    EXPECT_EQ(throttle.failures().size(), 256u);
    EXPECT_TRUE(throttle.failures().contains(keyNumber(0)));
    EXPECT_FALSE(throttle.failures().contains(keyNumber(1)));
    EXPECT_TRUE(throttle.failures().contains(keyNumber(256)));
}

TEST(HandshakeThrottle, PruneDropsExpiredBlocksAndFailures) {
    HandshakeThrottle throttle;
    const Key blocked = ipv4("203.0.113.1");
    const Key counting = ipv4("203.0.113.2");
    fail(throttle, blocked, 10, 0);
    throttle.recordFailure(counting, at(5));
    throttle.recordFailure(counting, at(30));

    // The block from 0 ended at 60. The failure at 5 is exactly 60 s old and goes, while the one
    // at 30 is 35 s old and stays.
    throttle.prune(at(65));
    EXPECT_TRUE(throttle.blockedUntil().empty());
    EXPECT_EQ(throttle.failures().at(counting), std::vector<TimePoint>{at(30)});
    // The last failure reaches 60 s, and the key must leave the map with it rather than stay with
    // an empty list.
    throttle.prune(at(90));
    EXPECT_TRUE(throttle.failures().empty());
}

// A numbered address of the given kind: link-local IPv6 with a rotating interface ID, IPv4 from
// 10.0.0.0/8, or an IPv6 /64 of its own.
Bytes rotating(const char* kind, int i) {
    // Only the low 16 bits of the number are used, so numbers must stay below 65536 to give
    // distinct addresses.
    const auto high = static_cast<std::uint8_t>(i >> 8);
    const auto low = static_cast<std::uint8_t>(i);
    if (std::string(kind) == "link-local")
        return Bytes{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x11, 0x22, 0xff, 0xfe, 0x33, high, low};
    if (std::string(kind) == "IPv4")
        return Bytes{10, 1, high, low};
    // The number sits within the first eight bytes, so each one is a separate /64 and thus a
    // separate key.
    return Bytes{0x20, 0x01, 0x0d, 0xb8, high, low, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
}

TEST(HandshakeThrottleFlood, RotatingSourcesBlockTheirGroupButNotAVouchedPhone) {
    struct Case {
        const char* name;
        const char* kind;
        bool evictions;        // the flood's connections were evicted for room rather than failing
        int sources;           // distinct addresses, one connection each
        bool groupBlocked;     // a fresh address of the same kind is refused after the flood
    };
    // Group blocks start at 100 events. With room for 256 keys, 356 failing IPv4 sources are 100
    // past the limit and block the group, while 256 sources all fit and block nothing.
    const Case cases[] = {
        {"link-local failures fill their shared budget", "link-local", false, 100, true},
        {"fewer link-local failures do not", "link-local", false, 99, false},
        {"link-local evictions fill it too", "link-local", true, 100, true},
        {"IPv4 evictions fill the wide budget", "IPv4", true, 100, true},
        {"IPv4 failures beyond the key limit are kept by the wide budget", "IPv4", false,
         static_cast<int>(HandshakeThrottle::kMaxTrackedKeys) + 100, true},
        {"IPv4 failures within the key limit stay per key", "IPv4", false,
         static_cast<int>(HandshakeThrottle::kMaxTrackedKeys), false},
        {"global IPv6 networks beyond the key limit", "global", false,
         static_cast<int>(HandshakeThrottle::kMaxTrackedKeys) + 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandshakeThrottle throttle;
        // Numbers 60000 and 50000 lie far above the flood's sources, so neither the phone nor the
        // fresh address has a failure of its own.
        const Key phone = keyOf(rotating(c.kind, 60000));
        // Besides clearing failures, forget vouches for the key, which is what lets the phone
        // through a block on its group.
        throttle.forget(phone); // authorised earlier
        // One event each 0.01 s: even 356 sources take under 4 s, so no event expires during the
        // flood.
        for (int i = 0; i < c.sources; ++i) {
            const Key source = keyOf(rotating(c.kind, i));
            if (c.evictions)
                throttle.recordEviction(source, at(10 + i * 0.01));
            else
                throttle.recordFailure(source, at(10 + i * 0.01));
        }
        const TimePoint after = at(10 + c.sources * 0.01);
        const Key fresh = keyOf(rotating(c.kind, 50000));
        EXPECT_EQ(throttle.isBlocked(fresh, after), c.groupBlocked);
        EXPECT_FALSE(throttle.isBlocked(phone, after)) << "the paired phone gets in during the flood";
        EXPECT_LE(throttle.failures().size(), HandshakeThrottle::kMaxTrackedKeys);
        // The refusal of the fresh address must come from the group's block alone, with no entry
        // for a single source.
        for (int i = 0; i < c.sources; ++i)
            ASSERT_FALSE(throttle.blockedUntil().contains(keyOf(rotating(c.kind, i))))
                << "no single source failed ten times";
        // Another kind of peer is not touched by this group's block.
        const Key other = keyOf(std::string(c.kind) == "link-local" ? rotating("IPv4", 7) : rotating("link-local", 7));
        EXPECT_FALSE(throttle.isBlocked(other, after));
        // The block ends 60 s after it began.
        EXPECT_FALSE(throttle.isBlocked(fresh, after + HandshakeThrottle::kBlockLength));
    }
}

TEST(HandshakeThrottleFlood, AnEvictionIsNeverHeldAgainstTheEvictedAddress) {
    HandshakeThrottle throttle;
    const Key phone = ipv4("192.0.2.50");
    // Fifty evictions would be five times the limit if they counted as failures of this address.
    // They go to the wide group instead, where they are half of what blocks it.
    for (int i = 0; i < 50; ++i)
        throttle.recordEviction(phone, at(1 + i * 0.1));
    EXPECT_FALSE(throttle.isBlocked(phone, at(6)));
    EXPECT_FALSE(throttle.failures().contains(phone));
    EXPECT_EQ(throttle.groupFailures(HandshakeThrottle::Group::wide), 50U);
}

TEST(HandshakeThrottleFlood, VouchingKeepsTheLatestKeysOnly) {
    HandshakeThrottle throttle;
    // The loop includes the limit itself, so it vouches for one key too many and the first, number
    // 0, is pushed out.
    for (int i = 0; i <= static_cast<int>(HandshakeThrottle::kMaxVouchedKeys); ++i)
        throttle.forget(keyOf(rotating("IPv4", i)));
    EXPECT_FALSE(throttle.isVouched(keyOf(rotating("IPv4", 0))));
    EXPECT_TRUE(throttle.isVouched(keyOf(rotating("IPv4", 1))));
    throttle.forget(keyOf(rotating("IPv4", 1))); // vouched again: now the latest
    // Number 1000 must lie beyond the loop's last one, or it would renew a key instead of pushing
    // one out. Key 2 goes, because key 1 has just been renewed.
    throttle.forget(keyOf(rotating("IPv4", 1000)));
    EXPECT_TRUE(throttle.isVouched(keyOf(rotating("IPv4", 1))));
    EXPECT_FALSE(throttle.isVouched(keyOf(rotating("IPv4", 2))));
}

} // namespace
} // namespace skarvo
