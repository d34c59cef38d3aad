// SystemWindowCatalogTests.cpp
//
// The window catalogue over a window table: listing, visibility, what lies in front, locating
// captured content and bringing a window to the front, with a clock that only moves when the
// catalogue sleeps.
#include "HostKit/Windows/SystemWindowCatalog.hpp"

#include "HostKit/Fakes/FakeWindowSystem.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

using namespace std::chrono_literals;

constexpr std::int32_t kCatalogApp = 500;
constexpr std::int32_t kOtherApp = 600;

class SteppingClock final : public NanosClock {
public:
    UptimeClock::time_point now() const override { return at; }
    // Time stands still unless the sleep hook moves it, so the time a test measures is exactly the
    // sum of the pauses asked for.
    UptimeClock::time_point at{1s};
};

class SystemWindowCatalogTest : public ::testing::Test {
protected:
    SystemWindowCatalogTest() {
        pacing.clock = clock;
        // The clock moves and the pause is counted before onSleep runs, so a hook that compares
        // sleeps with 3 acts during the third pause.
        pacing.sleep = [this](std::chrono::nanoseconds pause) {
            clock->at += pause;
            ++sleeps;
            // Calling an empty std::function throws, and tests that need no hook leave it empty.
            if (onSleep)
                onSleep();
        };
    }

    // Each call builds a new catalogue over the same table and clock, so nothing a catalogue might
    // remember passes from one case to the next.
    SystemWindowCatalog makeCatalog() { return SystemWindowCatalog(system, pacing); }

    std::shared_ptr<FakeWindowSystem> system = std::make_shared<FakeWindowSystem>();
    std::shared_ptr<SteppingClock> clock = std::make_shared<SteppingClock>();
    SystemWindowCatalog::Pacing pacing;
    int sleeps = 0;
    std::function<void()> onSleep;
};

TEST_F(SystemWindowCatalogTest, ListsEligibleWindowsFrontToBackAndPassesFailuresOn) {
    SystemWindow untitled = FakeWindowSystem::make(2, kCatalogApp, {0, 0, 800, 600}, std::nullopt);
    SystemWindow offScreen = FakeWindowSystem::make(3, kCatalogApp, {0, 0, 800, 600}, "Minimised");
    offScreen.isOnScreen = false;
    SystemWindow dock = FakeWindowSystem::make(4, kCatalogApp, {0, 0, 800, 600}, "Dock");
    dock.layer = 1;
    SystemWindow ownerless = FakeWindowSystem::make(5, std::nullopt, {0, 0, 800, 600}, "Lies about its owner");
    system->table = {FakeWindowSystem::make(1, kCatalogApp, {0, 0, 640.7, 480}, "Front"), untitled, offScreen, dock, ownerless,
                     FakeWindowSystem::make(6, kOtherApp, {0, 0, 300, 200}, "Back")};
    SystemWindowCatalog catalog = makeCatalog();

    // Of the six windows two remain: the untitled one, the off-screen one, the one on layer 1 and
    // the one without an owner drop out.
    const std::vector<WindowInfo> onScreen = catalog.windowInfos(false);
    ASSERT_EQ(onScreen.size(), 2u);
    // The width of 640.7 is cut to 640, not rounded to 641.
    EXPECT_EQ(onScreen[0], (WindowInfo{1, "Front", "App", 640, 480}));
    EXPECT_EQ(onScreen[1].id, 6u);
    // Passing true lets the off-screen window 3 in, at its place in the table between 1 and 6; the
    // other three stay out.
    const std::vector<WindowHandle> all = catalog.shareableContent(true);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].windowID, 3u);
    EXPECT_EQ(all[1].pid, kCatalogApp);

    // The lists report a failure by throwing, so a caller cannot mistake it for an empty desktop.
    // The two questions about a single window do not throw: they answer as for a window that is
    // gone.
    system->failsListing = true;
    EXPECT_THROW(catalog.windowInfos(true), PlatformError);
    EXPECT_THROW(catalog.shareableContent(false), PlatformError);
    EXPECT_EQ(catalog.onScreenState(1), std::nullopt);
    EXPECT_EQ(catalog.activationState(1), ActivationOutcome::windowGone);
}

TEST_F(SystemWindowCatalogTest, OnScreenStateAndBoundsReadTheSingleWindow) {
    SystemWindow minimised = FakeWindowSystem::make(2, kCatalogApp, {5, 6, 300, 200});
    minimised.isOnScreen = false;
    SystemWindow unmeasured = FakeWindowSystem::make(3, kCatalogApp, {});
    unmeasured.bounds.reset();
    system->table = {FakeWindowSystem::make(1, kCatalogApp, {10, 20, 300, 200}), minimised, unmeasured};
    SystemWindowCatalog catalog = makeCatalog();
    EXPECT_EQ(catalog.onScreenState(1), true);
    EXPECT_EQ(catalog.onScreenState(2), false);
    EXPECT_EQ(catalog.onScreenState(9), std::nullopt);
    EXPECT_EQ(catalog.bounds(1), (PlaneRect{10, 20, 300, 200}));
    // Being off screen does not hide the bounds. No value stands both for a window without bounds
    // and for an unknown number, so a caller cannot tell those two apart.
    EXPECT_EQ(catalog.bounds(2), (PlaneRect{5, 6, 300, 200}));
    EXPECT_EQ(catalog.bounds(3), std::nullopt);
    EXPECT_EQ(catalog.bounds(9), std::nullopt);
}

