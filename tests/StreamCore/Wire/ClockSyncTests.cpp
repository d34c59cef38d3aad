// ClockSyncTests.cpp
//
// Offset estimation from ping/pong exchanges, ages of host stamps, and the latency ring.
#include "StreamCore/Wire/ClockSync.hpp"
#include "Support/FakeNanosClock.hpp"
#include "StreamCore/Wire/LatencyStats.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace skarvo {
namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

TEST(ClockSync, WindowIsAtLeastOne) {
    for (const int window : {-5, 0, 1}) {
        SCOPED_TRACE(window);
        EXPECT_EQ(ClockSync(window).window(), 1);
    }
    EXPECT_EQ(ClockSync(8).window(), 8);
}

TEST(ClockSync, SampleArithmetic) {
    struct Case {
        const char* name;
        std::uint64_t send, host, receive;
        std::optional<ClockSync::Sample> sample;
    };
    const Case cases[] = {
        {"the worked example", 1'000, 5'000, 1'301, ClockSync::Sample{301, 3'850}},
        {"no time on the wire", 1'000, 5'000, 1'000, ClockSync::Sample{0, 4'000}},
        {"host behind the phone", 10'000, 2'000, 10'100, ClockSync::Sample{100, -8'050}},
        {"receive before send", 1'000, 5'000, 999, std::nullopt},
        {"offset beyond 64 bits", 0, kU64Max, 0, std::nullopt},
        {"largest offset that fits", 0, std::uint64_t{std::numeric_limits<std::int64_t>::max()}, 0,
         ClockSync::Sample{0, std::numeric_limits<std::int64_t>::max()}},
        {"most negative offset that fits", std::uint64_t{1} << 63, 0, std::uint64_t{1} << 63,
         ClockSync::Sample{0, std::numeric_limits<std::int64_t>::min()}},
        {"round trip across the whole range", 0, 0, kU64Max, ClockSync::Sample{kU64Max, std::numeric_limits<std::int64_t>::min() + 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClockSync sync(4);
        sync.addSample(c.send, c.host, c.receive);
        if (!c.sample) {
            EXPECT_TRUE(sync.samples().empty());
            EXPECT_EQ(sync.lastRTTNanos(), std::nullopt);
            EXPECT_EQ(sync.offsetNanos(), std::nullopt);
            continue;
        }
        EXPECT_EQ(sync.samples(), std::vector<ClockSync::Sample>{*c.sample});
        EXPECT_EQ(sync.lastRTTNanos(), c.sample->rttNanos);
        EXPECT_EQ(sync.offsetNanos(), c.sample->offsetNanos);
        EXPECT_EQ(sync.bestRTTNanos(), c.sample->rttNanos);
    }
}

TEST(ClockSync, ARefusedSampleKeepsTheLastRoundTrip) {
    ClockSync sync(4);
    sync.addSample(0, 100, 50);
    sync.addSample(1'000, 5'000, 999);
    EXPECT_EQ(sync.lastRTTNanos(), 50u);
    EXPECT_EQ(sync.samples().size(), 1u);
}

