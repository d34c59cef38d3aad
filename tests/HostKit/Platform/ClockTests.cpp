// ClockTests.cpp
//
// The real uptime and continuous clocks: they move forward, at the pace of the system's own
// clocks, and the continuous one counts from the process's first reading.
#include "HostKit/Platform/ContinuousNanosClock.hpp"
#include "HostKit/Platform/MonotonicClock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace skarvo {
namespace {

TEST(MonotonicClock, FollowsTheSystemUptime) {
    const MonotonicClock clock;
    const auto steadyBefore = std::chrono::steady_clock::now();
    const UptimeClock::time_point first = clock.now();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const UptimeClock::time_point second = clock.now();
    const auto steadyAfter = std::chrono::steady_clock::now();
    EXPECT_GE(second - first, std::chrono::milliseconds(20));
    // steady_clock is CLOCK_MONOTONIC too, so the two agree on the elapsed time.
    EXPECT_LE(second - first, steadyAfter - steadyBefore);
}

TEST(ContinuousNanosClock, CountsFromOneOriginSharedByAllThreads) {
    std::vector<UptimeClock::time_point> firstReadings(8);
    {
        std::vector<std::jthread> threads;
        for (UptimeClock::time_point& reading : firstReadings)
            threads.emplace_back([&reading] { reading = ContinuousNanosClock().now(); });
    }
    const ContinuousNanosClock clock;
    const UptimeClock::time_point later = clock.now();
    for (const UptimeClock::time_point reading : firstReadings) {
        // Near the origin (another test of this program may have read the clock first, so
        // allow for its run time) and never after `later`.
        EXPECT_LT(reading.time_since_epoch(), std::chrono::seconds(600));
        EXPECT_LE(reading, later);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(clock.now() - later, std::chrono::milliseconds(10));
}

} // namespace
} // namespace skarvo
