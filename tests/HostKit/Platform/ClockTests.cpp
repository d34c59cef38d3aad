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
    const std::uint64_t first = clock.nowNanos();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::uint64_t second = clock.nowNanos();
    const auto steadyAfter = std::chrono::steady_clock::now();
    EXPECT_GE(second - first, 20'000'000u);
    // steady_clock is CLOCK_MONOTONIC too, so the two agree on the elapsed time.
    EXPECT_LE(second - first, static_cast<std::uint64_t>((steadyAfter - steadyBefore).count()));
}

TEST(ContinuousNanosClock, CountsFromOneOriginSharedByAllThreads) {
    std::vector<std::uint64_t> firstReadings(8);
    {
        std::vector<std::jthread> threads;
        for (std::uint64_t& reading : firstReadings)
            threads.emplace_back([&reading] { reading = ContinuousNanosClock().nowNanos(); });
    }
    const ContinuousNanosClock clock;
    const std::uint64_t later = clock.nowNanos();
    for (const std::uint64_t reading : firstReadings) {
        // Near the origin (another test of this program may have read the clock first, so
        // allow for its run time) and never after `later`.
        EXPECT_LT(reading, 600'000'000'000u);
        EXPECT_LE(reading, later);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(clock.nowNanos() - later, 10'000'000u);
}

} // namespace
} // namespace skarvo
