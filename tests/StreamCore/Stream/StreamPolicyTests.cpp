// StreamPolicyTests.cpp
//
// The path profile policy's switching rules and the silence detector's boundaries.
#include "StreamCore/Stream/LinkLiveness.hpp"
#include "StreamCore/Stream/PathProfilePolicy.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace skarvo {
namespace {

using Limits = std::pair<std::int64_t, std::int64_t>;

// An empty optional makes a sample whose path kind is known but whose round trip was not measured,
// which the policy must treat differently from a fast or a slow one.
TunnelPath direct(std::optional<std::int64_t> millis) { return {TunnelPath::Kind::direct, millis}; }
TunnelPath relayed(std::optional<std::int64_t> millis) { return {TunnelPath::Kind::relayed, millis}; }

TEST(PathProfilePolicy, SwitchesOnlyAfterTheRequiredSamples) {
    struct Case {
        const char* name;
        StreamProfile start;
        std::vector<TunnelPath> samples;
        StreamProfile expected;
        int switches;
    };
    // A run has to be unbroken: 150, 200, 151 makes three slow samples and one switch, while 150,
    // 150, none, 150, 150 holds four slow samples but never more than two in a row. A relayed
    // sample needs no run to leave full, and its short round trip does not lead back: three at 5
    // ms leave the profile relayed.
    const Case cases[] = {
        {"relayed path switches at once", StreamProfile::full, {relayed(std::nullopt)}, StreamProfile::relayed, 1},
        {"three slow direct samples", StreamProfile::full, {direct(150), direct(200), direct(151)},
         StreamProfile::relayed, 1},
        {"two slow direct samples are not enough", StreamProfile::full, {direct(150), direct(200)},
         StreamProfile::full, 0},
        {"a sample without round trip restarts the slow count", StreamProfile::full,
         {direct(150), direct(150), direct(std::nullopt), direct(150), direct(150)}, StreamProfile::full, 0},
        {"three fast direct samples return to full", StreamProfile::relayed, {direct(10), direct(119), direct(50)},
         StreamProfile::full, 1},
        {"a 130 ms sample breaks the fast run", StreamProfile::relayed,
         {direct(10), direct(10), direct(130), direct(10), direct(10)}, StreamProfile::relayed, 0},
        {"relayed samples never count as fast", StreamProfile::relayed, {relayed(5), relayed(5), relayed(5)},
         StreamProfile::relayed, 0},
    };
    // Each case gets a fresh policy, so no counter leaks from one row to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathProfilePolicy policy;
        policy.profile = c.start;
        int switches = 0;
        // observe answers with a value only when the profile changes, so counting the engaged
        // answers also catches a policy that switches and then switches back.
        for (const TunnelPath& sample : c.samples)
            if (policy.observe(sample))
                ++switches;
        EXPECT_EQ(policy.profile, c.expected);
        EXPECT_EQ(switches, c.switches);
    }
}

TEST(PathProfilePolicy, TheWireRoundTripIsReadInMilliseconds) {
    // The tunnel reports whole milliseconds; the thresholds sit exactly on 150 ms and 120 ms.
    PathProfilePolicy slow;
    // 149 ms is one below the slow limit and must leave the counter at 0; the table above shows
    // that 150 itself counts as slow.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(slow.observe(direct(149)), std::nullopt);
    EXPECT_EQ(slow.slowInARow, 0);
    PathProfilePolicy fast;
    fast.profile = StreamProfile::relayed;
    // The fast limit is exclusive: 120 ms does not count as fast, while the 119 ms sample in the
    // table above does.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fast.observe(direct(120)), std::nullopt);
    EXPECT_EQ(fast.fastInARow, 0);
    EXPECT_EQ(PathProfilePolicy::slowRoundTrip, std::chrono::milliseconds{150});
    EXPECT_EQ(PathProfilePolicy::fastRoundTrip, std::chrono::milliseconds{120});
}

TEST(PathProfilePolicy, CountersRestartAtEverySwitch) {
    PathProfilePolicy policy;
    policy.observe(direct(10));
    EXPECT_EQ(policy.fastInARow, 1);
    // The single fast sample before this must not survive the switch, or a later return to full
    // would need only two more.
    EXPECT_EQ(policy.observe(relayed(200)), StreamProfile::relayed);
    EXPECT_EQ(policy.slowInARow, 0);
    EXPECT_EQ(policy.fastInARow, 0);
}

TEST(PathProfilePolicy, CapsOnlyUnderRelayed) {
    // Each of the two limits is capped by itself, and a value already below its cap passes
    // unchanged: 5000 becomes 3000, but 2000 stays.
    EXPECT_EQ(PathProfilePolicy::limits(5000, 60, StreamProfile::relayed), Limits(3000, 30));
    EXPECT_EQ(PathProfilePolicy::limits(2000, 24, StreamProfile::relayed), Limits(2000, 24));
    EXPECT_EQ(PathProfilePolicy::limits(5000, 60, StreamProfile::full), Limits(5000, 60));
}

TEST(LinkLiveness, DeadOnlyAfterMoreThanTheSilence) {
    using std::chrono::nanoseconds;
    const auto at = [](std::int64_t nanos) { return UptimeClock::time_point{nanoseconds{nanos}}; };
    LinkLiveness liveness(LinkLiveness::hostSilence, at(1'000));
    EXPECT_EQ(liveness.silence, nanoseconds{6'000'000'000});
    // The comparison is strict: a gap of exactly 6,000,000,000 ns is still alive, and one
    // nanosecond more is dead.
    EXPECT_FALSE(liveness.isDead(at(1'000 + 6'000'000'000)));
    EXPECT_TRUE(liveness.isDead(at(1'000 + 6'000'000'001)));
    EXPECT_FALSE(liveness.isDead(at(0))) << "a time before last heard is not silence";

    liveness.heard(at(5'000'000'000));
    liveness.heard(at(2'000)); // from the past: ignored
    EXPECT_EQ(liveness.lastHeard, at(5'000'000'000));
    // 11 s minus 5 s is exactly the permitted silence. Had the late report of 2,000 ns moved
    // lastHeard back, the gap would be almost 11 s and this would fail.
    EXPECT_FALSE(liveness.isDead(at(11'000'000'000)));
}

TEST(LinkLiveness, CutsTheFractionOfANanosecond) {
    // The conversion truncates instead of rounding, so 1.5 ns becomes 1 ns.
    EXPECT_EQ(LinkLiveness(std::chrono::duration<double>{1.5e-9}, {}).silence, std::chrono::nanoseconds{1});
    EXPECT_EQ(LinkLiveness(LinkLiveness::clientSilence, {}).silence, std::chrono::nanoseconds{3'000'000'000});
}

} // namespace
} // namespace skarvo
