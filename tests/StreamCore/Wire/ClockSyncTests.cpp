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

using std::chrono::nanoseconds;
using namespace std::chrono_literals;

constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();

// Builds an instant from a signed count, so that the tables can reach both ends of the 64-bit
// range.
constexpr UptimeClock::time_point at(std::int64_t nanos) { return UptimeClock::time_point{nanoseconds{nanos}}; }

ClockSync::Sample sample(std::int64_t rtt, std::int64_t offset) { return {nanoseconds{rtt}, nanoseconds{offset}}; }

// A window of zero or less could hold no sample and would give no offset, so it is raised to one.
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
        UptimeClock::time_point send, host, receive;
        std::optional<ClockSync::Sample> sample;
    };
    // The time points' counts are signed: the edges of their range sit at both ends of it.
    const Case cases[] = {
        {"the worked example", at(1'000), at(5'000), at(1'301), sample(301, 3'850)},
        {"no time on the wire", at(1'000), at(5'000), at(1'000), sample(0, 4'000)},
        {"host behind the phone", at(10'000), at(2'000), at(10'100), sample(100, -8'050)},
        {"receive before send", at(1'000), at(5'000), at(999), std::nullopt},
        {"offset beyond 64 bits", at(kI64Min), at(kI64Max), at(kI64Min), std::nullopt},
        {"largest offset that fits", at(0), at(kI64Max), at(0), sample(0, kI64Max)},
        {"most negative offset that fits", at(0), at(kI64Min), at(0), sample(0, kI64Min)},
        {"longest round trip that fits", at(0), at(0), at(kI64Max), sample(kI64Max, -(kI64Max / 2))},
        {"round trip from before the origin to its end", at(-1), at(0), at(kI64Max), std::nullopt},
        {"round trip across the whole range", at(kI64Min), at(0), at(kI64Max), std::nullopt},
    };
    // A refused exchange must leave no trace at all: no sample, no last round trip and no offset.
    // An accepted one is at once the last and the best, being alone in the window.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClockSync sync(4);
        sync.addSample(c.send, c.host, c.receive);
        if (!c.sample) {
            EXPECT_TRUE(sync.samples().empty());
            EXPECT_EQ(sync.lastRTT(), std::nullopt);
            EXPECT_EQ(sync.offset(), std::nullopt);
            continue;
        }
        EXPECT_EQ(sync.samples(), std::vector<ClockSync::Sample>{*c.sample});
        EXPECT_EQ(sync.lastRTT(), c.sample->rtt);
        EXPECT_EQ(sync.offset(), c.sample->offset);
        EXPECT_EQ(sync.bestRTT(), c.sample->rtt);
    }
}

