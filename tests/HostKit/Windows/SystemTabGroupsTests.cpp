// SystemTabGroupsTests.cpp
//
// Finding the window that took a streamed window's place, and whether a window is minimised,
// over window tables, with and without readable tab bars.
#include "HostKit/Windows/SiblingSearch.hpp"
#include "HostKit/Windows/SystemTabGroups.hpp"

#include "HostKit/Fakes/FakeWindowSystem.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

constexpr std::int32_t kApp = 500;
const PlaneRect kFrame{100, 100, 800, 600};

using Sibling = std::optional<std::pair<std::uint32_t, TabIdentification>>;

// The candidates are tried in order, and the first one with a tab bar whose title belongs to a
// listed window decides. When there are no candidates, a window is taken by its frame, provided it
// is alone there.
TEST(SiblingSearch, DecidesByTabBarTitlesElseByAnUnambiguousFrame) {
    const std::vector<TabGroups::Listed> one{{2, "Inbox", kFrame}};
    const std::vector<TabGroups::Listed> two{{2, "Inbox", kFrame}, {3, "Drafts", kFrame}};
    struct Case {
        const char* name;
        std::vector<TabGroups::Listed> listed;
        std::vector<TabBarCandidate> withTabBars;
        // True lets a candidate whose own flag is false count as one with a tab bar: "Drafts" with
        // false finds nothing among two windows, but names window 3 once this is set.
        bool assumesTabBar;
        Sibling sibling;
    };
    // A lone window needs no matching title: "Elsewhere" still gives window 2, and the tab bar
    // changes just the identification from frame to tabBar. With two windows the title has to
    // match, so "Outbox" alone gives nothing, while "Outbox" followed by "Inbox" goes on to the
    // second candidate.
    const Case cases[] = {
        {"no window at the frame", {}, {{"Inbox", true}}, false, std::nullopt},
        {"one window and no tab bars", one, {}, false, std::make_pair(2u, TabIdentification::frame)},
        {"two windows and no tab bars", two, {}, false, std::nullopt},
        {"the tab bar's window names one", two, {{"Drafts", true}}, false, std::make_pair(3u, TabIdentification::tabBar)},
        {"a tab bar over the only window", one, {{"Elsewhere", true}}, false,
         std::make_pair(2u, TabIdentification::tabBar)},
        {"a window without a tab bar is passed over", two, {{"Drafts", false}}, false, std::nullopt},
        {"unless a tab bar is assumed", two, {{"Drafts", false}}, true, std::make_pair(3u, TabIdentification::tabBar)},
        {"no title matches among two", two, {{"Outbox", true}}, false, std::nullopt},
        {"the next accessibility window decides", two, {{"Outbox", true}, {"Inbox", true}}, false,
         std::make_pair(2u, TabIdentification::tabBar)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(findSibling(c.listed, c.withTabBars, c.assumesTabBar), c.sibling);
    }
}

class SystemTabGroupsTest : public ::testing::Test {
protected:
    // Declared before tabGroups, which is built from it, as members are initialised in this order.
    // The pointer is shared, so a test can change the table after construction.
    std::shared_ptr<FakeWindowSystem> system = std::make_shared<FakeWindowSystem>();
    SystemTabGroups tabGroups{system};
};

TEST_F(SystemTabGroupsTest, ListsTheAppsMeasuredNormalWindowsFrontToBack) {
    SystemWindow dock = FakeWindowSystem::make(3, kApp, kFrame);
    dock.layer = 1;
    SystemWindow unmeasured = FakeWindowSystem::make(4, kApp, kFrame);
    unmeasured.bounds.reset();
    // Being off screen does not keep a window out of this list, and its missing title comes back
    // as an empty string.
    SystemWindow minimised = FakeWindowSystem::make(5, kApp, kFrame, std::nullopt);
    minimised.isOnScreen = false;
    system->table = {FakeWindowSystem::make(1, kApp, kFrame, "Front"), FakeWindowSystem::make(2, 600, kFrame), dock,
                     unmeasured, minimised};
    EXPECT_EQ(tabGroups.windows(kApp),
              (std::vector<TabGroups::Listed>{{1, "Front", kFrame}, {5, "", kFrame}}));
    // A failed listing reads as an app without windows, not as an exception.
    system->failsListing = true;
    EXPECT_TRUE(tabGroups.windows(kApp).empty());
}

TEST_F(SystemTabGroupsTest, FollowsTheOnlyOtherWindowAtTheFrame) {
    // Window 2 is 1.5 to the right of kFrame and still counts as being at it, window 3 is 200 off
    // and does not, and window 4 belongs to another app.
    system->table = {FakeWindowSystem::make(2, kApp, {101.5, 100, 800, 600}, "Drafts"),
                     FakeWindowSystem::make(3, kApp, {300, 100, 800, 600}, "Elsewhere"),
                     FakeWindowSystem::make(4, 600, kFrame, "Another app")};
    EXPECT_EQ(tabGroups.siblings(kApp, 1, false, kFrame), Sibling(std::make_pair(2u, TabIdentification::frame)));
    // Window 5 sits exactly at kFrame, but an exact match does not win over the one that is 1.5
    // off.
    system->table.push_back(FakeWindowSystem::make(5, kApp, kFrame, "Inbox"));
    EXPECT_EQ(tabGroups.siblings(kApp, 1, false, kFrame), std::nullopt) << "two at the frame";
    EXPECT_EQ(tabGroups.siblings(kApp, 5, true, kFrame), Sibling(std::make_pair(2u, TabIdentification::frame)))
        << "the window itself is no sibling";
}

TEST_F(SystemTabGroupsTest, MinimisedStateComesFromTheMatchingWindowElseFromTheTitle) {
    SystemWindow minimised = FakeWindowSystem::make(1, kApp, {0, 0, 160, 30}, "Notes");
    minimised.isOnScreen = false;
    minimised.isMinimized = true;
    system->table = {minimised, FakeWindowSystem::make(2, kApp, kFrame, "Mail")};
    struct Case {
        const char* name;
        std::string title;
        PlaneRect frame;
        bool isMinimized;
    };
    // The frame is looked at first. "Notes" asked for at kFrame finds the Mail window there, which
    // is not minimised, so the minimised window with the right title does not count. The title
    // decides when nothing sits at the frame.
    const Case cases[] = {
        {"the matching window is not", "Mail", kFrame, false},
        {"the matching window is", "Notes", {0, 0, 160, 30}, true},
        {"no window at the frame, a minimised one of the title", "Notes", kFrame, false},
        {"nothing at the frame, a minimised one of the title", "Notes", {900, 900, 10, 10}, true},
        {"nothing at the frame or of the title", "Chat", {900, 900, 10, 10}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tabGroups.isMinimized(kApp, c.title, c.frame), c.isMinimized);
    }
    system->trusted = false;
    EXPECT_FALSE(tabGroups.isMinimized(kApp, "Notes", {0, 0, 160, 30})) << "nothing readable";
    EXPECT_EQ(tabGroups.tabCount(kApp, "Notes", {0, 0, 160, 30}), std::nullopt);
    system->trusted = true;
    // Zero and no value differ: zero is a readable window without tabs, no value means that
    // nothing was readable or that no window sits at the frame. A matching title alone does not
    // help here, unlike for isMinimized.
    EXPECT_EQ(tabGroups.tabCount(kApp, "Notes", {0, 0, 160, 30}), 0);
    EXPECT_EQ(tabGroups.tabCount(kApp, "Notes", {900, 900, 10, 10}), std::nullopt);
}

} // namespace
} // namespace skarvo
