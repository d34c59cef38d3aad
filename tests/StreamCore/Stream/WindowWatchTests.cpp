// WindowWatchTests.cpp
//
// The streamed window check's verdicts: the visibility told to the application only when it
// changes, and how long a missing window is given before the stream ends.
#include "StreamCore/Stream/WindowWatch.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace skarvo {
namespace {

using namespace std::chrono_literals;

// Builds a point on the clock from a plain count of milliseconds, so the tests never read the real
// time.
UptimeClock::time_point watchTime(std::chrono::milliseconds millis) { return UptimeClock::time_point{millis}; }

TEST(WindowWatch, TellsTheVisibilityOnlyWhenItChanges) {
    WindowWatch watch;
    EXPECT_EQ(watch.seen(true), std::optional<bool>(true));
    EXPECT_EQ(watch.seen(true), std::nullopt);
    EXPECT_EQ(watch.seen(false), std::optional<bool>(false));
    // The last value told was already false, so hiding the application brings no news and the
    // answer stays empty.
    EXPECT_EQ(watch.hiddenWithApplication(), std::nullopt) << "a hidden application's window counts as not on screen";
    EXPECT_EQ(watch.seen(true), std::optional<bool>(true));
    // Forgetting clears only what was told, so the next reading is reported even though it is true
    // again.
    watch.forgetVisibility();
    EXPECT_EQ(watch.seen(true), std::optional<bool>(true)) << "told again after a resize";
    watch.windowChanged();
    EXPECT_EQ(watch.toldVisibility(), std::nullopt);
}

TEST(WindowWatch, AWindowIsMissingSinceItFirstLeftTheList) {
    WindowWatch watch;
    // The first call records its own time and returns it; later calls return that same start, so
    // the wait is measured from 100 ms and not from the latest check.
    EXPECT_EQ(watch.missing(watchTime(100ms)), watchTime(100ms));
    EXPECT_EQ(watch.missing(watchTime(200ms)), watchTime(100ms));
    watch.seen(true);
    EXPECT_EQ(watch.missing(watchTime(300ms)), watchTime(300ms)) << "seen again: the count starts over";
    // Being hidden clears the start recorded at 300 ms, just as being seen does; without that, the
    // next call would answer 300 ms and the wait would be cut short.
    watch.hiddenWithApplication();
    EXPECT_EQ(watch.missing(watchTime(400ms)), watchTime(400ms)) << "a hidden application's window is not missing";
    watch.windowChanged();
    EXPECT_EQ(watch.missing(watchTime(500ms)), watchTime(500ms)) << "another window: the count starts over";
}

TEST(WindowWatch, EndsTheStreamWhenNoTabTookTheWindowsPlace) {
    using Missing = WindowWatch::Missing;
    struct Case {
        const char* name;
        bool isMinimized;
        std::chrono::milliseconds since;
        std::chrono::milliseconds now;
        Missing expected;
    };
    // The limit is 1500 ms and inclusive: 2499 - 1000 = 1499 looks again, 2500 - 1000 = 1500 is
    // closed. A minimised window skips the wait entirely, even with no time elapsed. A now earlier
    // than since gives a negative wait, which must count as not yet over.
    const Case cases[] = {
        {"minimised ends at once", true, 1000ms, 1000ms, Missing::minimized},
        {"just gone is looked at again", false, 1000ms, 1000ms, Missing::lookAgain},
        {"just under the limit", false, 1000ms, 2499ms, Missing::lookAgain},
        {"at the limit it is closed", false, 1000ms, 2500ms, Missing::closed},
        {"long gone is closed", false, 1000ms, 60000ms, Missing::closed},
        {"a reading before the start waits", false, 1000ms, 500ms, Missing::lookAgain},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowWatch::stillMissing(c.isMinimized, watchTime(c.since), watchTime(c.now)), c.expected) << c.name;
}

} // namespace
} // namespace skarvo
