// X11OverviewTests.cpp
//
// The overview's X11 reads on the test desktop: the RandR monitors as displays (the screen split
// in two with `xrandr --setmonitor`, undone afterwards) and desktop switches seen on the root.
#include "HostKit/Linux/PlatformTestSupport.hpp"
#include "HostKit/Linux/RandrDisplayLayout.hpp"
#include "HostKit/Linux/TestWindows.hpp"
#include "HostKit/Linux/X11DesktopChanges.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

namespace skarvo {
namespace {

// Runs real xrandr and wmctrl commands against the test desktop and compares what
// RandrDisplayLayout and X11DesktopChanges report before and after. The fixture opens a
// DesktopDriver before each test as a check that a display with a window manager is there; the
// tests themselves don't use it again. Both tests change state that belongs to the whole X server,
// so each ends by returning to a single monitor or to desktop 0.
class X11OverviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        driver = test::DesktopDriver::open();
        SKARVO_REQUIRE_SERVICE(driver.has_value(), "an X display (DISPLAY) with an EWMH window manager");
    }
    std::optional<test::DesktopDriver> driver;
};

TEST_F(X11OverviewTest, RandrMonitorsAreTheDisplays) {
    RandrDisplayLayout layout;
    const std::vector<HostDisplay> whole = layout.displays();
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_TRUE(whole[0].isMain);
    ASSERT_EQ(std::system("xrandr --setmonitor skarvo-a 1000/264x1440/381+0+0 screen >/dev/null && "
                          "xrandr --setmonitor skarvo-b 1560/412x1440/381+1000+0 none >/dev/null"),
              0);
    const std::vector<HostDisplay> split = layout.displays();
    // Deleted before the split is checked: a failing ASSERT returns from the test at once and
    // would leave the screen divided for whatever runs next. The `;` lets the second delete run
    // even when the first one fails.
    [[maybe_unused]] const int undone =
        std::system("xrandr --delmonitor skarvo-a >/dev/null 2>&1; xrandr --delmonitor skarvo-b >/dev/null 2>&1");
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[0].name, "skarvo-a");
    EXPECT_EQ(split[0].frame, (PlaneRect{0, 0, 1000, 1440}));
    EXPECT_EQ(split[1].name, "skarvo-b");
    EXPECT_EQ(split[1].frame, (PlaneRect{1000, 0, 1560, 1440}));
    EXPECT_NE(split[0].id, split[1].id);
    // The two bools add up as integers, so 1 means exactly one is main, whichever it is.
    EXPECT_EQ(split[0].isMain + split[1].isMain, 1) << "one main display";
    EXPECT_EQ(layout.displays().size(), 1u) << "back to one";
}

TEST_F(X11OverviewTest, ADesktopSwitchIsSeenOnTheRoot) {
    std::shared_ptr<X11DesktopChanges> changes = X11DesktopChanges::make();
    std::atomic<int> seen{0};
    std::unique_ptr<DesktopChanges::Observation> observation = changes->observe([&] { ++seen; });
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the watcher selects its events
    ASSERT_EQ(std::system("wmctrl -s 1"), 0);
    EXPECT_TRUE(test::eventually([&] { return seen.load() >= 1; }));
    observation.reset();
    // Taken after the reset, so callbacks from the first switch, which may be more than one, are
    // already in the number.
    const int before = seen.load();
    ASSERT_EQ(std::system("wmctrl -s 0"), 0);
    // That nothing happens can't be polled for, so this waits a fixed time.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(seen.load(), before) << "no callback once the observation ended";
}

} // namespace
} // namespace skarvo
