// RateLimitTests.cpp
//
// The token bucket and the slider throttle on stepped time of the uptime clock.
#include "StreamCore/Controls/LevelThrottle.hpp"
#include "StreamCore/Controls/RateLimit.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace skarvo {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// A start other than zero keeps the stepped tests apart from the clock's own zero, which
// FirstUseOnlySetsTheClock tries separately.
constexpr UptimeClock::time_point kStart{5'000ms}; // an uptime well past boot

TEST(RateLimit, BurstThenRefillAtTheRate) {
    // The first argument is tokens per second, the second the most the bucket holds. It starts
    // full and knows no time until the first call brings one.
    RateLimit limit(30, 10);
    EXPECT_EQ(limit.tokens, 10);
    EXPECT_FALSE(limit.updated.has_value());

    // Each step: time since start, then what allow or untilAllowed answers (in seconds).
    enum class Call { allow, seconds };
    // The steps share one bucket, so their order matters: each row builds on the tokens and the
    // time the rows before it left behind.
    struct Step {
        const char* name;
        milliseconds at;
        Call call;
        double expected; // allow: 1 or 0
    };
    // Ten calls empty the bucket at 0 ms. At 20 ms it holds 30 * 0.02 = 0.6 tokens, so 0.4 are
    // missing and take 0.4 / 30 s, about 13.3 ms. At 30 ms it holds 0.9 and refuses; at 34 ms it
    // holds 1.02, allows one and keeps 0.02. The fractions must survive the refused calls for this
    // to work.
    const Step steps[] = {
        {"1st", 0ms, Call::allow, 1},  {"2nd", 0ms, Call::allow, 1},  {"3rd", 0ms, Call::allow, 1},
        {"4th", 0ms, Call::allow, 1},  {"5th", 0ms, Call::allow, 1},  {"6th", 0ms, Call::allow, 1},
        {"7th", 0ms, Call::allow, 1},  {"8th", 0ms, Call::allow, 1},  {"9th", 0ms, Call::allow, 1},
        {"10th", 0ms, Call::allow, 1}, {"11th refused", 0ms, Call::allow, 0},
        {"a token in 1/30 s", 0ms, Call::seconds, 1.0 / 30},
        {"20 ms later 0.6 tokens", 20ms, Call::seconds, (1 - 0.6) / 30},
        {"still short at 30 ms", 30ms, Call::allow, 0},
        {"one more at 34 ms", 34ms, Call::allow, 1},
        {"then none", 34ms, Call::allow, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const UptimeClock::time_point now = kStart + step.at;
        // Waiting times are compared with a tolerance because the token fractions are added up in
        // floating point.
        if (step.call == Call::allow)
            EXPECT_EQ(limit.allow(now), step.expected == 1);
        else
            EXPECT_NEAR(limit.untilAllowed(now).count(), step.expected, 1e-12);
    }
}

TEST(RateLimit, LongPausesFillOnlyToTheBurstAndTimeNeverRunsBack) {
    RateLimit limit(2, 4); // the listening bridge's pace
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(limit.allow(kStart));
    EXPECT_FALSE(limit.allow(kStart));

    // An hour later the bucket is full, not overflowing.
    const UptimeClock::time_point later = kStart + 3'600'000ms;
    // An hour at 2 tokens a second would bring 7200, but the bucket stops at 4. Asking refills the
    // bucket and moves its time on, though it takes no token.
    EXPECT_EQ(limit.untilAllowed(later).count(), 0);
    EXPECT_EQ(limit.tokens, 4);
    EXPECT_EQ(limit.updated, later);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(limit.allow(later));
    EXPECT_FALSE(limit.allow(later));

    // A clock that goes back refills nothing and leaves the bucket's time where it was.
    EXPECT_FALSE(limit.allow(later - 10'000ms));
    // Had the bucket's time followed the clock back by 10 s, the next call at the real time would
    // count those seconds again and add tokens that were already given out.
    EXPECT_EQ(limit.updated, later);
    EXPECT_EQ(limit.tokens, 0);
    // Half a second after the real time: one token.
    EXPECT_TRUE(limit.allow(later + 500ms));
    // Half a second at 2 per second is exactly one token, and the call before this one took it.
    EXPECT_FALSE(limit.allow(later + 500ms));
}

TEST(RateLimit, FirstUseOnlySetsTheClock) {
    RateLimit limit(30, 10);
    // With no earlier time to count from, the first call can only record the time.
    EXPECT_EQ(limit.untilAllowed(kStart).count(), 0);
    EXPECT_EQ(limit.updated, kStart);
    EXPECT_EQ(limit.tokens, 10) << "asking takes nothing";
    // Works from time zero too.
    RateLimit fromBoot(1, 1);
    // Time zero is a valid last update, told apart from "never used" by the optional. At 999 ms
    // the bucket holds 0.999 tokens and refuses; the last millisecond completes the token.
    EXPECT_TRUE(fromBoot.allow(UptimeClock::time_point{}));
    EXPECT_FALSE(fromBoot.allow(UptimeClock::time_point{999ms}));
    EXPECT_TRUE(fromBoot.allow(UptimeClock::time_point{1000ms}));
}

TEST(RateLimit, RefusesRatesThatCouldNeverAllowAnything) {
    EXPECT_THROW(RateLimit(0, 10), std::invalid_argument);
    EXPECT_THROW(RateLimit(-1, 10), std::invalid_argument);
    // NaN is neither above nor below zero, so a test for "zero or less" alone would let it
    // through.
    EXPECT_THROW(RateLimit(std::numeric_limits<double>::quiet_NaN(), 10), std::invalid_argument);
    // A bucket capped at 0.5 can never hold the whole token that a call takes.
    EXPECT_THROW(RateLimit(30, 0.5), std::invalid_argument);
    // One token in 1000 s is slow but does arrive, so it is accepted.
    EXPECT_NO_THROW(RateLimit(0.001, 1));
}

TEST(LevelThrottle, SendsAtMostOneLevelPerIntervalAndEndsOnTheLatest) {
    using Decision = LevelThrottle::Decision;
    LevelThrottle throttle;
    enum class Call { changed, flush };
    struct Step {
        const char* name;
        milliseconds at;
        Call call;
        double level;                    // for changed
        std::optional<Decision> decision; // for changed
        std::optional<double> flushed;    // for flush
    };
    // The interval is 50 ms. The change at 10 ms waits the remaining 40; the one at 30 ms gets a
    // wait of 0 because a wait already runs, and only replaces the held level. The flush at 70 ms
    // sends early and restarts the interval, so 120 ms is just due. The empty flush at 75 ms must
    // not restart it, or 120 ms would come 5 ms too soon.
    const Step steps[] = {
        {"first change goes out", 0ms, Call::changed, 0.1, Decision::send(0.1), {}},
        {"10 ms later waits out the rest", 10ms, Call::changed, 0.2, Decision::wait(40ms), {}},
        {"20 ms later a wait is running", 30ms, Call::changed, 0.3, Decision::wait(0ms), {}},
        {"the wait ends with the latest level", 50ms, Call::flush, 0, {}, 0.3},
        {"flushing counts as sending", 60ms, Call::changed, 0.4, Decision::wait(40ms), {}},
        {"lifting the finger sends it", 70ms, Call::flush, 0, {}, 0.4},
        {"nothing left", 75ms, Call::flush, 0, {}, std::nullopt},
        {"after the interval a change goes out", 120ms, Call::changed, 0.5, Decision::send(0.5), {}},
        {"a change at the interval's end goes out", 170ms, Call::changed, 0.6, Decision::send(0.6), {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const UptimeClock::time_point now = kStart + step.at;
        if (step.call == Call::changed) {
            EXPECT_EQ(throttle.changed(step.level, now), *step.decision);
        } else {
            EXPECT_EQ(throttle.flush(now), step.flushed);
        }
    }
    // A flush with nothing pending changes nothing.
    const LevelThrottle before = throttle;
    // The last send was at 170 ms, and an empty finish leaves that time alone.
    EXPECT_EQ(throttle.finish(kStart + 500ms), std::nullopt);
    EXPECT_EQ(throttle, before);
    EXPECT_EQ(throttle.lastSent, kStart + 170ms);
}

TEST(LevelThrottle, TimesAtTheEndOfTheClockDoNotWrap) {
    LevelThrottle throttle;
    // The end of the 50 ms interval would lie 40 ms beyond the largest time the clock can hold. If
    // that sum wrapped into the past, the second change would look due and be sent.
    const UptimeClock::time_point nearEnd = UptimeClock::time_point::max() - 10ms;
    EXPECT_EQ(throttle.changed(0.5, nearEnd), LevelThrottle::Decision::send(0.5));
    const LevelThrottle::Decision next = throttle.changed(0.6, nearEnd + 5ms);
    // Just the kind is checked, which leaves the length of the wait open.
    EXPECT_EQ(next.kind(), LevelThrottle::Decision::Kind::wait);
}

} // namespace
} // namespace skarvo
