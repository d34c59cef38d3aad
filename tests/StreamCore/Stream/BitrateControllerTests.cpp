// BitrateControllerTests.cpp
//
// The delay-based controller over stepped time: windows close on the first sample 200 ms after
// they opened, drops lower at once but not while settling, queueing needs two congested windows
// and waits while the queue drains, raises wait for a healthy stretch that doubles after a failed
// raise, the floors forget after 30 s and are capped, and the target stays between floor and
// ceiling. A sender that samples every 50 ms is played by a small fixture.
#include "StreamCore/Stream/BitrateController.hpp"
#include "StreamCore/Stream/RollingMinimum.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace skarvo {
namespace {

using Adjustment = BitrateController::Adjustment;
using Reason = BitrateController::Reason;
using TimePoint = UptimeClock::time_point;
using Millis = BitrateObservation::Millis;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr milliseconds kMillis{1};
constexpr seconds kSecond{1};
constexpr milliseconds kControllerStep = 50 * kMillis;

TimePoint at(std::int64_t millis) { return TimePoint{milliseconds{millis}}; }

// 31250 bytes every 50 ms is 5000 kbit/s.
constexpr std::int64_t kFiveMegabitSample = 31250;

// A sender that samples its queue every 50 ms. The first sample (at time 0) opens the first
// window; every window() call then feeds the four samples that close one 200 ms window.
struct Sender {
    explicit Sender(std::int64_t ceilingKbps) : controller(ceilingKbps) {}

    std::optional<Adjustment> sample(std::int64_t backlog, std::int64_t sent, std::int64_t dropped = 0,
                                     std::optional<double> roundTripMillis = std::nullopt) {
        std::optional<Millis> roundTrip;
        if (roundTripMillis)
            roundTrip = Millis{*roundTripMillis};
        const auto answer = controller.observe({now, backlog, sent, dropped, roundTrip});
        now += kControllerStep;
        return answer;
    }

    void start(std::int64_t backlog = 0, std::int64_t sent = 0) {
        EXPECT_EQ(sample(backlog, sent), std::nullopt) << "the first sample never changes the target";
    }

    // Four samples with the same backlog; drops come with the last one. Only the last sample
    // closes the window, so only it may answer.
    std::optional<Adjustment> window(std::int64_t backlog, std::int64_t sentPerSample, std::int64_t dropped = 0,
                                     std::optional<double> roundTrip = std::nullopt) {
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(sample(backlog, sentPerSample, 0, roundTrip), std::nullopt) << "window closed early";
        return sample(backlog, sentPerSample, dropped, roundTrip);
    }

    // Healthy windows (no queue) until one changes the target or `limit` have passed.
    std::optional<Adjustment> healthyUntilChange(int limit = 400) {
        for (int i = 0; i < limit; ++i)
            if (auto answer = window(0, 0))
                return answer;
        return std::nullopt;
    }

    // The time at which the last sample was taken.
    TimePoint lastSample() const { return now - kControllerStep; }

