// CountdownTests.cpp

#include "Skarvo/App/Views/Countdown.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace skarvo {
namespace {

// Runs countdownText over a table of seconds left, among them fractions, a negative value and NaN,
// and checks the text, the whole count and the tint of each.
TEST(Countdown, ShowsWholeSecondsRoundedUpWithTheTintOfTheLastTwentySeconds) {
    struct Case {
        double secondsLeft;
        const char* text;
        int remaining;
        CountdownTint tint;
    };
    // 20.4 rounds up to 21 and keeps the accent, while 20.0 already belongs to the last twenty.
    // 0.2 still shows 0:01, so 0:00 appears only when no time is left; negative values and NaN
    // count as none left.
    const Case cases[] = {
        {120.0, "2:00", 120, CountdownTint::accent},
        {119.2, "2:00", 120, CountdownTint::accent},
        {61.0, "1:01", 61, CountdownTint::accent},
        {5.0, "0:05", 5, CountdownTint::orange},
        {20.4, "0:21", 21, CountdownTint::accent},
        {20.0, "0:20", 20, CountdownTint::orange},
        {0.2, "0:01", 1, CountdownTint::orange},
        {0.0, "0:00", 0, CountdownTint::orange},
        {-3.5, "0:00", 0, CountdownTint::orange},
        {std::numeric_limits<double>::quiet_NaN(), "0:00", 0, CountdownTint::orange},
    };
    for (const Case& c : cases) {
        const Countdown countdown = countdownText(c.secondsLeft);
        EXPECT_EQ(countdown.text.toStdString(), c.text) << c.secondsLeft;
        EXPECT_EQ(countdown.remainingSeconds, c.remaining) << c.secondsLeft;
        EXPECT_EQ(countdown.tint, c.tint) << c.secondsLeft;
    }
}

} // namespace
} // namespace skarvo
