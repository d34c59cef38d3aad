// WindowSystemTests.cpp
//
// The window catalogue and tab groups over the X11 window system, against the test desktop
// (Xvfb with openbox) and windows of the tests' own X client. openbox manages a window a moment
// after it is mapped, so every check waits for the state it expects instead of reading once.
#include "HostKit/X11/WindowSystem.hpp"

#include "Support/PlatformTestSupport.hpp"
#include "HostKit/X11/TestWindows.hpp"
#include "HostKit/Windows/AccessibilityWindow.hpp"
#include "HostKit/Windows/OverviewEntry.hpp"
#include "HostKit/Windows/SystemTabGroups.hpp"
#include "HostKit/Windows/SystemWindowCatalog.hpp"

#include <algorithm>
#include <set>

namespace skarvo {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// These tests run one X11WindowSystem against a real display, reading it directly and through the
// window catalogue and tab groups built on it. A test opens windows with open(), changes them
// through the driver's separate X connection, then polls until the system reports the new state,
// because the manager and server act on such requests a moment later. SetUp records the windows
// the desktop already has, and TearDown compares against that record once the driver's connection
// is closed. Windows of the test client belong to another process, while those the driver opens
// belong to the test process.
class X11WindowSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        driver = test::DesktopDriver::open();
        SKARVO_REQUIRE_SERVICE(driver.has_value(), "an X display (DISPLAY) with an EWMH window manager");
        // Taken before the test opens any window, so TearDown can tell the desktop's own windows
        // from leftovers.
        before = windowIDs();
    }
    // The test's windows are gone before the next test of the program lists: the server ends a
    // closed client's windows a moment later, and the next test would find them among its own.
    void TearDown() override {
        // GoogleTest calls TearDown even when SetUp failed or skipped. Without a driver there may
        // be no recorded baseline to compare with.
        if (!driver)
            return;
        // Closing the connection makes the server destroy the windows the driver opened, so this
        // has to come before the wait. The client windows were locals of the test body and have
        // already been let go.
        driver.reset();
        EXPECT_TRUE(eventually([&] {
            const std::set<std::uint32_t> now = windowIDs();
            // Holds when every window listed now was there at the start, so a desktop window that
            // has since vanished does no harm. With {1, 2} before, {2} passes at once, while {1,
            // 2, 7} is polled until 7 goes or five seconds pass. std::includes needs sorted
            // ranges, which std::set gives.
            return std::includes(before.begin(), before.end(), now.begin(), now.end());
        })) << "a window of the test outlived it";
    }
    // Asks the system and not the catalogue, which leaves out small, untitled and own windows; a
    // leftover of those kinds must be noticed too.
    std::set<std::uint32_t> windowIDs() {
        std::set<std::uint32_t> ids;
        for (const SystemWindow& window : system->windows(WindowSystem::Scope::all))
            ids.insert(window.id);
        return ids;
    }

    // The client's windows, once the window manager lists every one of `awaited`.
    std::optional<test::TestWindows> open(const std::vector<std::string>& windows,
                                          const std::vector<std::string>& awaited) {
        std::optional<test::TestWindows> opened = test::TestWindows::open(windows);
        if (!opened)
            return std::nullopt;
        // The client being ready does not mean the manager lists its windows yet, so each name
        // gets its own wait of up to five seconds. A name in `awaited` must also be described in
        // `windows`, since looking up an unknown one throws.
        for (const std::string& name : awaited)
            if (!eventually([&] { return system->window((*opened)[name]).has_value(); }))
                return std::nullopt;
        return opened;
    }

    // The ids the catalogue offers after its filtering, to compare as a whole set whatever the
    // stacking order.
    std::set<std::uint32_t> listed(bool includingOffScreen) {
        std::set<std::uint32_t> ids;
        for (const WindowHandle& window : catalog.shareableContent(includingOffScreen))
            ids.insert(window.windowID);
        return ids;
    }

    // Searches off-screen windows too, so a minimised window or one on another desktop can be
    // found. None also when the catalogue filters the window out.
    std::optional<WindowHandle> handle(std::uint32_t windowID) {
        for (const WindowHandle& window : catalog.shareableContent(true))
            if (window.windowID == windowID)
                return window;
        return std::nullopt;
    }

    // A connection of its own, apart from the one `system` uses, so its changes reach the system
    // only by way of the server.
    std::optional<test::DesktopDriver> driver;
    std::set<std::uint32_t> before; // the windows of the desktop itself, listed at the start
    // Declared before the catalogue and tab groups because members are initialised in this order
    // and both are built from it. GoogleTest makes a new fixture object for each test, so nothing
    // remembered here passes from one test to the next.
    std::shared_ptr<X11WindowSystem> system = std::make_shared<X11WindowSystem>();
    SystemWindowCatalog catalog{system};
    SystemTabGroups tabGroups{system};
};

