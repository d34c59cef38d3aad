// FitAreaSettlingTests.cpp
//
// The phone holding back changes of its usable area: timelines of areas and the decision each
// gives.
#include "StreamCore/Windows/FitAreaSettling.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace skarvo {
namespace fit_area_settling_test {
namespace {

using namespace std::chrono_literals;
using Decision = FitAreaSettling::Decision;

// Used as the base of the timelines; the other areas differ from it in width, pixel scale or
// device, so each case isolates what counts as a change.
const FitArea kPhone{390, 844, 3, FitDevice::phone};

// Only the width moves, so the number given is the whole difference in points between two areas.
FitArea wider(const FitArea& area, double by) { return {area.width + by, area.height, area.pixelScale, area.device}; }
// Reads a timeline's milliseconds as time since the clock's epoch. The tests never ask the real
// clock, so they run at once and the same way each time.
UptimeClock::time_point at(std::chrono::milliseconds time) { return UptimeClock::time_point{time}; }
// The duration is the wait still left from the moment of the update, not the full half second and
// not a point in time.
Decision checkAgain(std::chrono::milliseconds after) { return {FitAreaSettling::CheckAgain{after}}; }
Decision send(const FitArea& area) { return {FitAreaSettling::Send{area}}; }
Decision stay() { return {FitAreaSettling::Stay{}}; }

// One update in a timeline. An absent area stands for there being none to fit at that moment.
struct Step {
    std::chrono::milliseconds time;
    std::optional<FitArea> area;
    Decision expected;
};

TEST(FitAreaSettling, TimelinesOfAreas) {
    struct Case {
        std::string name;
        std::vector<Step> steps;
    };
    const FitArea pad{1024, 1366, 2, FitDevice::pad};
    const FitArea sharper{390, 844, 2, FitDevice::phone};
    // In the second case the sent area is the base: +5 starts a wait at 1000 ms. At 1250 ms, +8 is
    // only 3 away from the pending +5, so the start is kept and 500 - 250 = 250 ms remain. What
    // goes out at 1500 ms is the latest area, +8. In the third case, +4 at 400 ms is far enough
    // from the pending area to start over, so it goes out at 900 ms.
    const Case cases[] = {
        {"a new area is sent once it has stood for half a second; a 3 pt change is none",
         {{0ms, kPhone, checkAgain(500ms)}, {500ms, kPhone, send(kPhone)}, {1000ms, wider(kPhone, 3), stay()}}},
        {"a larger move starts the half second again; small moves keep its start",
         {{0ms, kPhone, checkAgain(500ms)},
          {500ms, kPhone, send(kPhone)},
          {1000ms, wider(kPhone, 5), checkAgain(500ms)},
          {1250ms, wider(kPhone, 8), checkAgain(250ms)},
          {1500ms, wider(kPhone, 8), send(wider(kPhone, 8))}}},
        {"a pending area 4 pt away is a new one",
         {{0ms, kPhone, checkAgain(500ms)}, {400ms, wider(kPhone, 4), checkAgain(500ms)},
          {900ms, wider(kPhone, 4), send(wider(kPhone, 4))}}},
        {"another pixel scale or device is a change whatever the size",
         {{0ms, kPhone, checkAgain(500ms)},
          {500ms, kPhone, send(kPhone)},
          {600ms, sharper, checkAgain(500ms)},
          {1100ms, sharper, send(sharper)},
          {1200ms, pad, checkAgain(500ms)}}},
        {"no area, or an empty one, drops what was pending",
         {{0ms, kPhone, checkAgain(500ms)},
          {200ms, std::nullopt, stay()},
          {300ms, kPhone, checkAgain(500ms)},
          {400ms, FitArea{0, 844, 3, FitDevice::phone}, stay()},
          {500ms, kPhone, checkAgain(500ms)},
          {1000ms, kPhone, send(kPhone)}}},
        {"the sent area again stays", {{0ms, kPhone, checkAgain(500ms)}, {700ms, kPhone, send(kPhone)}, {900ms, kPhone, stay()}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh object, but the steps within it share one: the last sent area and
        // the pending one carry over from step to step, so their order matters.
        FitAreaSettling settling;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.time.count());
            EXPECT_EQ(settling.update(step.area, at(step.time)), step.expected);
        }
    }
}

TEST(FitAreaSettling, AfterAResetTheSameAreaIsSentAgainOnceSettled) {
    FitAreaSettling settling;
    // The decision is not looked at here; the call is needed because it starts the half second
    // that the next one completes.
    settling.update(kPhone, at(0ms));
    ASSERT_EQ(settling.update(kPhone, at(500ms)), send(kPhone));
    settling.reset();
    // A reset has to forget the sent area as well as anything pending. If the sent one were kept,
    // the update at 2000 ms would give stay and the area would not go out a second time.
    EXPECT_EQ(settling, FitAreaSettling{});
    EXPECT_EQ(settling.update(kPhone, at(2000ms)), checkAgain(500ms));
    EXPECT_EQ(settling.update(kPhone, at(2500ms)), send(kPhone));
}

} // namespace
} // namespace fit_area_settling_test
} // namespace skarvo
