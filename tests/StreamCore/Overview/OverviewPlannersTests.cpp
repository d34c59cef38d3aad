// OverviewPlannersTests.cpp
//
// The phone's half of the overview: apps, sections, the switcher's order, the thumbnail and icon
// request planners and the bounded cache of what arrived.
#include "StreamCore/Overview/IconPlanner.hpp"
#include "StreamCore/Overview/OverviewList.hpp"
#include "StreamCore/Overview/RecentCache.hpp"
#include "StreamCore/Overview/ThumbnailPlanner.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

namespace skarvo {
namespace {

// Members not given here keep the defaults of OverviewWindow. With the default empty bundle id a
// window is identified by its app name, which the grouping and filter tests rely on.
OverviewWindow shownWindow(std::uint32_t id, std::string appName, std::string title, WindowPlacement placement,
                      std::optional<std::int64_t> stackOrder = std::nullopt, std::string bundleID = {}) {
    OverviewWindow w;
    w.id = id;
    w.appName = std::move(appName);
    w.title = std::move(title);
    w.bundleID = std::move(bundleID);
    w.placement = placement;
    w.stackOrder = stackOrder;
    return w;
}

std::vector<std::uint32_t> windowIDsOf(const std::vector<OverviewWindow>& windows) {
    std::vector<std::uint32_t> result;
    for (const OverviewWindow& w : windows)
        result.push_back(w.id);
    return result;
}

std::vector<std::string> appIDsOf(const std::vector<OverviewApp>& apps) {
    std::vector<std::string> result;
    for (const OverviewApp& app : apps)
        result.push_back(app.id);
    return result;
}

// The app id is the bundle id, or the app name when that is empty. A window without tab titles
// counts as one tab, not zero.
TEST(OverviewWindowViews, AppIDTabCountAndSearch) {
    OverviewWindow plain = shownWindow(1, "Mail", "Inbox", WindowPlacement::onScreen);
    EXPECT_EQ(plain.appID(), "Mail");
    EXPECT_EQ(plain.tabCount(), 1);
    plain.bundleID = "org.example.mail";
    EXPECT_EQ(plain.appID(), "org.example.mail");
    plain.tabTitles = {"One", "Two", "Café"};
    EXPECT_EQ(plain.tabCount(), 3);
    struct Case { const char* query; bool matches; };
    // A query is split into words and all of them have to be found, though not in the same text:
    // "two INBOX" joins a tab title with the window title. Case and accents are ignored, so "cafe"
    // finds "Café". One missing word is enough to fail, as in "mail outbox", while a query without
    // words matches.
    for (const Case& c : {Case{"", true}, Case{"inbox mail", true}, Case{"cafe", true}, Case{"two INBOX", true},
                          Case{"outbox", false}, Case{"mail outbox", false}}) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(plain.matches(c.query), c.matches);
    }
}

TEST(OverviewListViews, AppsGroupByAppIDAndSortOnScreenFirstThenByName) {
    OverviewList list;
    list.windows = {
        shownWindow(1, "Notes", "a", WindowPlacement::otherDesktop),
        shownWindow(2, "mail", "b", WindowPlacement::minimized),
        shownWindow(3, "Editor", "c", WindowPlacement::onScreen, 2, "org.example.editor"),
        shownWindow(4, "Terminal", "d", WindowPlacement::onScreen, 0),
        shownWindow(5, "Terminal", "e", WindowPlacement::otherDesktop),
        shownWindow(6, "Editor", "f", WindowPlacement::onScreen, 1, "org.example.editor"),
        shownWindow(7, "Same", "g", WindowPlacement::offScreen, std::nullopt, "b.same"),
        shownWindow(8, "Same", "h", WindowPlacement::offScreen, std::nullopt, "a.same"),
    };
    const std::vector<OverviewApp> apps = list.apps();
    // Apps with a window on screen come first, by their frontmost one: Terminal has 0 and the
    // editor the lower of 2 and 1. The rest go by name without regard to case, so "mail" precedes
    // "Notes". The two apps called "Same" stay separate, as their bundle ids differ, and those ids
    // break the tie.
    EXPECT_EQ(appIDsOf(apps), (std::vector<std::string>{"Terminal", "org.example.editor", "mail", "Notes", "a.same", "b.same"}));
    // The count of 2 includes Terminal's window on another desktop, although only the one on
    // screen decides its place.
    EXPECT_EQ(apps[0], (OverviewApp{"Terminal", "Terminal", "", 2}));
    EXPECT_EQ(apps[1].windowCount, 2);
}

TEST(OverviewListViews, SectionsFilterAndOrder) {
    OverviewList list;
    list.windows = {
        shownWindow(9, "Notes", "Shopping", WindowPlacement::minimized),
        shownWindow(10, "Notes", "shopping", WindowPlacement::otherDesktop),
        shownWindow(3, "Mail", "Inbox", WindowPlacement::onScreen, 1),
        shownWindow(4, "Editor", "main.cpp", WindowPlacement::onScreen, 0),
        shownWindow(5, "Old", "Gone", WindowPlacement::closed),
        shownWindow(6, "Editor", "notes.txt", WindowPlacement::appHidden),
        shownWindow(7, "Editor", "No rank", WindowPlacement::onScreen),
    };
    const std::vector<OverviewSection> all = list.sections({});
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].kind, OverviewSection::Kind::currentDesktop);
    // The current desktop goes by stack order, 0 before 1, and the window without one comes last
    // even though its id lies between others.
    EXPECT_EQ(windowIDsOf(all[0].windows), (std::vector<std::uint32_t>{4, 3, 7}));
    EXPECT_EQ(all[1].kind, OverviewSection::Kind::elsewhere);
    // Editor before Notes; the two Notes titles differ only in case: "10" sorts before "9".
    EXPECT_EQ(windowIDsOf(all[1].windows), (std::vector<std::uint32_t>{6, 10, 9}));
    EXPECT_EQ(all[2].kind, OverviewSection::Kind::closed);
    EXPECT_EQ(windowIDsOf(all[2].windows), (std::vector<std::uint32_t>{5}));

    // The filter's second member is compared with the app id, here the app name because the bundle
    // ids are empty. The editor has no closed window, and a section with nothing in it is left
    // out, so two remain.
    const std::vector<OverviewSection> editor = list.sections(OverviewFilter{"", std::string("Editor")});
    ASSERT_EQ(editor.size(), 2u);
    EXPECT_EQ(windowIDsOf(editor[0].windows), (std::vector<std::uint32_t>{4, 7}));
    EXPECT_EQ(windowIDsOf(editor[1].windows), (std::vector<std::uint32_t>{6}));
    EXPECT_TRUE(list.sections(OverviewFilter{"nothing matches this", std::nullopt}).empty());
    const std::vector<OverviewSection> shopping = list.sections(OverviewFilter{"SHOP", std::nullopt});
    ASSERT_EQ(shopping.size(), 1u);
    EXPECT_EQ(windowIDsOf(shopping[0].windows), (std::vector<std::uint32_t>{10, 9}));
}

