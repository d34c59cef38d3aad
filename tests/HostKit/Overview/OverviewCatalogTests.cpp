// OverviewCatalogTests.cpp
//
// The catalogue's rules on fake desktops: ranks among eligible on-screen windows, the placement
// pass (hidden apps, other desktops, minimised, closed and background tabs), the display of a
// window by largest overlap, and the assembled snapshot.
#include "HostKit/Overview/OverviewCatalog.hpp"

#include <gtest/gtest.h>

#include <map>

namespace skarvo {
namespace {

// Calls the static functions of OverviewCatalog with hand-made window lists and a FakeDesktop in
// place of the system. stackRanks() turns a front-to-back list of ids into ranks, windowFacts()
// takes such ranks and the desktop's lookups and decides placements, left-out tabs and tab titles,
// display() picks a display by overlap, and assemble() returns a snapshot in which all of these
// show. A test fills the fake's containers and passes lookups(), whose lambdas read them at the
// time of the call.
WindowHandle catalogued(std::uint32_t id, std::int32_t pid, PlaneRect frame, std::string title = "Window") {
    return WindowHandle{id, pid, frame, std::move(title), "App", 0};
}

// Windows that share this frame coincide exactly, which is what lets one be taken for a background
// tab of another. The near and off frames below are measured against it.
const PlaneRect kCatalogFrame{100, 100, 800, 600};

// A desktop whose answers the test sets.
struct FakeDesktop {
    // The ids the isDescribed lookup confirms. An unranked window found here is on another
    // desktop; one that is neither ranked nor described counts as vanished.
    std::unordered_set<std::uint32_t> described;
    std::unordered_set<std::int32_t> hiddenApps;
    // An entry with an empty vector is still an answer: the lookup then returns an empty list, not
    // nullopt.
    std::map<std::int32_t, std::vector<AccessibilityWindow>> accessible; // missing: no access
    // The key is AccessibilityWindow::element, which is separate from the window id: below,
    // element 7 stands for window 1.
    std::map<std::uint64_t, std::vector<std::string>> tabs;              // by element
    // Calls per process id, counted before the lookup, so a read that ends in nullopt counts too.
    std::map<std::int32_t, int> accessibilityReads;

