// AdaptiveBitrateTests.cpp
//
// Sampling the sender's counters: what one sample observes (the pending level plus the
// connection's undelivered bytes), which counters start again and which stay, and what is left
// for the caller's log.
#include "StreamCore/Stream/AdaptiveBitrate.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace skarvo {
namespace {

constexpr std::chrono::milliseconds kStep{50}; // the session samples every 50 ms

UptimeClock::time_point at(std::chrono::milliseconds since) { return UptimeClock::time_point{since}; }

TEST(AdaptiveBitrate, StartsAtTheCeilingWithEmptyCounters) {
    const AdaptiveBitrate adaptive(6000);
    EXPECT_EQ(adaptive.controller.targetKbps(), 6000);
    EXPECT_EQ(adaptive.controller.ceilingKbps(), 6000);
    EXPECT_EQ(adaptive.pendingBytes, 0);
    EXPECT_EQ(adaptive.sentBytes, 0);
    EXPECT_EQ(adaptive.droppedFrames, 0);
    EXPECT_EQ(adaptive.lastAdjustment(), std::nullopt);
}

TEST(AdaptiveBitrate, ASampleResetsTheCountsAndKeepsThePendingLevel) {
    AdaptiveBitrate adaptive(5000);
    adaptive.pendingBytes = 4000;
    adaptive.sentBytes = 9000;
    adaptive.droppedFrames = 2;
    // Two samples within one 200 ms window change nothing and still start the counts again.
    EXPECT_EQ(adaptive.sample(0, at(kStep * 0)), std::nullopt);
    EXPECT_EQ(adaptive.sentBytes, 0);
    EXPECT_EQ(adaptive.droppedFrames, 0);
    EXPECT_EQ(adaptive.pendingBytes, 4000);
    adaptive.sentBytes = 100;
    adaptive.droppedFrames = 1;
    EXPECT_EQ(adaptive.sample(0, at(kStep)), std::nullopt);
    EXPECT_EQ(adaptive.sentBytes, 0);
    EXPECT_EQ(adaptive.droppedFrames, 0);
    EXPECT_EQ(adaptive.pendingBytes, 4000);
}

TEST(AdaptiveBitrate, DroppedFramesReachTheControllerAndTheReasonIsKeptForTheLog) {
    AdaptiveBitrate adaptive(5000);
    EXPECT_EQ(adaptive.sample(0, at(kStep * 0)), std::nullopt);
    adaptive.droppedFrames = 1;
    EXPECT_EQ(adaptive.sample(0, at(4 * kStep)), 3500);
    ASSERT_TRUE(adaptive.lastAdjustment());
    EXPECT_EQ(adaptive.lastAdjustment()->targetKbps, 3500);
    EXPECT_EQ(rawValue(adaptive.lastAdjustment()->reason), "droppedFrames");
    // The next sample changes nothing, so there is nothing to log.
    EXPECT_EQ(adaptive.sample(0, at(5 * kStep)), std::nullopt);
    EXPECT_EQ(adaptive.lastAdjustment(), std::nullopt);
}

TEST(AdaptiveBitrate, TheBacklogIsThePendingBytesPlusTheConnectionsUndeliveredBytes) {
    // Nothing delivered and 1000 bytes waiting is exactly the 80 ms that counts as congested;
    // two such windows after an empty one lower the target. 999 bytes never do.
    struct Case {
        const char* name;
        std::int64_t pending;
        std::int64_t unacknowledged;
        std::optional<std::int64_t> target;
    };
    const Case cases[] = {
        {"all pending", 1000, 0, 4246},
        {"all in the connection", 0, 1000, 4246},
        {"split between both", 400, 600, 4246},
        {"a negative connection count reads as none", 1000, -300, 4246},
        {"one byte less is not congested", 999, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AdaptiveBitrate adaptive(5000);
        UptimeClock::time_point now{};
        for (int i = 0; i <= 4; ++i, now += kStep)
            EXPECT_EQ(adaptive.sample(0, now), std::nullopt);
        adaptive.pendingBytes = c.pending;
        std::vector<std::int64_t> targets;
        for (int i = 0; i < 8; ++i, now += kStep)
            if (auto target = adaptive.sample(c.unacknowledged, now))
                targets.push_back(*target);
        EXPECT_EQ(targets, c.target ? std::vector<std::int64_t>{*c.target} : std::vector<std::int64_t>{});
        if (c.target) {
            ASSERT_TRUE(adaptive.lastAdjustment());
            EXPECT_EQ(rawValue(adaptive.lastAdjustment()->reason), "queueing");
        }
        EXPECT_EQ(adaptive.pendingBytes, c.pending);
    }
}

TEST(BitrateReason, TextFormIsTheCaseName) {
    EXPECT_EQ(rawValue(BitrateReason::droppedFrames), "droppedFrames");
    EXPECT_EQ(rawValue(BitrateReason::queueing), "queueing");
    EXPECT_EQ(rawValue(BitrateReason::roundTrip), "roundTrip");
    EXPECT_EQ(rawValue(BitrateReason::recovered), "recovered");
}

} // namespace
} // namespace skarvo