TEST_F(X11WindowSystemTest, OnlyTitledNormalWindowsOfOtherProcessesOfAtLeast200By150AreListed) {
    // Most windows break a single rule, so a wrong answer points at that rule: 199x150 fails by
    // width alone, 200x149 by height alone. All are awaited through the system, including those
    // the catalogue must drop; otherwise a window that was merely late would pass as filtered out.
    const std::optional<test::TestWindows> windows = open(
        {"name=fits|size=200x150|title=Exactly big enough", "name=narrow|size=199x150|title=One pixel too narrow",
         "name=low|size=200x149|title=One pixel too low", "name=untitled|size=300x200",
         "name=emptyTitle|size=300x200|title=", "name=dock|size=300x200|title=A dock|type=dock",
         "name=dialog|size=300x200|title=A dialog|type=dialog",
         "name=liar|size=300x200|title=Claims another process|pid=1"},
        {"fits", "narrow", "low", "untitled", "emptyTitle", "dock", "dialog", "liar"});
    ASSERT_TRUE(windows) << "the test windows did not come up";
    const std::uint32_t own = static_cast<std::uint32_t>(driver->openOwnWindow("The host's own window", 300, 200));
    // The host's own window needs the same wait, or its absence from the list would prove nothing.
    ASSERT_TRUE(eventually([&] { return system->window(own).has_value(); }));

    // One listing serves all the cases below, so they are judged on the same moment.
    const std::set<std::uint32_t> ids = listed(true);
    struct Case {
        const char* name;
        std::uint32_t id;
        bool isListed;
    };
    const Case cases[] = {
        {"200 x 150 with a title", (*windows)["fits"], true},
        {"a dialog", (*windows)["dialog"], true},
        {"one pixel too narrow", (*windows)["narrow"], false},
        {"one pixel too low", (*windows)["low"], false},
        {"without a title", (*windows)["untitled"], false},
        {"with an empty title", (*windows)["emptyTitle"], false},
        {"a dock", (*windows)["dock"], false},
        {"one whose _NET_WM_PID lies", (*windows)["liar"], false},
        {"the host's own", own, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids.count(c.id) == 1, c.isListed);
    }

    const std::vector<WindowInfo> infos = catalog.windowInfos(true);
    const auto fits = std::find_if(infos.begin(), infos.end(),
                                   [&](const WindowInfo& info) { return info.id == (*windows)["fits"]; });
    // Ends the test here if the window is missing, since the lines below read through the
    // iterator.
    ASSERT_NE(fits, infos.end());
    EXPECT_EQ(fits->title, "Exactly big enough");
    EXPECT_EQ(fits->appName, "SkarvoTestWindows");
    // The size the client asked for, exactly at the limit.
    EXPECT_EQ(fits->width, 200);
    EXPECT_EQ(fits->height, 150);

    // The owner is the process the server names; a window that contradicts it has none.
    EXPECT_EQ(system->window((*windows)["fits"])->ownerPID, windows->pid());
    EXPECT_EQ(system->window(own)->ownerPID, ::getpid());
    // It claims process 1 but belongs to the test client. The answer is neither of the two but no
    // owner at all, which goes with its absence from the list above.
    EXPECT_EQ(system->window((*windows)["liar"])->ownerPID, std::nullopt);
    // A listing asks the server for the owners of all its windows at once, and each window
    // still gets its own client's process.
    const std::vector<SystemWindow> all = system->windows(WindowSystem::Scope::all);
    const std::pair<std::uint32_t, std::optional<std::int32_t>> owners[] = {
        {(*windows)["fits"], windows->pid()},
        {(*windows)["dialog"], windows->pid()},
        {own, ::getpid()},
        {(*windows)["liar"], std::nullopt},
    };
    for (const auto& [id, owner] : owners) {
        // The id is copied by an explicit initialiser because a structured binding cannot be
        // captured by name before C++20.
        const auto found = std::find_if(all.begin(), all.end(), [id = id](const SystemWindow& window) { return window.id == id; });
        ASSERT_NE(found, all.end()) << "window " << id << " is missing from the listing";
        EXPECT_EQ(found->ownerPID, owner) << "window " << id;
    }
    EXPECT_TRUE(system->isTrusted());
}