TEST(ClockSync, AHostStampOffTheWireKeepsItsCount) {
    // The pong carries the host's stamp as an unsigned count; read through UptimeClock it is the
    // same instant, so the offset comes out in the same nanoseconds.
    ClockSync sync(1);
    sync.addSample(at(1'000), UptimeClock::fromNanos(std::uint64_t{5'000}), at(1'301));
    EXPECT_EQ(sync.offset(), 3'850ns);
}

TEST(ClockSync, ARefusedSampleKeepsTheLastRoundTrip) {
    ClockSync sync(4);
    sync.addSample(at(0), at(100), at(50));
    // Received before it was sent, so it is refused; the round trip of 50 from the exchange before
    // it stays the last one.
    sync.addSample(at(1'000), at(5'000), at(999));
    EXPECT_EQ(sync.lastRTT(), 50ns);
    EXPECT_EQ(sync.samples().size(), 1u);
}

TEST(ClockSync, ShortestRoundTripInTheWindowWins) {
    ClockSync sync(3);
    sync.addSample(at(0), at(1'000), at(10));        // rtt 10, offset 995: the best, until it leaves the window
    sync.addSample(at(100), at(2'000), at(140));     // rtt 40, offset 1'880
    sync.addSample(at(200), at(3'000), at(220));     // rtt 20, offset 2'790
    EXPECT_EQ(sync.offset(), 995ns);
    // The window is full, so this sample pushes out the oldest one, which held the best round
    // trip. The choice has to be made again among those that remain.
    sync.addSample(at(300), at(4'000), at(320));     // rtt 20, offset 3'690: equal to the best, older wins
    ASSERT_EQ(sync.samples().size(), 3u);
    EXPECT_EQ(sync.samples().front(), sample(40, 1'880));
    EXPECT_EQ(sync.offset(), 2'790ns);
    EXPECT_EQ(sync.bestRTT(), 20ns);
    EXPECT_EQ(sync.lastRTT(), 20ns);
    // Half of 19 is cut to 9, so the midpoint is 409. The sample with round trip 40 leaves the
    // window at the same time.
    sync.addSample(at(400), at(5'000), at(419));     // rtt 19: strictly smaller replaces the choice
    EXPECT_EQ(sync.offset(), nanoseconds{5'000 - 409});
}

TEST(ClockSync, AgeOfAHostStamp) {
    ClockSync sync(4);
    EXPECT_EQ(sync.age(at(5'000), at(2'001'150)), std::nullopt);
    sync.addSample(at(1'000), at(5'000), at(1'301)); // offset 3'850
    // The offset turns the host stamp into local time, 5'000 - 3'850 = 1'150, and the age is now
    // less that: 2'001'150 - 1'150 = 2'000'000 ns.
    EXPECT_EQ(*sync.age(at(5'000), at(2'001'150)), 2ms);
    // A stamp in the estimated future is negative.
    EXPECT_EQ(*sync.age(at(3'005'000), at(2'001'150)), -1ms);
    // Beyond the signed 64-bit range the age is held at its ends, not wrapped.
    ClockSync far(1);
    // With this offset a stamp of 0 lies at -kI64Max in local time, so the age would be twice
    // kI64Max.
    far.addSample(at(0), at(kI64Max), at(0));
    EXPECT_EQ(*far.age(at(0), at(kI64Max)), nanoseconds::max());
    ClockSync behind(1);
    // The mirrored case: the stamp's local time lies far beyond the upper end, which makes the age
    // too negative to hold.
    behind.addSample(at(0), at(kI64Min), at(0));
    EXPECT_EQ(*behind.age(at(kI64Max), at(0)), nanoseconds::min());
}

TEST(LatencyStats, CapacityIsAtLeastOne) {
    for (const int capacity : {-1, 0, 1}) {
        SCOPED_TRACE(capacity);
        LatencyStats stats(capacity);
        // With a single slot the second value replaces the first, which a capacity taken as given,
        // zero or negative, could not do.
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
        // While the ring is filling, values are appended and the index stays at 0; it starts to
        // move with the first overwrite.
        EXPECT_EQ(stats.nextIndex(), 0u);
    }
    // The ring is full, so 4 replaces the oldest value in slot 0. Storage order is therefore not
    // the order of arrival.
    stats.add(4);
    EXPECT_EQ(stats.samples(), (std::vector<double>{4, 2, 3}));
    EXPECT_EQ(stats.nextIndex(), 1u);
    EXPECT_EQ(stats.count(), 3u);
}

TEST(LatencyStats, NearestRankPercentiles) {
    LatencyStats stats(3);
    for (const double value : {1.0, 2.0, 3.0, 4.0})
        stats.add(value);
    // The ring holds 2, 3 and 4 once sorted. The rank is p percent of the count, rounded up: 34
    // gives 1.02, so rank 2 and the value 3, while 33 gives 0.99, so rank 1 and the value 2. Ranks
    // outside 1 to 3 are held at the ends, which also covers the infinities.
    const std::pair<double, double> cases[] = {{50, 3}, {0, 2}, {100, 4}, {250, 4}, {-5, 2}, {34, 3}, {33, 2},
                                               {std::numeric_limits<double>::infinity(), 4},
                                               {-std::numeric_limits<double>::infinity(), 2}};
    for (const auto& [p, expected] : cases) {
        SCOPED_TRACE(p);
        EXPECT_EQ(stats.percentile(p), expected);
    }
    EXPECT_EQ(stats.samples(), (std::vector<double>{4, 2, 3})); // unsorted storage stays as it was
    // NaN has no rank and cannot be held at either end, so there is no answer.
    EXPECT_EQ(stats.percentile(std::nan("")), std::nullopt);

    LatencyStats single(5);
    single.add(7.5);
    for (const double p : {-1.0, 0.0, 1.0, 50.0, 99.9, 100.0, 1e9})
        EXPECT_EQ(single.percentile(p), 7.5) << p;
}

// NaN compares false with everything, so sorting with a plain less-than would have no defined
// order. Placed last it leaves the lower ranks correct: 75 percent of four is rank 3, the value 3,
// and only rank 4 reaches the NaN.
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
    // The third value wrapped round, so the index stands at 1 here. Clearing the values without
    // the index would make the next overwrite hit the wrong slot.
    stats.reset();
    EXPECT_EQ(stats.count(), 0u);
    EXPECT_EQ(stats.percentile(50), std::nullopt);
    EXPECT_EQ(stats.nextIndex(), 0u);
    stats.add(9);
    stats.add(8);
    // The two slots are full again, so 7 replaces the 9 in slot 0.
    stats.add(7);
    EXPECT_EQ(stats.samples(), (std::vector<double>{7, 8}));
}

TEST(FakeNanosClock, MovesOnlyWhenTold) {
    using std::chrono::nanoseconds;
    FakeNanosClock clock(UptimeClock::time_point{nanoseconds(100)});
    // Reading through the interface shows that code which knows only NanosClock sees the changes
    // made on the fake.
    const NanosClock& asClock = clock;
    EXPECT_EQ(asClock.now(), UptimeClock::time_point{nanoseconds(100)});
    clock.advance(nanoseconds(50));
    EXPECT_EQ(asClock.now(), UptimeClock::time_point{nanoseconds(150)});
    // Setting may also go backwards, here from 150 to 7; advancing adds to the current instant.
    clock.set(UptimeClock::time_point{nanoseconds(7)});
    EXPECT_EQ(asClock.now(), UptimeClock::time_point{nanoseconds(7)});
}

} // namespace
} // namespace skarvo