TEST_F(SystemWindowCatalogTest, ActivationStateCountsLargeNormalWindowsInFront) {
    const SystemWindow target = FakeWindowSystem::make(1, kCatalogApp, {0, 0, 800, 600});
    SystemWindow bigDock = FakeWindowSystem::make(20, kOtherApp, {0, 0, 1000, 1000});
    bigDock.layer = 1;
    SystemWindow unmeasured = FakeWindowSystem::make(21, kOtherApp, {});
    unmeasured.bounds.reset();
    // This copy of the target has a window in front of it that would count, and the answer is
    // still notOnScreen: being off screen outweighs being covered.
    SystemWindow minimised = target;
    minimised.isOnScreen = false;
    struct Case {
        const char* name;
        std::vector<SystemWindow> table;
        ActivationOutcome state;
    };
    // The 199 x 400 strip has a larger area than a 200 x 150 window, 79600 against 30000, yet does
    // not count, so the width matters by itself. The window at x 900 lies clear of the target,
    // which ends at 800, and still counts: neither an overlap nor a different owner is needed.
    const Case cases[] = {
        {"alone", {target}, ActivationOutcome::frontmost},
        {"behind a 150 x 100 palette", {FakeWindowSystem::make(10, kOtherApp, {0, 0, 150, 100}), target},
         ActivationOutcome::frontmost},
        {"behind a 199 x 400 strip", {FakeWindowSystem::make(10, kOtherApp, {0, 0, 199, 400}), target},
         ActivationOutcome::frontmost},
        {"behind a 300 x 200 window", {FakeWindowSystem::make(10, kOtherApp, {0, 0, 300, 200}), target},
         ActivationOutcome::onScreen},
        {"behind its own app's 200 x 150 window", {FakeWindowSystem::make(10, kCatalogApp, {900, 0, 200, 150}), target},
         ActivationOutcome::onScreen},
        {"behind a large window of another layer", {bigDock, target}, ActivationOutcome::frontmost},
        {"behind a window without bounds", {unmeasured, target}, ActivationOutcome::frontmost},
        {"in front of a large window", {target, FakeWindowSystem::make(10, kOtherApp, {0, 0, 300, 200})},
         ActivationOutcome::frontmost},
        {"minimised", {FakeWindowSystem::make(10, kOtherApp, {0, 0, 300, 200}), minimised},
         ActivationOutcome::notOnScreen},
        {"gone", {FakeWindowSystem::make(10, kOtherApp, {0, 0, 300, 200})}, ActivationOutcome::windowGone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        system->table = c.table;
        EXPECT_EQ(makeCatalog().activationState(1), c.state);
    }
}

// The content is 28 higher than window 1. If the strip beneath belongs to it, the result is the
// union of both: 300 + 28 = 328, starting at y 100. If not, the content's size is placed with the
// window's bottom edge kept, so it starts at 100 + 300 - 328 = 72.
TEST_F(SystemWindowCatalogTest, LocateMergesNamelessWindowsOfTheSameOwnerOnly) {
    const PlaneRect bounds{100, 100, 400, 300};
    const PlaneRect strip{100, 400, 400, 28};
    const PlaneSize withStrip{400, 328};
    const PlaneRect merged{100, 100, 400, 328};
    const PlaneRect anchored{100, 72, 400, 328};
    struct Case {
        const char* name;
        std::optional<std::int32_t> owner;
        SystemWindow neighbour;
        PlaneRect located;
    };
    // Owner, place and missing name would all allow a merge; being off screen is what prevents it.
    SystemWindow hiddenStrip = FakeWindowSystem::make(2, kCatalogApp, strip, std::nullopt);
    hiddenStrip.isOnScreen = false;
    // Two missing owners count as the same owner, a missing and a known one do not.
    const Case cases[] = {
        {"nameless, same app", kCatalogApp, FakeWindowSystem::make(2, kCatalogApp, strip, std::nullopt), merged},
        {"empty name, same app", kCatalogApp, FakeWindowSystem::make(2, kCatalogApp, strip, ""), merged},
        {"titled, same app", kCatalogApp, FakeWindowSystem::make(2, kCatalogApp, strip, "Status"), anchored},
        {"nameless, another app", kCatalogApp, FakeWindowSystem::make(2, kOtherApp, strip, std::nullopt), anchored},
        {"nameless, both without owner", std::nullopt, FakeWindowSystem::make(2, std::nullopt, strip, std::nullopt),
         merged},
        {"nameless, only the neighbour without owner", kCatalogApp,
         FakeWindowSystem::make(2, std::nullopt, strip, std::nullopt), anchored},
        {"nameless but not on screen", kCatalogApp, hiddenStrip, anchored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        system->table = {FakeWindowSystem::make(1, c.owner, bounds), c.neighbour};
        EXPECT_EQ(makeCatalog().locate(1, withStrip), c.located);
    }

    system->table = {FakeWindowSystem::make(1, kCatalogApp, bounds)};
    system->listings = 0;
    // The content is 1.4 off from 400 x 300 in each direction and counts as the same size. The
    // window's own bounds come back, not the size passed in.
    EXPECT_EQ(makeCatalog().locate(1, {398.6, 301.4}), bounds);
    EXPECT_EQ(system->listings, 0) << "bounds of the content's size need no window list";
    EXPECT_EQ(makeCatalog().locate(9, {400, 300}), std::nullopt);
}

TEST_F(SystemWindowCatalogTest, BringToFrontReturnsAtOnceWhenInFrontOrGone) {
    const WindowHandle handle{1, kCatalogApp, {0, 0, 800, 600}, "Window", "App"};
    system->table = {FakeWindowSystem::make(1, kCatalogApp, handle.frame)};
    EXPECT_EQ(makeCatalog().bringToFront(handle), ActivationOutcome::frontmost);
    // The raise is asked for even though the window is already in front; just the waiting is
    // skipped.
    EXPECT_EQ(system->activated, std::vector<std::uint32_t>{1});
    EXPECT_EQ(sleeps, 0);

    system->table.clear();
    system->activated.clear();
    EXPECT_EQ(makeCatalog().bringToFront(handle), ActivationOutcome::windowGone);
    EXPECT_EQ(sleeps, 0);

    WindowHandle ownerless = handle;
    // Window 1 is in the table again, so windowGone comes from the missing owner in the handle
    // alone.
    ownerless.pid.reset();
    system->table = {FakeWindowSystem::make(1, kCatalogApp, handle.frame)};
    system->activated.clear();
    EXPECT_EQ(makeCatalog().bringToFront(ownerless), ActivationOutcome::windowGone);
    EXPECT_TRUE(system->activated.empty()) << "nothing is touched";
}

TEST_F(SystemWindowCatalogTest, BringToFrontWaitsForTheWindowToComeForward) {
    const WindowHandle handle{1, kCatalogApp, {0, 0, 800, 600}, "Window", "App"};
    SystemWindow window = FakeWindowSystem::make(1, kCatalogApp, handle.frame);
    window.isOnScreen = false; // minimised: the manager restores it a while after the request
    system->table = {FakeWindowSystem::make(2, kOtherApp, {0, 0, 1000, 1000}), window};
    onSleep = [this] {
        // The table changes in the third pause alone; another swap would put the window behind the
        // large one again.
        if (sleeps != 3)
            return;
        std::swap(system->table[0], system->table[1]);
        system->table[0].isOnScreen = true;
    };
    EXPECT_EQ(makeCatalog().bringToFront(handle), ActivationOutcome::frontmost);
    EXPECT_EQ(sleeps, 3);
    EXPECT_EQ(system->activated, std::vector<std::uint32_t>{1}) << "a successful raise is not repeated";
}

TEST_F(SystemWindowCatalogTest, BringToFrontGivesUpAfterTwoSecondsAndRetriesOnlyFailedRaises) {
    const WindowHandle handle{1, kCatalogApp, {0, 0, 800, 600}, "Window", "App"};
    system->table = {FakeWindowSystem::make(2, kOtherApp, {0, 0, 1000, 1000}), FakeWindowSystem::make(1, kCatalogApp, handle.frame)};
    const UptimeClock::time_point started = clock->at;
    EXPECT_EQ(makeCatalog().bringToFront(handle), ActivationOutcome::onScreen);
    EXPECT_EQ(clock->at - started, 2s);
    // Twenty pauses in 2 s make 100 ms each. The window stays covered throughout, yet the raise
    // that succeeded is asked for once.
    EXPECT_EQ(sleeps, 20);
    EXPECT_EQ(system->activated.size(), 1u);

    // Without a window manager nothing is found to raise: the window itself is asked to come
    // forward, and the raise is tried again at every check that finds it covered.
    system->trusted = false;
    system->activated.clear();
    // Back to zero, so that the hook's 5 counts the pauses of this second call and not the 20
    // before it.
    sleeps = 0;
    // Trust returns during the fifth pause, so the raises tried before that fail and leave no
    // entry in activated. The next one finds the window, and after it none follows, though the
    // window stays covered to the end.
    onSleep = [this] {
        if (sleeps == 5)
            system->trusted = true;
    };
    EXPECT_EQ(makeCatalog().bringToFront(handle), ActivationOutcome::onScreen);
    EXPECT_EQ(system->activated.size(), 2u) << "the direct request and the first raise that found the window";
}

} // namespace
} // namespace skarvo