TEST_F(X11WindowSystemTest, VisibilityFollowsMinimisingDesktopsAndClosing) {
    const std::optional<test::TestWindows> windows =
        open({"name=shown|title=Shown", "name=minimised|title=Minimised", "name=elsewhere|title=On desktop two|desktop=1",
              "name=closed|title=Closed"},
             {"shown", "minimised", "elsewhere", "closed"});
    ASSERT_TRUE(windows) << "the test windows did not come up";
    const std::uint32_t shown = (*windows)["shown"];
    const std::uint32_t minimised = (*windows)["minimised"];
    const std::uint32_t elsewhere = (*windows)["elsewhere"];
    const std::uint32_t closed = (*windows)["closed"];
    // The window must be seen on screen first; otherwise the wait for "off screen" below could be
    // met by a window that had not been shown yet.
    ASSERT_TRUE(eventually([&] { return catalog.onScreenState(minimised) == true; }));
    // Read while the window is still shown, since the tab group check further down looks the
    // minimised window up by the frame it had.
    const std::optional<PlaneRect> minimisedFrame = catalog.bounds(minimised);
    driver->minimise(minimised);
    driver->close(closed);

    // The state has three values: true, false and none for a window that is gone. Comparing with
    // false does not match none, so a window that vanished would not pass as minimised.
    EXPECT_TRUE(eventually([&] { return catalog.onScreenState(minimised) == false; }));
    EXPECT_TRUE(eventually([&] { return catalog.onScreenState(closed) == std::nullopt; }));
    EXPECT_EQ(catalog.onScreenState(shown), true);
    // Desktops count from 0, so desktop=1 is the second one while the first is shown.
    EXPECT_EQ(catalog.onScreenState(elsewhere), false);
    EXPECT_EQ(catalog.bounds(closed), std::nullopt);
    // The server answers BadWindow, which Xlib's default handler would end the process over.
    EXPECT_FALSE(system->activate(closed));

    // Off-screen windows appear only when asked for, and the closed one appears in neither
    // listing.
    EXPECT_EQ(listed(false), std::set<std::uint32_t>({shown}));
    EXPECT_EQ(listed(true), std::set<std::uint32_t>({shown, minimised, elsewhere}));

    ASSERT_TRUE(minimisedFrame);
    EXPECT_TRUE(tabGroups.isMinimized(windows->pid(), "Minimised", *minimisedFrame));
    EXPECT_FALSE(tabGroups.isMinimized(windows->pid(), "Shown", *catalog.bounds(shown)));
    const auto accessible = AccessibilityWindow::windows(*system, windows->pid());
    ASSERT_TRUE(accessible);
    // The shown, the minimised and the one on the other desktop; the closed one no longer counts.
    EXPECT_EQ(accessible->size(), 3u);
}

