// SharpnessTests.cpp
//
// The native/standard switch: native from 1.5 device pixels per Host point after 0.6 s, back to
// standard only at fit after 2 s, nothing during a gesture, and switches at least 4 s apart.
// Each table is a timeline of updates, as the phone's view calls them.
#include "StreamCore/Viewing/Sharpness.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace skarvo {
namespace {

using namespace std::chrono_literals;
using SharpnessDecision = Sharpness::Decision;

// Rounds because a duration<double> does not convert implicitly to whole clock ticks, and
// truncating could leave a time such as 10.7 s one tick short.
UptimeClock::time_point sharpnessAt(std::chrono::duration<double> seconds) {
    return UptimeClock::time_point{std::chrono::round<UptimeClock::duration>(seconds)};
}

// Rounded the same way as the times, so a wait worked out from two of them can equal the expected
// one exactly.
SharpnessDecision checkAgain(std::chrono::duration<double> seconds) {
    return SharpnessDecision::checkAgain(std::chrono::round<UptimeClock::duration>(seconds));
}

// Views as the phone shows them.
Sharpness::View zoomed(double devicePixelsPerMacPoint) { return {devicePixelsPerMacPoint, false, false}; }
// The last flag marks a gesture in progress; a high density can be passed with it to show that the
// gesture wins.
Sharpness::View pinching(double devicePixelsPerMacPoint) { return {devicePixelsPerMacPoint, false, true}; }
// The middle flag says the view is at fit. It is separate because a low density does not mean fit:
// 0.01 without the flag keeps native.
const Sharpness::View kAtFit{0.5, true, false};
const Sharpness::View kPinchingAtFit{0.5, true, true};

struct SharpnessStep {
    double seconds;
    Sharpness::View view;
    SharpnessDecision expected;
    bool wantsNativeAfter;
};

// Runs the steps in order on the caller's object, so a row depends on the waits and switches left
// by the rows before it, and a test can play a second timeline on the same state.
void play(Sharpness& sharpness, const std::vector<SharpnessStep>& timeline) {
    for (const SharpnessStep& step : timeline) {
        SCOPED_TRACE(::testing::Message() << "at " << step.seconds << " s");
        EXPECT_EQ(sharpness.update(step.view, sharpnessAt(std::chrono::duration<double>(step.seconds))), step.expected);
        EXPECT_EQ(sharpness.wantsNative(), step.wantsNativeAfter);
    }
}

TEST(Sharpness, StartsAtStandardWithNothingPending) {
    const Sharpness sharpness;
    EXPECT_FALSE(sharpness.wantsNative());
    EXPECT_TRUE(Sharpness::isEnabled);
    Sharpness other;
    EXPECT_EQ(other.update(zoomed(1), sharpnessAt(1s)), SharpnessDecision::stay());
    // An update that answers stay here leaves nothing behind, not even its time, so the object
    // still equals a fresh one.
    EXPECT_EQ(other, sharpness);
}

TEST(Sharpness, GoesNativeOnceOnePointFiveDevicePixelsPerMacPointLastedSixTenthsOfASecond) {
    Sharpness sharpness;
    // The wait starts with the first update, at 10 s: 0.5 s later 0.1 s is left, and at 10.7 s it
    // is over. The switch happens inside the update that finds this, so a late call still
    // switches.
    play(sharpness, {
                        {10, zoomed(1.5), checkAgain(0.6s), false},
                        {10.5, zoomed(1.5), checkAgain(0.1s), false},
                        {10.7, zoomed(1.5), SharpnessDecision::switchTo(StreamScale::native), true},
                        {11, zoomed(3), SharpnessDecision::stay(), true},
                    });
}

TEST(Sharpness, JustBelowOnePointFiveNeverGoesNative) {
    Sharpness sharpness;
    for (double seconds = 0; seconds < 30; seconds += 0.25) {
        SCOPED_TRACE(seconds);
        // ASSERT ends the test at the first wrong answer; EXPECT could repeat the same failure for
        // all 120 updates.
        ASSERT_EQ(sharpness.update(zoomed(1.49), sharpnessAt(std::chrono::duration<double>(seconds))), SharpnessDecision::stay());
    }
    EXPECT_FALSE(sharpness.wantsNative());
}

TEST(Sharpness, ADipBelowTheThresholdRestartsTheWait) {
    Sharpness sharpness;
    // The wait counts from 0.5 s, after the dip, so 0.1 s is left at 1.0 s. Counted from 0 s it
    // would have been over at 0.6 s.
    play(sharpness, {
                        {0, zoomed(2), checkAgain(0.6s), false},
                        {0.4, zoomed(1.2), SharpnessDecision::stay(), false},
                        {0.5, zoomed(2), checkAgain(0.6s), false},
                        {1.0, zoomed(2), checkAgain(0.1s), false},
                        {1.1, zoomed(2), SharpnessDecision::switchTo(StreamScale::native), true},
                    });
}

TEST(Sharpness, NativeStaysUntilTheViewIsBackAtFit) {
    Sharpness sharpness;
    play(sharpness, {
                        {0, zoomed(2), checkAgain(0.6s), false},
                        {0.6, zoomed(2), SharpnessDecision::switchTo(StreamScale::native), true},
                        // Zoomed far out, though not to fit: still native.
                        {10, zoomed(0.2), SharpnessDecision::stay(), true},
                        {20, zoomed(0.01), SharpnessDecision::stay(), true},
                        {30, kAtFit, checkAgain(2s), true},
                        {31, kAtFit, checkAgain(1s), true},
                        {32, kAtFit, SharpnessDecision::switchTo(StreamScale::standard), false},
                    });
}

TEST(Sharpness, SwitchesAreAtLeastFourSecondsApart) {
    Sharpness sharpness;
    // The answer is the longer of the two waits. At 3.6 s that is max(2 - 2, 4 - 3) = 1 s, and at
    // 4.7 s max(0.6, 4 - 0.1) = 3.9 s. The first switch has none before it and needs just 0.6 s.
    play(sharpness, {
                        {0, zoomed(2), checkAgain(0.6s), false},
                        {0.6, zoomed(2), SharpnessDecision::switchTo(StreamScale::native), true},
                        // Back at fit 1 s later: max(2, 4 - 1) = 3 s to wait.
                        {1.6, kAtFit, checkAgain(3s), true},
                        {3.6, kAtFit, checkAgain(1s), true},
                        {4.6, kAtFit, SharpnessDecision::switchTo(StreamScale::standard), false},
                        // Straight back in: the settle delay is over long before the 4 s.
                        {4.7, zoomed(2), checkAgain(3.9s), false},
                        {6, zoomed(2), checkAgain(2.6s), false},
                        {8.6, zoomed(2), SharpnessDecision::switchTo(StreamScale::native), true},
                    });
}

TEST(Sharpness, AGestureHoldsEveryChangeBackAndClearsWhatWasPending) {
    Sharpness sharpness;
    // The return wait begun at 8 s is dropped by the pinch at 9 s and starts afresh at 9.5 s,
    // which puts the switch at 11.5 s instead of 10 s.
    play(sharpness, {
                        // In standard a gesture means stay, whatever the density.
                        {0, pinching(5), SharpnessDecision::stay(), false},
                        {1, zoomed(5), checkAgain(0.6s), false},
                        {1.3, pinching(5), SharpnessDecision::stay(), false},
                        // The delay starts again from here.
                        {1.5, zoomed(5), checkAgain(0.6s), false},
                        {2.1, zoomed(5), SharpnessDecision::switchTo(StreamScale::native), true},
                        // In native a gesture also means stay, and cancels a pending return.
                        {7, pinching(0.5), SharpnessDecision::stay(), true},
                        {8, kAtFit, checkAgain(2s), true},
                        {9, kPinchingAtFit, SharpnessDecision::stay(), true},
                        {9.5, kAtFit, checkAgain(2s), true},
                        {11.5, kAtFit, SharpnessDecision::switchTo(StreamScale::standard), false},
                    });
}

TEST(Sharpness, ResetForgetsTheScaleAndTheLastSwitch) {
    Sharpness sharpness;
    play(sharpness, {
                        {0, zoomed(2), checkAgain(0.6s), false},
                        {0.6, zoomed(2), SharpnessDecision::switchTo(StreamScale::native), true},
                    });
    // Had the switch at 0.6 s been remembered, the update at 1 s would have to answer 4 - 0.4 =
    // 3.6 s rather than 0.6 s.
    sharpness.reset();
    EXPECT_EQ(sharpness, Sharpness());
    // Only the settle delay holds the next change back, not the 4 s since the last switch.
    play(sharpness, {
                        {1, zoomed(2), checkAgain(0.6s), false},
                        {1.6, zoomed(2), SharpnessDecision::switchTo(StreamScale::native), true},
                    });
}

TEST(Sharpness, DecisionsCompareByKindAndPayload) {
    EXPECT_EQ(SharpnessDecision::checkAgain(600ms), SharpnessDecision::checkAgain(600ms));
    EXPECT_NE(SharpnessDecision::checkAgain(600ms), SharpnessDecision::checkAgain(601ms));
    EXPECT_NE(SharpnessDecision::switchTo(StreamScale::native), SharpnessDecision::switchTo(StreamScale::standard));
    // A zero wait is still a request to check again: the kind counts, not just the payload.
    EXPECT_NE(SharpnessDecision::stay(), SharpnessDecision::checkAgain(0ms));
    EXPECT_EQ(SharpnessDecision::checkAgain(2s).after(), std::optional<UptimeClock::duration>(2s));
    EXPECT_EQ(SharpnessDecision::switchTo(StreamScale::native).scale(), StreamScale::native);
    EXPECT_EQ(SharpnessDecision::stay().scale(), std::nullopt);
}

} // namespace
} // namespace skarvo
