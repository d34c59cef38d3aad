// TabBarSearchTests.cpp
//
// The tab-bar search over element trees built by the test: which tab groups it finds, which
// parts of the tree it never opens, and how many elements it examines at most.
#include "HostKit/Windows/AccessibilityWindow.hpp"

#include <gtest/gtest.h>

#include <map>

namespace skarvo {
namespace {

// A tree of numbered elements; every role read counts as one element examined.
class FakeElementTree final : public ElementTree {
public:
    // An unset field means the element has no answer for that attribute. That differs from an
    // empty list, which `addTabGroup` stores in `tabs` when it is given no titles.
    struct Node {
        std::optional<std::string> role;
        std::optional<std::vector<Element>> children;
        std::optional<std::vector<Element>> tabs;
        std::optional<PlanePoint> position;
        std::optional<std::string> title;
    };

    // Adds `child` under `parent` with `role`; answers the child.
    Element add(Element parent, std::optional<std::string> role) {
        // Numbers are handed out from 1000 upwards, so an element made here can't collide with
        // `kWindow`, which is 1.
        const Element child = next_++;
        nodes_[child].role = std::move(role);
        // Indexing creates the parent's node when there is none yet. The window gets its node this
        // way, since no test adds it explicitly. The reference stays valid because a map doesn't
        // move its nodes on insertion.
        auto& children = nodes_[parent].children;
        if (!children)
            children.emplace();
        children->push_back(child);
        return child;
    }
    // A tab group under `parent` at height `y`, with tabs of these titles (none: no title).
    Element addTabGroup(Element parent, const std::vector<std::optional<std::string>>& titles, double y = 30) {
        const Element group = add(parent, "AXTabGroup");
        nodes_[group].position = PlanePoint{0, y};
        // The list is made present before the loop, so a group without titles has an empty tab
        // list rather than none at all.
        nodes_[group].tabs.emplace();
        for (const auto& title : titles) {
            // Tabs are recorded only in the group's `tabs`, not among its children, and they have
            // no role. A walk through `children` therefore doesn't meet them, and they don't use
            // up the element budget.
            const Element tab = next_++;
            nodes_[tab].title = title;
            nodes_[group].tabs->push_back(tab);
        }
        return group;
    }
    Node& node(Element element) { return nodes_[element]; }

    std::optional<std::vector<Element>> children(Element element) const override { return at(element).children; }
    std::optional<std::string> role(Element element) const override {
        // Reading the role is the only call that counts; reading children, tabs, position or title
        // is free. A search that read one element's role twice would show up as two elements
        // examined.
        ++examined;
        return at(element).role;
    }
    std::optional<std::vector<Element>> tabs(Element element) const override { return at(element).tabs; }
    std::optional<PlanePoint> position(Element element) const override { return at(element).position; }
    std::optional<std::string> title(Element element) const override { return at(element).title; }

    mutable int examined = 0;

private:
    const Node& at(Element element) const {
        // An element without a node is answered with this shared blank one, so every attribute
        // comes back unset. These const lookups can't insert into the map as `node` does.
        static const Node none;
        const auto found = nodes_.find(element);
        return found == nodes_.end() ? none : found->second;
    }