// Both windows sit on the second desktop and only one is minimised, so the two reasons for being
// off screen can be told apart side by side.
TEST_F(X11WindowSystemTest, AWindowOnAnotherDesktopIsNotMinimisedAndIsShownOnItsDesktop) {
    // The manager keeps windows of other desktops in IconicState, as it does minimised ones.
    const std::optional<test::TestWindows> windows =
        open({"name=elsewhere|title=On desktop two|desktop=1", "name=hidden|title=Minimised on two|desktop=1"},
             {"elsewhere", "hidden"});
    ASSERT_TRUE(windows) << "the test windows did not come up";
    const std::uint32_t elsewhere = (*windows)["elsewhere"];
    const std::uint32_t hidden = (*windows)["hidden"];
    // Minimised while its desktop is not the current one, so it was off screen before this and
    // only isMinimized can show the change.
    driver->minimise(hidden);
    EXPECT_TRUE(eventually([&] {
        const std::optional<SystemWindow> window = system->window(hidden);
        return window && window->isMinimized;
    }));
    const std::optional<SystemWindow> other = system->window(elsewhere);
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->isOnScreen);
    EXPECT_FALSE(other->isMinimized) << "on another desktop, not minimised";
    EXPECT_EQ(placementOf(*other), WindowPlacement::otherDesktop);
    EXPECT_EQ(placementOf(*system->window(hidden)), WindowPlacement::minimized);

    const std::optional<WindowHandle> window = handle(elsewhere);
    ASSERT_TRUE(window);
    EXPECT_EQ(catalog.bringToFront(*window), ActivationOutcome::frontmost);
    // Desktop 1 is the second, where the window was opened; the window was not moved to the
    // current desktop instead.
    EXPECT_EQ(driver->currentDesktop(), 1u) << "the desktop was switched to the window's";
    // The current desktop is state of the server and outlives the fixture, and TearDown only
    // compares windows. Left at 1, later tests would start on the second desktop.
    driver->showDesktop(0);
    EXPECT_TRUE(eventually([&] { return driver->currentDesktop() == 0u; }));
}

TEST_F(X11WindowSystemTest, ActivationStateCountsOnlyLargeNormalWindowsInFront) {
    // The palette is asked for at 150,150 with 150x100, inside the target's area from 100,100 to
    // 400,300, so it really overlaps. It is below the 200x150 minimum and must not count as
    // covering.
    const std::optional<test::TestWindows> windows =
        open({"name=target|size=300x200|title=Target|at=100,100", "name=palette|size=150x100|title=Palette|at=150,150"},
             {"target", "palette"});
    ASSERT_TRUE(windows) << "the test windows did not come up";
    const std::uint32_t target = (*windows)["target"];
    EXPECT_TRUE(eventually([&] { return catalog.activationState((*windows)["palette"]) == ActivationOutcome::frontmost; }));
    EXPECT_EQ(catalog.activationState(target), ActivationOutcome::frontmost) << "a palette in front hides nothing";

    // This one has a title and 300x200, so it is large enough to count, and the target drops from
    // frontmost to merely on screen.
    const std::optional<test::TestWindows> cover = open({"name=cover|size=300x200|title=Cover"}, {"cover"});
    ASSERT_TRUE(cover);
    EXPECT_TRUE(eventually([&] { return catalog.activationState(target) == ActivationOutcome::onScreen; }));

    // The last two answers differ: a minimised window still exists but is not on screen, a
    // destroyed one is gone.
    driver->minimise(target);
    EXPECT_TRUE(eventually([&] { return catalog.activationState(target) == ActivationOutcome::notOnScreen; }));
    driver->close(target);
    EXPECT_TRUE(eventually([&] { return catalog.activationState(target) == ActivationOutcome::windowGone; }));
}

