// HostServerListenerPolicyTests.cpp
#include "HostKit/Server/HostServerListenerPolicy.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

// Rows run in rule order: a fixed port, then a taken soft port, then the last port, then the
// preferred one. The expected flag is true where the last or preferred port made the choice. It
// stays true for preferred port 0, although 0 leaves no port number to ask for, while fixed port 0
// gives the same empty port with false.
TEST(HostServerListenerPolicy, PortChoiceTakesTheFirstMatchingRule) {
    struct Case {
        const char* name;
        std::optional<std::uint16_t> fixed;
        std::optional<std::uint16_t> preferred;
        bool softPortTaken;
        std::optional<std::uint16_t> lastPort;
        ListenerPortChoice expected;
    };
    const Case cases[] = {
        {"nothing set: any port", std::nullopt, std::nullopt, false, std::nullopt, {std::nullopt, false}},
        {"fixed port wins over everything", 5000, 6000, true, 7000, {5000, false}},
        {"taken soft port: any port", std::nullopt, 6000, true, 7000, {std::nullopt, false}},
        {"last port before preferred", std::nullopt, 6000, false, 7000, {7000, true}},
        {"preferred port", std::nullopt, 6000, false, std::nullopt, {6000, true}},
        {"fixed port 0 means any", 0, std::nullopt, false, std::nullopt, {std::nullopt, false}},
        {"preferred port 0 means any", std::nullopt, 0, false, std::nullopt, {std::nullopt, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostConfiguration configuration;
        configuration.port = c.fixed;
        configuration.preferredPort = c.preferred;
        EXPECT_EQ(chooseListenerPort(configuration, c.softPortTaken, c.lastPort), c.expected);
    }
}

// The delay is 2^(failures - 1) seconds: 5 failures give 16, and 6 would give 32 but are cut to
// 30. Zero failures still wait one second, and 100 checks that a long run stays at the cap.
TEST(HostServerListenerPolicy, BackOffDoublesFromOneSecondAndStopsAtThirty) {
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {0, 1}, {1, 1}, {2, 2}, {3, 4}, {4, 8}, {5, 16}, {6, 30}, {7, 30}, {100, 30},
    };
    for (const auto& [failures, seconds] : cases) {
        SCOPED_TRACE(failures);
        EXPECT_EQ(listenerBackoffDelay(failures), std::chrono::seconds(seconds));
    }
}

} // namespace
} // namespace skarvo