TEST(OverviewListViews, SwitcherPutsTheCurrentWindowFirstOnce) {
    OverviewList list;
    list.windows = {
        shownWindow(1, "A", "one", WindowPlacement::onScreen, 1),
        shownWindow(2, "A", "two", WindowPlacement::onScreen, 0),
        shownWindow(3, "B", "three", WindowPlacement::minimized),
        shownWindow(4, "C", "gone", WindowPlacement::closed),
    };
    // Without a current window the order is on screen by stack order, then the others. The closed
    // window 4 is not offered.
    EXPECT_EQ(windowIDsOf(list.switcherWindows(std::nullopt)), (std::vector<std::uint32_t>{2, 1, 3}));
    // Window 3 moves to the front and is not repeated in its old place. The lookup goes by id, so
    // a copy with an outdated title or placement still finds it.
    EXPECT_EQ(windowIDsOf(list.switcherWindows(shownWindow(3, "B", "stale copy", WindowPlacement::onScreen))),
              (std::vector<std::uint32_t>{3, 2, 1}));
    EXPECT_EQ(list.switcherWindows(shownWindow(3, "B", "stale copy", WindowPlacement::onScreen)).front().title, "three")
        << "the list's own entry stands in for the given one";
    // The current window is kept in front even if it is closed, or, as with 99 below, not in the
    // list at all. In that last case the given copy is what gets shown.
    EXPECT_EQ(windowIDsOf(list.switcherWindows(shownWindow(4, "C", "gone", WindowPlacement::closed))),
              (std::vector<std::uint32_t>{4, 2, 1, 3}));
    EXPECT_EQ(windowIDsOf(list.switcherWindows(shownWindow(99, "D", "missing", WindowPlacement::onScreen))),
              (std::vector<std::uint32_t>{99, 2, 1, 3}));
}