TEST_F(X11WindowSystemTest, BringToFrontRaisesACoveredOrMinimisedWindowAndGivesUpOnOneKeptCovered) {
    const std::optional<test::TestWindows> windows = open({"name=covered|title=Covered"}, {"covered"});
    ASSERT_TRUE(windows) << "the test windows did not come up";
    const std::uint32_t covered = (*windows)["covered"];
    const std::optional<test::TestWindows> cover = open({"name=cover|size=600x400|title=Cover"}, {"cover"});
    ASSERT_TRUE(cover);
    // Waits until the cover is really in front; otherwise bringing the window forward could
    // succeed without having done anything.
    ASSERT_TRUE(eventually([&] { return catalog.activationState(covered) == ActivationOutcome::onScreen; }));
    // This one handle is used for the rest of the test, through minimising, covering and closing,
    // so each call has to look at the window's present state.
    const std::optional<WindowHandle> window = handle(covered);
    ASSERT_TRUE(window);

    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(catalog.bringToFront(*window), ActivationOutcome::frontmost);
    // Success must return as soon as the window is in front and not sit out the roughly two
    // seconds that giving up takes, measured below.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);

    driver->minimise(covered);
    ASSERT_TRUE(eventually([&] { return catalog.activationState(covered) == ActivationOutcome::notOnScreen; }));
    EXPECT_EQ(catalog.bringToFront(*window), ActivationOutcome::frontmost);
    EXPECT_EQ(catalog.onScreenState(covered), true) << "restored";

    // A window the manager keeps above all normal ones cannot be passed.
    const std::optional<test::TestWindows> lid = open({"name=lid|size=800x600|title=Always on top|above"}, {"lid"});
    ASSERT_TRUE(lid);
    ASSERT_TRUE(eventually([&] { return catalog.activationState(covered) == ActivationOutcome::onScreen; }));
    started = std::chrono::steady_clock::now();
    // Giving up reports the state reached: visible but still covered.
    EXPECT_EQ(catalog.bringToFront(*window), ActivationOutcome::onScreen);
    const auto waited = std::chrono::steady_clock::now() - started;
    // The attempt has to last about two seconds before it gives up. The lower bound leaves 100 ms
    // of slack, the upper one a second for a busy machine.
    EXPECT_GE(waited, 1900ms);
    EXPECT_LT(waited, 3s);

    driver->close(covered);
    ASSERT_TRUE(eventually([&] { return catalog.activationState(covered) == ActivationOutcome::windowGone; }));
    // The handle still names the closed window, and the answer says so instead of reporting a
    // failed raise.
    EXPECT_EQ(catalog.bringToFront(*window), ActivationOutcome::windowGone);
}