    BitrateController controller;
    TimePoint now{};
};

TEST(BitrateController, StartsAtItsCeilingWithTheFloorAtMostTheCeiling) {
    struct Case {
        std::int64_t ceiling;
        std::int64_t floor;
    };
    for (const Case c : {Case{800, 800}, Case{1000, 1000}, Case{5000, 1000}}) {
        SCOPED_TRACE(c.ceiling);
        const BitrateController controller(c.ceiling);
        EXPECT_EQ(controller.targetKbps(), c.ceiling);
        EXPECT_EQ(controller.targetFloorKbps(), c.floor);
        EXPECT_EQ(controller.waitBeforeRaise(), seconds{3});
        EXPECT_EQ(controller.lastChange(), std::nullopt);
    }
}

TEST(BitrateController, AWindowClosesOnTheFirstSampleAtLeast200MillisecondsAfterItOpened) {
    // Dropped pictures lower at once, so the first answer shows when the window closed.
    struct Case {
        const char* name;
        std::vector<std::int64_t> millis;
        std::optional<Adjustment> last;
    };
    const Case cases[] = {
        {"a lone first sample", {0}, std::nullopt},
        {"199 ms keeps the window open", {0, 100, 199}, std::nullopt},
        {"exactly 200 ms closes it", {0, 100, 200}, Adjustment{3500, Reason::droppedFrames}},
        {"a late sample closes it too", {0, 950}, Adjustment{3500, Reason::droppedFrames}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitrateController controller(5000);
        std::optional<Adjustment> last;
        for (std::size_t i = 0; i < c.millis.size(); ++i) {
            last = controller.observe({at(c.millis[i]), 0, 0, 1, std::nullopt});
            if (i + 1 < c.millis.size()) {
                EXPECT_EQ(last, std::nullopt);
            }
        }
        EXPECT_EQ(last, c.last);
    }
}

TEST(BitrateController, DroppedPicturesLowerAtOnceButNotWithinASecondOfTheLastLowering) {
    Sender sender(5000);
    sender.start();
    // Sending nothing leaves the sender, not the path, as the limit: the base is the target.
    EXPECT_EQ(sender.window(0, 0, 2), (Adjustment{3500, Reason::droppedFrames})); // at 200 ms
    EXPECT_EQ(sender.window(0, 0, 2), std::nullopt);                              // 400 ms: settling
    EXPECT_EQ(sender.controller.targetKbps(), 3500);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sender.window(0, 0), std::nullopt); // 600…1000 ms: healthy, no raise yet
    // 1200 ms: one second after the last lowering.
    EXPECT_EQ(sender.window(0, 0, 1), (Adjustment{2450, Reason::droppedFrames}));
    EXPECT_EQ(sender.controller.lastLower(), sender.lastSample());
}

TEST(BitrateController, DroppedPicturesDrainTheStandingQueueAndNeverGoBelowTheFloor) {
    struct Case {
        const char* name;
        std::int64_t ceiling;
        std::int64_t backlog;
        std::optional<Adjustment> expected;
    };
    const Case cases[] = {
        // 5000 × 0.7 − 250000 × 8 / 1000 / 2 = 3500 − 1000.
        {"the backlog is drained within two seconds", 5000, 250000, Adjustment{2500, Reason::droppedFrames}},
        {"never below the floor", 5000, 2'000'000, Adjustment{1000, Reason::droppedFrames}},
        {"a ceiling under 1000 is its own floor", 800, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sender sender(c.ceiling);
        sender.start(c.backlog);
        EXPECT_EQ(sender.window(c.backlog, 0, 1), c.expected);
    }
}

TEST(BitrateController, ALoweringThatLeavesTheTargetStillCountsAsALowering) {
    Sender sender(800);
    sender.start();
    EXPECT_EQ(sender.window(0, 0, 3), std::nullopt);
    EXPECT_EQ(sender.controller.lastLower(), sender.lastSample());
    EXPECT_EQ(sender.controller.provenKbps(), 800);
    EXPECT_EQ(sender.controller.lastChange(), std::nullopt);
    // Nothing ever moves a controller whose floor is its ceiling.
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(sender.window(i % 2 ? 0 : 80000, 0, i % 3), std::nullopt);
    EXPECT_EQ(sender.controller.targetKbps(), 800);
}

TEST(BitrateController, CongestionLowersOnlyAfterTwoCongestedWindowsInARow) {
    struct Case {
        const char* name;
        std::int64_t sentPerSample;
        std::vector<std::int64_t> backlogs; // one per window after a first window without queue
        std::vector<Adjustment> expected;
    };
    const Case cases[] = {
        {"one congested window alone changes nothing", kFiveMegabitSample, {50000, 0, 50000, 0}, {}},
        // 50000 bytes at the 5000 kbit/s delivered is 80 ms: exactly the threshold counts.
        // 5000 × 0.85 − 50000 × 8 / 1000 / 2.
        {"two in a row lower, draining the queue", kFiveMegabitSample, {50000, 50000},
         {{4050, Reason::queueing}}},
        // 100000 → 80000 is more than 10 % less: the queue drains on its own.
        {"a queue shrinking by more than 10 % is left to drain", kFiveMegabitSample, {100000, 80000}, {}},
        {"a queue that stops shrinking lowers", kFiveMegabitSample, {100000, 80000, 80000},
         {{3930, Reason::queueing}}},
        // The path delivered 3000 kbit/s of a 5000 target: lower from what it carried.
        {"a path slower than the target lowers from the delivered rate", 18750, {30000, 30000},
         {{2430, Reason::queueing}}},
        // Nothing delivered counts as 100 kbit/s: 1000 bytes wait 80 ms, 999 bytes less.
        {"nothing delivered counts as 100 kbit/s", 0, {1000, 1000}, {{4246, Reason::queueing}}},
        {"just under the threshold is not congested", 0, {999, 999, 999, 999}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sender sender(5000);
        sender.start(0, c.sentPerSample);
        EXPECT_EQ(sender.window(0, c.sentPerSample), std::nullopt);
        std::vector<Adjustment> adjustments;
        for (const std::int64_t backlog : c.backlogs)
            if (auto adjustment = sender.window(backlog, c.sentPerSample))
                adjustments.push_back(*adjustment);
        EXPECT_EQ(adjustments, c.expected);
    }
}

TEST(BitrateController, RoundTripCongestionLowersWithoutABacklogTerm) {
    Sender sender(5000);
    sender.start();
    EXPECT_EQ(sender.window(0, kFiveMegabitSample, 0, 10.0), std::nullopt); // round-trip floor 10 ms
    EXPECT_EQ(sender.window(0, kFiveMegabitSample, 0, 79.0), std::nullopt); // below max(70, 80)
    EXPECT_EQ(sender.controller.congestedWindows(), 0);
    EXPECT_EQ(sender.window(0, kFiveMegabitSample, 0, 80.0), std::nullopt);
    EXPECT_EQ(sender.controller.congestedWindows(), 1);
    EXPECT_EQ(sender.window(0, kFiveMegabitSample, 0, 200.0), (Adjustment{4250, Reason::roundTrip}));
    EXPECT_EQ(sender.controller.congestedWindows(), 0);
}

TEST(BitrateController, ARoundTripThatIsNoDurationIsIgnored) {
    Sender sender(5000);
    sender.start();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const double bad : {nan, std::numeric_limits<double>::infinity(), -5.0})
        EXPECT_EQ(sender.window(0, kFiveMegabitSample, 0, bad), std::nullopt);
    EXPECT_EQ(sender.controller.congestedWindows(), 0);
    EXPECT_GT(sender.controller.healthyTime(), UptimeClock::duration::zero());
}

TEST(BitrateController, AHealthyWindowReturnsToTheRateProvenAtTheLastLowering) {
    Sender sender(5000);
    sender.start();
    EXPECT_EQ(sender.window(0, 0), std::nullopt);
    // Drops with a standing queue: the target also drains the queue (5000 × 0.7 − 400), the
    // proven rate does not.
    EXPECT_EQ(sender.window(100000, 0, 1), (Adjustment{3100, Reason::droppedFrames}));
    EXPECT_EQ(sender.controller.provenKbps(), 3500);
    EXPECT_EQ(sender.window(0, 0), (Adjustment{3500, Reason::recovered}));
    EXPECT_EQ(sender.controller.provenKbps(), std::nullopt);
}

TEST(BitrateController, RaisesStepByStepAfterThreeHealthySecondsUpToTheCeiling) {
    struct Case {
        const char* name;
        std::int64_t ceiling;
        std::int64_t lowered;
        std::int64_t raised;
    };
    const Case cases[] = {
        {"from 1000 the 250 minimum beats 10 %", 1400, 1000, 1250},
        {"from 5000 it is 10 %", 7143, 5000, 5500},
        {"a raise never passes the ceiling", 1200, 1000, 1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sender sender(c.ceiling);
        sender.start();
        ASSERT_EQ(sender.window(0, 0, 1), (Adjustment{c.lowered, Reason::droppedFrames}));
        const TimePoint loweredAt = sender.lastSample();
        EXPECT_EQ(sender.healthyUntilChange(), (Adjustment{c.raised, Reason::recovered}));
        EXPECT_EQ(sender.lastSample() - loweredAt, 3 * kSecond);
    }

    // Raises follow every second while the path stays healthy, and stop at the ceiling.
    Sender sender(5000);
    sender.start();
    ASSERT_EQ(sender.window(0, 0, 1), (Adjustment{3500, Reason::droppedFrames}));
    std::vector<std::int64_t> targets;
    std::vector<TimePoint> times;
    for (int i = 0; i < 100; ++i)
        if (auto adjustment = sender.window(0, 0)) {
            targets.push_back(adjustment->targetKbps);
            times.push_back(sender.lastSample());
        }
    EXPECT_EQ(targets, (std::vector<std::int64_t>{3850, 4235, 4658, 5000}));
    ASSERT_EQ(times.size(), 4U);
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_EQ(times[i] - times[i - 1], kSecond);
}

TEST(BitrateController, ALoweringSoonAfterARaiseDoublesTheWaitUntilTheCeilingResetsIt) {
    Sender sender(5000);
    sender.start();
    ASSERT_TRUE(sender.window(0, 0, 1)); // no raise before it: the wait stays
    std::vector<seconds> waits{sender.controller.waitBeforeRaise()};
    std::vector<std::int64_t> healthyBeforeRaise;
    for (int round = 0; round < 5; ++round) {
        const TimePoint loweredAt = sender.lastSample();
        ASSERT_TRUE(sender.healthyUntilChange());
        healthyBeforeRaise.push_back((sender.lastSample() - loweredAt) / kSecond);
        // Pictures drop 200 ms after the raise: it failed.
        ASSERT_TRUE(sender.window(0, 0, 1));
        waits.push_back(sender.controller.waitBeforeRaise());
    }
    EXPECT_EQ(waits, (std::vector<seconds>{seconds{3}, seconds{6}, seconds{12}, seconds{24}, seconds{48}, seconds{48}}));
    EXPECT_EQ(healthyBeforeRaise, (std::vector<std::int64_t>{3, 6, 12, 24, 48}));

    // Reaching the ceiling again starts over with 3 s.
    while (sender.controller.targetKbps() < 5000)
        ASSERT_TRUE(sender.healthyUntilChange());
    EXPECT_EQ(sender.controller.waitBeforeRaise(), seconds{3});
}

TEST(BitrateController, ALoweringLongAfterTheRaiseKeepsTheWait) {
    Sender sender(5000);
    sender.start();
    ASSERT_TRUE(sender.window(0, 0, 1));
    ASSERT_TRUE(sender.healthyUntilChange()); // a raise
    // 5 s of a 40 ms queue: neither congested nor healthy, so no further raise.
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(sender.window(500, 0), std::nullopt);
    ASSERT_TRUE(sender.window(0, 0, 1));
    EXPECT_EQ(sender.controller.waitBeforeRaise(), seconds{3});
}

TEST(BitrateController, TheDelayFloorIsCappedAt40Milliseconds) {
    // A queue that always stands at 70 ms: an uncapped floor would call that normal and healthy;
    // capped at 40 ms it stays neither congested (below 100) nor healthy (above 60).
    Sender sender(5000);
    sender.start(43750, kFiveMegabitSample);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(sender.window(43750, kFiveMegabitSample), std::nullopt);
    EXPECT_EQ(sender.controller.healthyTime(), UptimeClock::duration::zero());
    EXPECT_EQ(sender.controller.congestedWindows(), 0);
}

TEST(BitrateController, TheDelayFloorForgetsAfterThirtySeconds) {
    // An empty queue in the first second, then a standing 60 ms queue: above the floor of 0 + 20
    // until the first second leaves the floor's memory at 31 s, healthy from then on.
    Sender sender(5000);
    sender.start(0, kFiveMegabitSample);
    EXPECT_EQ(sender.window(0, kFiveMegabitSample), std::nullopt);
    while (sender.now < TimePoint{31 * kSecond}) {
        EXPECT_EQ(sender.window(37500, kFiveMegabitSample), std::nullopt);
        if (sender.lastSample() < TimePoint{31 * kSecond}) {
            ASSERT_EQ(sender.controller.healthyTime(), UptimeClock::duration::zero())
                << sender.lastSample().time_since_epoch().count();
        }
    }
    EXPECT_EQ(sender.lastSample(), TimePoint{31 * kSecond});
    EXPECT_EQ(sender.controller.healthyTime(), 200 * kMillis);
}

TEST(RollingMinimum, RemembersPerSecondForItsMemory) {
    struct Add {
        double value;
        std::int64_t millis;
        double minimum;
    };
    struct Case {
        const char* name;
        std::vector<Add> adds;
        std::size_t buckets;
    };
    const Case cases[] = {
        {"the first value is the minimum", {{7, 0, 7}}, 1},
        {"values of one second share a bucket", {{7, 100, 7}, {3, 900, 3}, {5, 999, 3}}, 1},
        {"a second ago is still remembered", {{3, 0, 3}, {9, 1000, 3}, {8, 1500, 3}}, 2},
        {"just under 31 s keeps second 0", {{3, 0, 3}, {9, 30999, 3}}, 2},
        {"at 31 s second 0 is forgotten", {{3, 0, 3}, {9, 31000, 9}}, 1},
        {"a long gap forgets everything but the new value", {{1, 0, 1}, {2, 5000, 1}, {4, 100000, 4}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RollingMinimum minimum(30 * kSecond);
        for (const Add& add : c.adds)
            EXPECT_EQ(minimum.add(add.value, at(add.millis)), add.minimum) << add.millis;
        EXPECT_EQ(minimum.buckets().size(), c.buckets);
    }
}

} // namespace
} // namespace skarvo