TEST(ClockSync, ShortestRoundTripInTheWindowWins) {
    ClockSync sync(3);
    sync.addSample(0, 1'000, 10);        // rtt 10, offset 995: the best, until it leaves the window
    sync.addSample(100, 2'000, 140);     // rtt 40, offset 1'880
    sync.addSample(200, 3'000, 220);     // rtt 20, offset 2'790
    EXPECT_EQ(sync.offsetNanos(), 995);
    sync.addSample(300, 4'000, 320);     // rtt 20, offset 3'690: equal to the best, older wins
    ASSERT_EQ(sync.samples().size(), 3u);
    EXPECT_EQ(sync.samples().front(), (ClockSync::Sample{40, 1'880}));
    EXPECT_EQ(sync.offsetNanos(), 2'790);
    EXPECT_EQ(sync.bestRTTNanos(), 20u);
    EXPECT_EQ(sync.lastRTTNanos(), 20u);
    sync.addSample(400, 5'000, 419);     // rtt 19: strictly smaller replaces the choice
    EXPECT_EQ(sync.offsetNanos(), 5'000 - 409);
}

TEST(ClockSync, AgeOfAHostStamp) {
    ClockSync sync(4);
    EXPECT_EQ(sync.ageMillis(5'000, 2'001'150), std::nullopt);
    sync.addSample(1'000, 5'000, 1'301); // offset 3'850
    EXPECT_DOUBLE_EQ(*sync.ageMillis(5'000, 2'001'150), 2.0);
    // A stamp in the estimated future is negative.
    EXPECT_DOUBLE_EQ(*sync.ageMillis(3'005'000, 2'001'150), -1.0);
    // Beyond the signed 64-bit range the age is held at its ends, not wrapped.
    ClockSync far(1);
    far.addSample(0, std::uint64_t{std::numeric_limits<std::int64_t>::max()}, 0);
    EXPECT_DOUBLE_EQ(*far.ageMillis(0, kU64Max), static_cast<double>(std::numeric_limits<std::int64_t>::max()) / 1e6);
    ClockSync behind(1);
    behind.addSample(std::uint64_t{1} << 63, 0, std::uint64_t{1} << 63);
    EXPECT_DOUBLE_EQ(*behind.ageMillis(kU64Max, 0), static_cast<double>(std::numeric_limits<std::int64_t>::min()) / 1e6);
}

TEST(LatencyStats, CapacityIsAtLeastOne) {
    for (const int capacity : {-1, 0, 1}) {
        SCOPED_TRACE(capacity);
        LatencyStats stats(capacity);
        EXPECT_EQ(stats.capacity(), 1u);
        stats.add(1);
        stats.add(2);
        EXPECT_EQ(stats.samples(), std::vector<double>{2});
    }
}

TEST(LatencyStats, RingKeepsTheLastValues) {
    LatencyStats stats(3);
    for (const double value : {1.0, 2.0, 3.0}) {
        stats.add(value);
        EXPECT_EQ(stats.nextIndex(), 0u);
    }
    stats.add(4);
    EXPECT_EQ(stats.samples(), (std::vector<double>{4, 2, 3}));
    EXPECT_EQ(stats.nextIndex(), 1u);
    EXPECT_EQ(stats.count(), 3u);
}

TEST(LatencyStats, NearestRankPercentiles) {
    LatencyStats stats(3);
    for (const double value : {1.0, 2.0, 3.0, 4.0})
        stats.add(value);
    const std::pair<double, double> cases[] = {{50, 3}, {0, 2}, {100, 4}, {250, 4}, {-5, 2}, {34, 3}, {33, 2},
                                               {std::numeric_limits<double>::infinity(), 4},
                                               {-std::numeric_limits<double>::infinity(), 2}};
    for (const auto& [p, expected] : cases) {
        SCOPED_TRACE(p);
        EXPECT_EQ(stats.percentile(p), expected);
    }
    EXPECT_EQ(stats.samples(), (std::vector<double>{4, 2, 3})); // unsorted storage stays as it was
    EXPECT_EQ(stats.percentile(std::nan("")), std::nullopt);

    LatencyStats single(5);
    single.add(7.5);
    for (const double p : {-1.0, 0.0, 1.0, 50.0, 99.9, 100.0, 1e9})
        EXPECT_EQ(single.percentile(p), 7.5) << p;
}

TEST(LatencyStats, NotANumberAmongTheValuesSortsLast) {
    LatencyStats stats(4);
    for (const double value : {3.0, std::nan(""), 1.0, 2.0})
        stats.add(value);
    EXPECT_EQ(stats.percentile(0), 1.0);
    EXPECT_EQ(stats.percentile(75), 3.0);
    EXPECT_TRUE(std::isnan(*stats.percentile(100)));
}

TEST(LatencyStats, ResetStartsOverFromTheFirstSlot) {
    LatencyStats stats(2);
    for (const double value : {1.0, 2.0, 3.0})
        stats.add(value);
    stats.reset();
    EXPECT_EQ(stats.count(), 0u);
    EXPECT_EQ(stats.percentile(50), std::nullopt);
    EXPECT_EQ(stats.nextIndex(), 0u);
    stats.add(9);
    stats.add(8);
    stats.add(7);
    EXPECT_EQ(stats.samples(), (std::vector<double>{7, 8}));
}

TEST(FakeNanosClock, MovesOnlyWhenTold) {
    using std::chrono::nanoseconds;
    FakeNanosClock clock(UptimeClock::time_point{nanoseconds(100)});
    const NanosClock& asClock = clock;
    EXPECT_EQ(asClock.now(), UptimeClock::time_point{nanoseconds(100)});
    clock.advance(nanoseconds(50));
    EXPECT_EQ(asClock.now(), UptimeClock::time_point{nanoseconds(150)});
    clock.set(UptimeClock::time_point{nanoseconds(7)});
    EXPECT_EQ(asClock.now(), UptimeClock::time_point{nanoseconds(7)});
}

} // namespace
} // namespace skarvo