    std::map<Element, Node> nodes_;
    Element next_ = 1000;
};

constexpr ElementTree::Element kWindow = 1;

AccessibilityWindow windowAt(double y) { return {kWindow, "Window", PlaneRect{0, y, 800, 600}, false}; }

// A chain of plain groups `depth` deep below the window; answers the deepest.
ElementTree::Element chain(FakeElementTree& tree, int depth) {
    // With depth 0 the window itself would be answered. With depth 7 there are seven plain groups
    // between the window and whatever the caller adds next.
    ElementTree::Element at = kWindow;
    for (int level = 0; level < depth; ++level)
        at = tree.add(at, "AXGroup");
    return at;
}

TEST(TabBarSearch, FindsTabGroupsOnlyOutsideOpaqueElementsAndWithinTheDepth) {
    struct Case {
        const char* name;
        // Each build fills the tree it is given and returns the expected element, because the
        // numbers exist only once the tree is built. An empty answer means the search must find
        // nothing.
        std::function<std::optional<ElementTree::Element>(FakeElementTree&)> build; // the group it must find
    };
    const Case cases[] = {
        {"a tab group among the window's children",
         [](FakeElementTree& tree) -> std::optional<ElementTree::Element> {
             tree.add(kWindow, "AXButton");
             return tree.addTabGroup(kWindow, {"One", "Two"});
         }},
        {"a tab group inside a scroll area is never found",
         [](FakeElementTree& tree) -> std::optional<ElementTree::Element> {
             tree.addTabGroup(tree.add(kWindow, "AXScrollArea"), {"One", "Two"});
             return std::nullopt;
         }},
        {"a tab group inside web content is never found",
         [](FakeElementTree& tree) -> std::optional<ElementTree::Element> {
             // The plain group in between may be opened, but the web area inside it may not, so
             // the rule has to hold below the first level as well.
             tree.addTabGroup(tree.add(tree.add(kWindow, "AXGroup"), "AXWebArea"), {"One", "Two"});
             return std::nullopt;
         }},
        {"a tab group without tabs is opened like any group",
         [](FakeElementTree& tree) -> std::optional<ElementTree::Element> {
             // The outer group has the right role but an empty tab list. It must not be the answer
             // itself, yet its children still have to be searched to reach the inner one.
             const ElementTree::Element empty = tree.addTabGroup(kWindow, {});
             return tree.addTabGroup(empty, {"Inner", "Tabs"});
         }},
        {"a child without a role is opened",
         [](FakeElementTree& tree) -> std::optional<ElementTree::Element> {
             return tree.addTabGroup(tree.add(kWindow, std::nullopt), {"One", "Two"});
         }},
        {"a shallower group wins over one found first in depth",
         [](FakeElementTree& tree) -> std::optional<ElementTree::Element> {
             // The deep tab group is added first and sits under the window's first child, so a
             // depth-first walk would return it. Expecting the other one requires a search level
             // by level.
             const ElementTree::Element group = tree.add(kWindow, "AXGroup");
             tree.addTabGroup(group, {"Deep", "Tabs"});
             return tree.addTabGroup(kWindow, {"Shallow", "Tabs"});
         }},
        {"at depth 7", [](FakeElementTree& tree) -> std::optional<ElementTree::Element> {
             return tree.addTabGroup(chain(tree, 7), {"One", "Two"});
         }},
        {"below depth 7", [](FakeElementTree& tree) -> std::optional<ElementTree::Element> {
             tree.addTabGroup(chain(tree, 8), {"One", "Two"});
             return std::nullopt;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeElementTree tree;
        const std::optional<ElementTree::Element> expected = c.build(tree);
        EXPECT_EQ(AccessibilityWindow::findTabGroup(tree, kWindow), expected);
    }
}

TEST(TabBarSearch, ExaminesAtMost119Elements) {
    // With 118 buttons in front, the tab group is the 119th child and is still found. With 119 it
    // is the 120th, just beyond the budget.
    for (const int before : {118, 119}) {
        SCOPED_TRACE(before);
        FakeElementTree tree;
        for (int index = 0; index < before; ++index)
            tree.add(kWindow, "AXButton");
        const ElementTree::Element group = tree.addTabGroup(kWindow, {"One", "Two"});
        const std::optional<ElementTree::Element> found = AccessibilityWindow::findTabGroup(tree, kWindow);
        EXPECT_EQ(found, before == 118 ? std::optional<ElementTree::Element>(group) : std::nullopt);
        EXPECT_LE(tree.examined, 119);
    }

    // Spread over levels, the budget is shared: a wide tree without a tab bar stops early.
    FakeElementTree wide;
    // The tree holds 20 groups and 400 leaves, 420 elements in all. A shared budget of 119 covers
    // the 20 groups and 99 leaves, whereas a fresh budget for each level would examine 139.
    for (int branch = 0; branch < 20; ++branch) {
        const ElementTree::Element group = wide.add(kWindow, "AXGroup");
        for (int leaf = 0; leaf < 20; ++leaf)
            wide.add(group, "AXGroup");
    }
    EXPECT_EQ(AccessibilityWindow::findTabGroup(wide, kWindow), std::nullopt);
    EXPECT_EQ(wide.examined, 119);
}

TEST(TabBarSearch, TabTitlesNeedTwoTabsNearTheWindowTop) {
    struct Case {
        const char* name;
        double windowY;
        double groupY;
        std::vector<std::optional<std::string>> tabs;
        // Unset when the window counts as having no tab bar. A tab without a title keeps its place
        // as an empty string, so the list still has one entry for each tab.
        std::optional<std::vector<std::string>> titles;
    };
    // The distance is the group's y minus the window's y and must stay below 100: 199.5 - 100 =
    // 99.5 passes, while 200 - 100 = 100 does not.
    const Case cases[] = {
        {"two tabs at the top", 100, 130, {"Mail", "Notes"}, std::vector<std::string>{"Mail", "Notes"}},
        {"a tab without a title", 100, 130, {"Mail", std::nullopt}, std::vector<std::string>{"Mail", ""}},
        {"99.5 points down", 100, 199.5, {"Mail", "Notes"}, std::vector<std::string>{"Mail", "Notes"}},
        {"100 points down", 100, 200, {"Mail", "Notes"}, std::nullopt},
        {"a single tab", 100, 130, {"Mail"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeElementTree tree;
        tree.addTabGroup(kWindow, c.tabs, c.groupY);
        EXPECT_EQ(windowAt(c.windowY).tabTitles(tree), c.titles);
    }

    FakeElementTree unplaced;
    const ElementTree::Element group = unplaced.addTabGroup(kWindow, {"Mail", "Notes"});
    // `addTabGroup` always sets a position, so it is removed afterwards. With two tabs at height
    // 30 in a window at 0 the group would otherwise qualify, which leaves the missing position as
    // the only reason for the empty result.
    unplaced.node(group).position.reset();
    EXPECT_EQ(windowAt(0).tabTitles(unplaced), std::nullopt) << "a tab bar without a position";
    EXPECT_EQ(windowAt(0).tabTitles(EmptyElementTree()), std::nullopt) << "the X11 desktop shows no tab bars";
}

} // namespace
} // namespace skarvo
