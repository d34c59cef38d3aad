// ProcessLivenessTests.cpp
//
// The state and start time read out of /proc/<pid>/stat, whose second field is a program name
// that may hold spaces and parentheses, and the liveness of a process named with its start time.
#include "HostKit/Platform/ProcessLiveness.hpp"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace skarvo {
namespace {

TEST(ProcessLivenessTest, TheStateAndStartTimeAreReadAfterTheName) {
    const std::string tail = " 1 1 1 0 -1 4194560 100 0 0 0 5 3 0 0 20 0 1 0 123456 1000 50";
    struct Case {
        std::string text;
        std::optional<char> state;
        std::uint64_t started = 0;
    };
    const Case cases[] = {
        {"42 (skarvo) S" + tail, 'S', 123456},
        {"42 (a) b (c) Z" + tail, 'Z', 123456},
        {"42 (name with spaces) R" + tail + "\n", 'R', 123456},
        {"42 (cut) S 1 1 1", std::nullopt},
        {"42 skarvo S" + tail, std::nullopt},
        {"42 (x) S 1 1 1 0 -1 4194560 100 0 0 0 5 3 0 0 20 0 1 0 12x 1000", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<ProcessStat> stat = parseProcessStat(c.text);
        ASSERT_EQ(stat.has_value(), c.state.has_value());
        if (stat) {
            EXPECT_EQ(stat->state, *c.state);
            EXPECT_EQ(stat->started, c.started);
        }
    }
}

TEST(ProcessLivenessTest, AProcessIsNamedByItsNumberAndStartTime) {
    const auto own = static_cast<std::int32_t>(::getpid());
    const std::optional<std::uint64_t> started = processStart(own);
    ASSERT_TRUE(started);
    EXPECT_TRUE(processRuns(own, started));
    EXPECT_TRUE(processRuns(own, std::nullopt)) << "a record without a start time goes by the number";
    EXPECT_FALSE(processRuns(own, *started + 1)) << "the number given to another process";
    EXPECT_FALSE(processRuns(0, std::nullopt));
}

} // namespace
} // namespace skarvo
