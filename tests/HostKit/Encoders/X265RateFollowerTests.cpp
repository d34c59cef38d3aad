// X265RateFollowerTests.cpp
//
// When an HEVC encoder gives way to a new one: far off the wanted bitrate (a lowering step, a
// window far slower than opened for, rises that added up), never within a few seconds of the
// last opening, and not for small steps, which wait and add up.
#include "HostKit/Encoders/X265RateFollower.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

using namespace std::chrono_literals;
using Opening = X265RateFollower::Opening;

// Pictures every `interval` from `from` until before `until`; the openings asked for, in order.
std::vector<std::pair<std::chrono::nanoseconds, Opening>> followerRun(X265RateFollower& follower, std::chrono::nanoseconds from,
                                                              std::chrono::nanoseconds until,
                                                              std::chrono::nanoseconds interval) {
    std::vector<std::pair<std::chrono::nanoseconds, Opening>> openings;
    for (std::chrono::nanoseconds at = from; at < until; at += interval)
        if (const std::optional<Opening> opening = follower.picture(at))
            openings.emplace_back(at, *opening);
    return openings;
}

TEST(X265RateFollower, WhenAnEncoderGivesWay) {
    const auto frame30 = std::chrono::nanoseconds(1s) / 30;
    const struct {
        const char* name;
        Opening opened;
        std::int64_t wanted;         // from the first picture on
        std::chrono::nanoseconds interval;
        std::optional<Opening> next; // the first opening asked for within 5 s, if any
        std::chrono::nanoseconds earliest;
    } cases[] = {
        {"as opened: never", {2000, 30}, 2000, frame30, std::nullopt, 0s},
        {"one lowering step of 15 %", {2000, 30}, 1700, frame30, Opening{1700, 30}, 3s},
        {"a 5 % drop waits", {2000, 30}, 1900, frame30, std::nullopt, 0s},
        {"one 10 % rise waits", {2000, 30}, 2200, frame30, std::nullopt, 0s},
        {"rises that added up to two fifths", {2000, 30}, 2800, frame30, Opening{2800, 30}, 3s},
        {"10 pictures a second against 60 opened for", {2000, 60}, 2000, 100ms, Opening{2000, 10}, 3s},
        {"60 against 30: twice the spending", {2000, 30}, 2000, std::chrono::nanoseconds(1s) / 60, Opening{2000, 60}, 3s},
    };
    for (const auto& c : cases) {
        X265RateFollower follower(c.opened, 60);
        follower.want(c.wanted);
        const auto openings = followerRun(follower, 10s, 15s, c.interval);
        if (!c.next) {
            EXPECT_TRUE(openings.empty()) << c.name;
            continue;
        }
        ASSERT_FALSE(openings.empty()) << c.name;
        EXPECT_EQ(openings.front().second, *c.next) << c.name;
        EXPECT_GE(openings.front().first - 10s, c.earliest) << c.name;
        EXPECT_LT(openings.front().first - 10s, c.earliest + 200ms) << c.name << ": as soon as the gap allows";
        EXPECT_EQ(openings.size(), 1u) << c.name << ": settled after one";
    }
}

// The bitrate controller's steps of 15 % every few pictures: one new encoder per gap at most,
// each at the rate wanted by then.
TEST(X265RateFollower, StepsInQuickSuccessionGiveOneNewEncoderPerGap) {
    X265RateFollower follower(Opening{3000, 30}, 30);
    const auto frame = std::chrono::nanoseconds(1s) / 30;
    std::int64_t wanted = 3000;
    std::vector<std::chrono::nanoseconds> openedAt;
    for (int index = 0; index < 30 * 7; ++index) {
        if (index % 8 == 7 && wanted > 250)
            follower.want(wanted = wanted * 85 / 100);
        if (const std::optional<Opening> opening = follower.picture(frame * index)) {
            openedAt.push_back(frame * index);
            EXPECT_EQ(opening->kbps, wanted);
        }
    }
    ASSERT_EQ(openedAt.size(), 2u);
    EXPECT_GE(openedAt[0], 3s);
    EXPECT_GE(openedAt[1] - openedAt[0], 3s);
}

TEST(X265RateFollower, APauseDoesNotReadAsACrawl) {
    X265RateFollower follower(Opening{2000, 30}, 30);
    const auto frame = std::chrono::nanoseconds(1s) / 30;
    for (int index = 0; index < 20; ++index)
        follower.picture(frame * index);
    // Ten seconds of a still window, then moving again at 30 a second.
    for (int index = 0; index < 20; ++index)
        EXPECT_FALSE(follower.picture(10s + frame * index)) << index;
    EXPECT_GT(follower.measuredFps(), 15.0);
}

} // namespace
} // namespace skarvo