TEST(ThumbnailPlanner, AsksForTheVisibleWindowsInDisplayOrderOnlyWhenThatChanges) {
    ThumbnailPlanner planner;
    // The planner compares with what it last asked for. Before a first request that counts as
    // empty, so an empty view is not worth a message.
    EXPECT_FALSE(planner.request({}, {1, 2, 3}, 480)) << "nothing visible, nothing asked yet";
    std::vector<std::uint32_t> order(70);
    std::iota(order.begin(), order.end(), 1u);
    // These are ids 6 to 65. The set has no order of its own, so the request has to take its order
    // from the second argument.
    std::unordered_set<std::uint32_t> visible(order.begin() + 5, order.begin() + 65); // 60 windows
    const std::optional<ThumbnailRequest> first = planner.request(visible, order, 480);
    ASSERT_TRUE(first);
    // A request holds at most 48 windows, taken from the front of the display order: 6 to 53,
    // leaving 54 to 65 out.
    EXPECT_EQ(first->windowIDs.size(), 48u);
    EXPECT_EQ(first->windowIDs.front(), 6u);
    EXPECT_EQ(first->windowIDs.back(), 53u);
    EXPECT_FALSE(planner.request(visible, order, 480)) << "the same request again";
    EXPECT_TRUE(planner.request(visible, order, 320)) << "a new size";
    // After a request that named windows, an empty one has to go out once so that the other side
    // can stop. Repeating it right after gives nothing.
    const std::optional<ThumbnailRequest> emptied = planner.request({}, order, 320);
    ASSERT_TRUE(emptied) << "an empty view is sent once";
    EXPECT_TRUE(emptied->windowIDs.empty());
    EXPECT_FALSE(planner.request({}, order, 320));
    // Forgets the last request, so the planner behaves like a new one: an empty view is silent
    // again and the next visible window is asked for.
    planner.reset();
    EXPECT_FALSE(planner.request({}, order, 320));
    EXPECT_TRUE(planner.request({3}, order, 320));
}

TEST(IconPlanner, BatchesFreshIdentifiersOnceUntilReset) {
    IconPlanner planner;
    std::vector<std::string> bundleIDs;
    for (int index = 0; index < 130; ++index)
        bundleIDs.push_back("app." + std::to_string(index));
    bundleIDs.push_back("app.3"); // repeated
    bundleIDs.push_back("");      // empty
    bundleIDs.push_back("cached");
    // Of 133 entries the repeated "app.3", the empty one and the cached one drop out. The
    // remaining 130 are split into batches of at most 64: 64, 64 and 2, in the order given.
    const auto batches = planner.requests(bundleIDs, {"cached"});
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].size(), 64u);
    EXPECT_EQ(batches[1].size(), 64u);
    EXPECT_EQ(batches[2], (std::vector<std::string>{"app.128", "app.129"}));
    // Identifiers count as asked for once they have been handed out, whether or not an icon ever
    // arrived, so the same list yields no batches until reset.
    EXPECT_TRUE(planner.requests(bundleIDs, {"cached"}).empty());
    planner.reset();
    OverviewList list;
    list.windows = {shownWindow(1, "A", "a", WindowPlacement::onScreen, 0, "app.1"),
                    shownWindow(2, "B", "b", WindowPlacement::onScreen, 1, ""),
                    shownWindow(3, "A", "c", WindowPlacement::onScreen, 2, "app.1")};
    // This overload draws the identifiers from the windows: app.1 appears once for its two
    // windows, and the empty one is skipped. That it comes back at all, after being in the first
    // batch above, shows that reset cleared the memory.
    EXPECT_EQ(planner.requests(list, {}), (std::vector<std::vector<std::string>>{{"app.1"}}));
}

TEST(RecentCache, ForgetsTheLeastRecentlyStored) {
    RecentCache<std::string, int> cache(2);
    cache.store(1, "a");
    cache.store(2, "b");
    // Storing an existing key replaces its value and moves it to the newest place, without pushing
    // anything out of the two slots.
    cache.store(3, "a"); // b is now the oldest
    EXPECT_EQ(cache["b"], 2) << "reading does not refresh";
    // The third key exceeds the capacity, so the oldest, b, goes. Had the read above refreshed it,
    // a would have been dropped. The keys are listed from oldest to newest.
    cache.store(4, "c");
    EXPECT_EQ(cache.keys(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(cache["a"], 3);
    // Looking up an absent key gives an empty result and does not insert it, unlike std::map; the
    // count below stays at 2.
    EXPECT_FALSE(cache["b"]);
    EXPECT_EQ(cache.count(), 2u);
    cache.removeAll([](const std::string& key) { return key == "a"; });
    EXPECT_EQ(cache.keys(), (std::vector<std::string>{"c"}));
    // A capacity of zero is refused at construction. The inner parentheses keep the comma between
    // the template arguments from splitting the macro's arguments.
    EXPECT_THROW((RecentCache<std::string, int>(0)), std::invalid_argument);
}

} // namespace
} // namespace skarvo