    // The lambdas hold `this`, so the FakeDesktop has to stay alive and in place for as long as
    // the returned lookups are used.
    OverviewCatalog::Lookups lookups() {
        OverviewCatalog::Lookups lookups;
        lookups.isDescribed = [this](std::uint32_t id) { return described.contains(id); };
        lookups.isAppHidden = [this](std::int32_t pid) { return hiddenApps.contains(pid); };
        lookups.accessibilityWindows = [this](std::int32_t pid) -> std::optional<std::vector<AccessibilityWindow>> {
            ++accessibilityReads[pid];
            if (const auto found = accessible.find(pid); found != accessible.end())
                return found->second;
            return std::nullopt;
        };
        lookups.tabTitles = [this](const AccessibilityWindow& window) -> std::optional<std::vector<std::string>> {
            if (const auto found = tabs.find(window.element); found != tabs.end())
                return found->second;
            return std::nullopt;
        };
        return lookups;
    }
};

TEST(OverviewCatalog, RanksCountOnlyEligibleOnScreenWindowsWithoutGaps) {
    const std::vector<WindowHandle> eligible = {catalogued(10, 1, kCatalogFrame), catalogued(11, 1, kCatalogFrame), catalogued(12, 2, kCatalogFrame),
                                                catalogued(13, 2, kCatalogFrame)};
    // A menu (99) stands in front; 13 is not on screen.
    const auto ranks = OverviewCatalog::stackRanks(eligible, {99, 12, 98, 10, 11});
    // Front to back the ids are 99, 12, 98, 10, 11. 99 and 98 aren't eligible and use up no rank,
    // so 12, 10 and 11 get 0, 1 and 2. 13 has no entry at all, which is how later steps know it as
    // unranked.
    EXPECT_EQ(ranks, (std::unordered_map<std::uint32_t, std::int64_t>{{12, 0}, {10, 1}, {11, 2}}));
}

TEST(OverviewCatalog, ThePlacementPassDecidesWhereUnrankedWindowsAre) {
    // `windows` and `ranks` are the input and `desktop` prepares the fake; the last three fields
    // are the complete expected result. Whole maps are compared, so an entry too many fails as
    // well. A ranked window has no entry in `placements`.
    struct Case {
        const char* name;
        std::vector<WindowHandle> windows;
        std::unordered_map<std::uint32_t, std::int64_t> ranks;
        std::function<void(FakeDesktop&)> desktop;
        std::unordered_map<std::uint32_t, WindowPlacement> placements;
        std::unordered_set<std::uint32_t> leftOut;
        std::unordered_map<std::uint32_t, std::vector<std::string>> tabTitles;
    };
    // Each of the four values differs by 1.9, together 7.6, so the limit holds for each value on
    // its own and not for their sum.
    const PlaneRect near{101.9, 98.1, 801.9, 598.1}; // within 2 points of kCatalogFrame
    const PlaneRect off{102, 100, 800, 600};          // exactly 2 points apart: no match
    using P = WindowPlacement;
    // Together the cases fix the order of the decisions. A rank wins over a hidden app, and a
    // hidden app wins over being described: window 2 of the first case is both and comes out as
    // appHidden. Only what is left goes to accessibility, which leads to offScreen without access,
    // to minimized, to being left out as a tab, or to closed. Where no accessibility window fits
    // the holder, the tab titles are those of the two windows themselves, holder first.
    const std::vector<Case> cases = {
        {"a ranked window of a hidden app stays on screen; the rest are appHidden",
         {catalogued(1, 5, kCatalogFrame), catalogued(2, 5, kCatalogFrame), catalogued(3, 5, kCatalogFrame)},
         {{1, 0}},
         [](FakeDesktop& d) { d.hiddenApps = {5}; d.described = {2}; },
         {{2, P::appHidden}, {3, P::appHidden}}, {}, {}},
        {"described but unranked is otherDesktop",
         {catalogued(1, 5, kCatalogFrame)}, {}, [](FakeDesktop& d) { d.described = {1}; }, {{1, P::otherDesktop}}, {}, {}},
        {"vanished without accessibility is offScreen",
         {catalogued(1, 5, kCatalogFrame)}, {}, [](FakeDesktop&) {}, {{1, P::offScreen}}, {}, {}},
        {"vanished and minimised",
         {catalogued(1, 5, kCatalogFrame, "Doc")}, {},
         [](FakeDesktop& d) { d.accessible[5] = {AccessibilityWindow{1, "Doc", kCatalogFrame, true}}; },
         {{1, P::minimized}}, {}, {}},
        {"vanished, not minimised, no holder: closed",
         {catalogued(1, 5, kCatalogFrame, "Doc")}, {},
         [](FakeDesktop& d) { d.accessible[5] = {AccessibilityWindow{1, "Doc", kCatalogFrame, false}}; },
         {{1, P::closed}}, {}, {}},
        {"a background tab of a window with a tab group is left out",
         {catalogued(1, 5, kCatalogFrame, "Front"), catalogued(2, 5, near, "Back")}, {{1, 0}},
         [](FakeDesktop& d) {
             // Element 7 has the title and frame of window 1, which makes window 1 the holder. The
             // next line gives that element a tab group, so window 2 is left out and window 1
             // carries both titles.
             d.accessible[5] = {AccessibilityWindow{7, "Front", kCatalogFrame, false}};
             d.tabs[7] = {"Front", "Back"};
         },
         {}, {2}, {{1, {"Front", "Back"}}}},
        {"a holder without a tab group keeps the candidate as closed",
         {catalogued(1, 5, kCatalogFrame, "Front"), catalogued(2, 5, near, "Back")}, {{1, 0}},
         [](FakeDesktop& d) { d.accessible[5] = {AccessibilityWindow{7, "Front", kCatalogFrame, false}}; },
         {{2, P::closed}}, {}, {}},
        {"no accessibility window for the holder: titles from the window server",
         {catalogued(1, 5, kCatalogFrame, "Front"), catalogued(2, 5, near, "Back")}, {{1, 0}},
         [](FakeDesktop& d) { d.accessible[5] = {AccessibilityWindow{7, "Elsewhere", PlaneRect{0, 0, 300, 300}, false}}; },
         {}, {2}, {{1, {"Front", "Back"}}}},
        {"frames exactly 2 points apart do not match",
         {catalogued(1, 5, kCatalogFrame, "Front"), catalogued(2, 5, off, "Back")}, {{1, 0}},
         [](FakeDesktop& d) { d.accessible[5] = {AccessibilityWindow{7, "Front", kCatalogFrame, false}}; },
         {{2, P::closed}}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake for each case, so no hidden app or tab group carries over.
        FakeDesktop desktop;
        c.desktop(desktop);
        const OverviewCatalog::WindowFacts facts = OverviewCatalog::windowFacts(c.windows, c.ranks, desktop.lookups());
        EXPECT_EQ(facts.placements, c.placements);
        EXPECT_EQ(facts.leftOut, c.leftOut);
        EXPECT_EQ(facts.tabTitles, c.tabTitles);
    }
}

TEST(OverviewCatalog, AccessibilityIsAskedOnlyForAppsWithVanishedWindows) {
    FakeDesktop desktop;
    desktop.described = {2};
    desktop.accessible[6] = {};
    const std::vector<WindowHandle> windows = {catalogued(1, 5, kCatalogFrame), catalogued(2, 5, kCatalogFrame), catalogued(3, 6, kCatalogFrame)};
    OverviewCatalog::windowFacts(windows, {{1, 0}}, desktop.lookups());
    // App 5 is never read: its window 1 is ranked and its window 2 is described. Only window 3 of
    // app 6 is neither, which costs one read.
    EXPECT_EQ(desktop.accessibilityReads, (std::map<std::int32_t, int>{{6, 1}}));
}

TEST(OverviewCatalog, AWindowBelongsToTheDisplayShowingMostOfIt) {
    const std::vector<OverviewDisplay> displays = {{1, "left", 0, 0, 1000, 800, true},
                                                   {2, "right", 1000, 0, 1000, 800, false}};
    struct Case { const char* name; PlaneRect frame; std::optional<std::uint32_t> display; };
    // The shared area decides: the frame from x 800 to 1100 has 200 of its 300 points on the left
    // display. A frame from 900 to 1100 has 100 on each, and the tie goes to the display listed
    // first. One that starts at y 800, where the displays end, shares no area and so belongs to
    // none.
    const Case cases[] = {
        {"inside the right", {1200, 100, 300, 300}, 2},
        {"mostly left", {800, 100, 300, 300}, 1},
        {"exactly half on each: the earlier", {900, 100, 200, 300}, 1},
        {"outside every display", {3000, 3000, 300, 300}, std::nullopt},
        {"touching edge only", {1000 - 300, 800, 300, 300}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OverviewCatalog::display(c.frame, displays), c.display);
    }
    EXPECT_EQ(OverviewCatalog::display({0, 0, 100, 100}, {}), std::nullopt);
}

TEST(OverviewCatalog, TheSnapshotListsPlacementsRanksAndDisplaysAndHoldsEveryHandle) {
    FakeDesktop desktop;
    desktop.described = {2};
    desktop.accessible[5] = {AccessibilityWindow{7, "Front", kCatalogFrame, false}, AccessibilityWindow{8, "Small", PlaneRect{10.7, -20.2, 400.9, 300}, true}};
    desktop.tabs[7] = {"Front", "Back"};
    const std::vector<WindowHandle> windows = {catalogued(1, 5, kCatalogFrame, "Front"), catalogued(2, 5, PlaneRect{0, 0, 500, 400}, "Away"),
                                               catalogued(3, 5, kCatalogFrame, "Back"),
                                               catalogued(4, 5, PlaneRect{10.7, -20.2, 400.9, 300}, "Small")};
    // Only window 1 is on screen. Window 2 is described, window 3 coincides with window 1 and is
    // named in the tab group of element 7, and window 4 fits element 8, which is minimised. So
    // three of the four windows are listed.
    const OverviewSnapshot snapshot =
        OverviewCatalog::assemble(windows, {1}, {{9, "screen", 0, 0, 2000, 1000, true}}, desktop.lookups());
    ASSERT_EQ(snapshot.list.windows.size(), 3u);
    const OverviewWindow& front = snapshot.list.windows[0];
    EXPECT_EQ(front.placement, WindowPlacement::onScreen);
    EXPECT_EQ(front.stackOrder, 0);
    EXPECT_EQ(front.displayID, 9u);
    EXPECT_EQ(front.tabTitles, (std::vector<std::string>{"Front", "Back"}));
    EXPECT_EQ(snapshot.list.windows[1].placement, WindowPlacement::otherDesktop);
    // A window without a rank has no stack order, rather than one behind the others.
    EXPECT_FALSE(snapshot.list.windows[1].stackOrder);
    // Index 2 is window 4, because window 3 was left out before it.
    const OverviewWindow& small = snapshot.list.windows[2];
    EXPECT_EQ(small.placement, WindowPlacement::minimized);
    // The negative value tells truncation from rounding down: -20.2 becomes -20, where a floor
    // would give -21.
    EXPECT_EQ((std::vector<std::int64_t>{small.x, small.y, small.width, small.height}),
              (std::vector<std::int64_t>{10, -20, 400, 300}))
        << "truncated toward zero";
    EXPECT_EQ(snapshot.windows.size(), 4u) << "the left-out tab keeps its handle";
    EXPECT_TRUE(snapshot.windows.contains(3));
    EXPECT_EQ(snapshot.list.displays.size(), 1u);
}

} // namespace
} // namespace skarvo
