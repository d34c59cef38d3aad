// FittedWindowTests.cpp
//
// The watch over one fitted window, as timelines: what each sighting of the window's frame
// counts as, the settling second after a fit, the half second that confirms a user's change,
// and which frame a restore puts back.
#include "StreamCore/Windows/FittedWindow.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skarvo {
namespace fitted_window_test {
namespace {

using namespace std::chrono_literals;
using Observation = FittedWindow::Observation;

// The frame before the fit. It is passed to the constructor once and must come through any
// sequence of sightings unchanged, since it is what a restore returns.
const PlaneRect kOriginal{100, 50, 1200, 800};
const PlaneRect kFitted{498, 25, 404, 875};

UptimeClock::time_point at(std::chrono::milliseconds time) { return UptimeClock::time_point{time}; }
// Shifts x alone, so dx is the full distance that the 2 pt tolerance is measured against.
PlaneRect moved(const PlaneRect& frame, double dx) { return {frame.x + dx, frame.y, frame.width, frame.height}; }

// One look at the window: when, where it was found, and what observe should make of it.
struct Sighting {
    std::chrono::milliseconds time;
    PlaneRect frame;
    Observation expected;
};

// The fit at 0 ms makes the settling second end at 1000 ms. Frames seen before that may be adopted
// as the fitted one; later ones must hold for 500 ms before they count as the user's.
TEST(FittedWindow, TimelinesOfSightingsAfterAFitAtZero) {
    const PlaneRect a = moved(kFitted, 10);
    const PlaneRect b = moved(kFitted, 20);
    struct Case {
        std::string name;
        std::vector<Sighting> sightings;
        PlaneRect fittedAfter;
    };
    // In the return case the candidate from 1250 ms is dropped at 1500 ms and starts afresh at
    // 1750 ms, so 2100 ms is only 350 ms in and 2250 ms completes the half second. In the last
    // case the adopted frame is the reference, so the frame first asked for now counts as a
    // change: first seen at 1600 ms, confirmed at 2100 ms.
    const Case cases[] = {
        {"2 pt off is the same frame", {{1500ms, moved(kFitted, 2), Observation::unchanged}}, kFitted},
        {"a new frame within the settling second is adopted", {{300ms, a, Observation::settled}}, a},
        {"a user's change is confirmed half a second after it is first seen",
         {{1250ms, a, Observation::unchanged}, {1500ms, a, Observation::unchanged}, {1750ms, a, Observation::changedOnMac}},
         kFitted},
        {"a second new frame starts the half second again",
         {{1250ms, a, Observation::unchanged},
          {1500ms, b, Observation::unchanged},
          {1750ms, b, Observation::unchanged},
          {2000ms, b, Observation::changedOnMac}},
         kFitted},
        {"a return to the fitted frame drops the candidate",
         {{1250ms, a, Observation::unchanged},
          {1500ms, kFitted, Observation::unchanged},
          {1750ms, a, Observation::unchanged},
          {2100ms, a, Observation::unchanged},
          {2250ms, a, Observation::changedOnMac}},
         kFitted},
        {"adopted while settling, then watched from there",
         {{300ms, a, Observation::settled}, {1500ms, a, Observation::unchanged}, {1600ms, kFitted, Observation::unchanged},
          {2100ms, kFitted, Observation::changedOnMac}},
         a},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FittedWindow window(kOriginal, kFitted, at(0ms));
        for (const Sighting& sighting : c.sightings) {
            SCOPED_TRACE(sighting.time.count());
            EXPECT_EQ(window.observe(sighting.frame, at(sighting.time)), sighting.expected);
        }
        // A confirmed change is only reported: the fitted frame moves when a new one is adopted
        // while settling, not when the user moves the window.
        EXPECT_EQ(window.fitted, c.fittedAfter);
        EXPECT_EQ(window.original, kOriginal);
    }
}

TEST(FittedWindow, ARefitSettlesAgainAndForgetsTheCandidate) {
    FittedWindow window(kOriginal, kFitted, at(0ms));
    // Past the settling second, so this frame becomes a candidate. The next line makes sure of
    // that, as otherwise the check after the refit would prove nothing.
    EXPECT_EQ(window.observe(moved(kFitted, 10), at(1200ms)), Observation::unchanged);
    ASSERT_TRUE(window.differing);
    window.refitted(moved(kFitted, 30), at(1300ms));
    EXPECT_FALSE(window.differing);
    EXPECT_EQ(window.settlesUntil, at(2300ms));
    // 2200 ms is still inside the new settling second, which ends at 2300 ms. The frame is 20 pt
    // from the refitted one and is adopted at once; with the old candidate kept, it might have
    // counted as a user's change.
    EXPECT_EQ(window.observe(moved(kFitted, 10), at(2200ms)), Observation::settled);
}

// The tolerance includes its limit, as it does in observe: 2 pt off still restores, 3 pt off gives
// no frame, so a window the user has moved stays where it is.
TEST(FittedWindow, RestoresOnlyAWindowStillAtItsFittedFrame) {
    const FittedWindow window(kOriginal, kFitted, at(0ms));
    EXPECT_EQ(window.restoreFrame(moved(kFitted, 1.5)), kOriginal);
    EXPECT_EQ(window.restoreFrame(moved(kFitted, 2)), kOriginal);
    EXPECT_EQ(window.restoreFrame(moved(kFitted, 3)), std::nullopt);
}

} // namespace
} // namespace fitted_window_test
} // namespace skarvo