TEST_F(X11WindowSystemTest, LocateMergesOnlyNamelessWindowsOfTheSameProcessAtTheEdge) {
    // Undecorated, so that client areas can touch.
    const std::optional<test::TestWindows> windows =
        open({"name=main|size=400x300|title=Main|at=100,100|bare", "name=strip|size=400x28|at=100,400|bare",
              "name=other|size=400x300|title=Other|at=700,100|bare",
              "name=namedStrip|size=400x28|title=Named strip|at=700,400|bare"},
             {"main", "strip", "other", "namedStrip"});
    ASSERT_TRUE(windows) << "the test windows did not come up";
    const std::uint32_t main = (*windows)["main"];
    const std::uint32_t other = (*windows)["other"];
    // The expected rectangles below are worked out from these exact positions, so each window must
    // have reached its place before the first locate.
    ASSERT_TRUE(eventually([&] { return catalog.bounds(main) == PlaneRect{100, 100, 400, 300}; }))
        << "the window manager did not place the window where asked";
    ASSERT_TRUE(eventually([&] { return catalog.bounds((*windows)["strip"]) == PlaneRect{100, 400, 400, 28}; }));
    ASSERT_TRUE(eventually([&] { return catalog.bounds(other) == PlaneRect{700, 100, 400, 300}; }));
    ASSERT_TRUE(eventually([&] { return catalog.bounds((*windows)["namedStrip"]) == PlaneRect{700, 400, 400, 28}; }));

    // The size asked for is off by 1.4 in each direction, which still counts as the window's own
    // size, and its exact bounds come back.
    EXPECT_EQ(catalog.locate(main, {401.4, 298.6}), (PlaneRect{100, 100, 400, 300}));
    // 300 + 28 = 328, so window and strip together explain the height, and the top stays at 100.
    EXPECT_EQ(catalog.locate(main, {400, 328}), (PlaneRect{100, 100, 400, 328})) << "the strip belongs to it";
    // With no strip to merge, the asked height is kept and the bottom edge held: 100 + 300 - 328 =
    // 72.
    EXPECT_EQ(catalog.locate(other, {400, 328}), (PlaneRect{700, 72, 400, 328})) << "a titled strip never does";
    // A smaller size is placed by the same bottom edge: 400 - 250 = 150.
    EXPECT_EQ(catalog.locate(main, {400, 250}), (PlaneRect{100, 150, 400, 250}));
    driver->close(main);
    EXPECT_TRUE(eventually([&] { return !catalog.locate(main, {400, 300}); }));
}

TEST_F(X11WindowSystemTest, TabGroupsListTheProcessWindowsAndFindTheOneWindowAtTheSameFrame) {
    const std::optional<test::TestWindows> windows =
        open({"name=first|size=400x300|title=First|at=300,300|bare", "name=second|size=400x300|title=Second|at=300,300|bare",
              "name=apart|size=400x300|title=Apart|at=900,300|bare"},
             {"first", "second", "apart"});
    ASSERT_TRUE(windows) << "the test windows did not come up";
    const std::uint32_t first = (*windows)["first"];
    const std::uint32_t second = (*windows)["second"];
    const PlaneRect frame{300, 300, 400, 300};
    // First and second must lie at exactly the same frame before siblings are asked for. The third
    // window has their size but starts at x 900, so a match by size alone would show.
    ASSERT_TRUE(eventually([&] { return catalog.bounds(first) == frame && catalog.bounds(second) == frame; }));

    std::set<std::uint32_t> ids;
    for (const TabGroups::Listed& window : tabGroups.windows(windows->pid()))
        ids.insert(window.id);
    EXPECT_EQ(ids, std::set<std::uint32_t>({first, second, (*windows)["apart"]}));
    // The test process opened no window here, so a list that ignored the process would show up.
    EXPECT_TRUE(tabGroups.windows(::getpid()).empty());

    // The window asked about is not its own sibling, which leaves the second as the single match,
    // found by its frame.
    EXPECT_EQ(tabGroups.siblings(windows->pid(), first, false, frame), std::make_pair(second, TabIdentification::frame));
    EXPECT_EQ(tabGroups.tabCount(windows->pid(), "First", frame), 0) << "X11 windows have no tabs";

    const std::optional<test::TestWindows> third =
        open({"name=third|size=400x300|title=Third|at=300,300|bare"}, {"third"});
    ASSERT_TRUE(third);
    // Another process's window at the frame is no candidate; the window left behind is gone.
    EXPECT_EQ(tabGroups.siblings(windows->pid(), first, false, frame), std::make_pair(second, TabIdentification::frame));
    // The id passed below then names a window that no longer exists, and the one still at the
    // frame must be found all the same.
    driver->close(first);
    ASSERT_TRUE(eventually([&] { return !system->window(first); }));
    EXPECT_EQ(tabGroups.siblings(windows->pid(), first, false, frame), std::make_pair(second, TabIdentification::frame));
}

} // namespace
} // namespace skarvo
