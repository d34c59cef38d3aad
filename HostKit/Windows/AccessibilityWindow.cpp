// AccessibilityWindow.cpp
#include "HostKit/Windows/AccessibilityWindow.hpp"

#include "HostKit/Windows/FrameMatching.hpp"

#include <exception>
#include <variant>

namespace skarvo {
namespace {

// Turns window system records into window descriptions, picks the one that corresponds to a
// captured window, and reads the titles of its native tabs. Descriptions are value copies, so they
// go stale once the desktop changes. Reading titles starts from a description's element, walks the
// element tree under a shared budget to find a tab group, then checks that group's position
// against the described frame before asking for its tabs. Failures to read come back as an empty
// optional.
constexpr int kMaxTabSearchDepth = 7;
constexpr int kTabSearchBudget = 120;
// A tab bar further down than this belongs to the content (a web page's tabs), not the window.
constexpr double kMaxTabBarOffset = 100;

// `notHere` rules out one branch and lets the siblings go on, while `exhausted` has to travel up
// through every level of the recursion.
enum class SearchResult { notHere, exhausted };

// One instance serves one search, because the budget is shared by all branches and never refilled.
struct Search {
    const ElementTree& tree;
    int budget = kTabSearchBudget;

    // The tab group below `element`, or why there is none: `exhausted` ends the whole search.
    std::variant<ElementTree::Element, SearchResult> below(ElementTree::Element element, int depth) {
        // The window itself is depth 0, so an element at depth 7 still has its children looked at,
        // but those children are not opened.
        if (depth > kMaxTabSearchDepth || budget <= 0)
            return SearchResult::notHere;
        const std::optional<std::vector<ElementTree::Element>> children = tree.children(element);
        if (!children)
            return SearchResult::notHere;
        // Every child of this level is looked at before any is opened: a tab bar sits high in
        // the tree, and the deep parts are the expensive ones.
        std::vector<ElementTree::Element> kept;
        for (const ElementTree::Element child : *children) {
            // Counted before the role is read: starting from 120, the 120th child brings the
            // budget to 0 and ends the search unexamined.
            if (--budget <= 0)
                return SearchResult::exhausted;
            const std::optional<std::string> role = tree.role(child);
            if (role == "AXTabGroup") {
                // A tab group without readable tabs is no match, but it is kept and opened like an
                // ordinary container.
                const std::optional<std::vector<ElementTree::Element>> tabs = tree.tabs(child);
                if (tabs && !tabs->empty())
                    return child;
            } else if (role && AccessibilityWindow::opaqueRoles().count(*role)) {
                continue;
            }
            // An element whose role cannot be read also lands here, so its subtree is still
            // searched.
            kept.push_back(child);
        }
        for (const ElementTree::Element child : kept) {
            auto found = below(child, depth + 1);
            // The order matters: `std::get<SearchResult>` would throw if `found` held an element.
            if (std::holds_alternative<ElementTree::Element>(found) ||
                std::get<SearchResult>(found) == SearchResult::exhausted)
                return found;
        }
        return SearchResult::notHere;
    }
};

} // namespace

std::optional<AccessibilityWindow> AccessibilityWindow::from(const SystemWindow& window) {
    if (!window.bounds)
        return std::nullopt;
    return AccessibilityWindow{window.id, window.name.value_or(""), *window.bounds, window.isMinimized};
}

std::optional<std::vector<AccessibilityWindow>> AccessibilityWindow::windows(WindowSystem& system, std::int32_t pid) {
    try {
        if (!system.isTrusted())
            return std::nullopt;
        std::vector<AccessibilityWindow> found;
        // Windows without bounds are left out rather than failing the whole list.
        for (const SystemWindow& window : system.windows(WindowSystem::Scope::all))
            if (window.ownerPID == pid)
                if (std::optional<AccessibilityWindow> described = from(window))
                    found.push_back(std::move(*described));
        return found;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<AccessibilityWindow> AccessibilityWindow::matching(const std::vector<AccessibilityWindow>& windows,
                                                                 const std::string& title, const PlaneRect& frame) {
    // These point into `windows`, so the result is returned as a copy.
    std::vector<const AccessibilityWindow*> candidates;
    for (const AccessibilityWindow& window : windows)
        if (framesMatch(window.frame, frame))
            candidates.push_back(&window);
    if (candidates.empty())
        return std::nullopt;
    if (candidates.size() == 1)
        return *candidates.front();
    // Equality is tried on all candidates before any prefix: for "Notes", a later "Notes" beats an
    // earlier "Notes - draft".
    for (const AccessibilityWindow* candidate : candidates)
        if (candidate->title == title)
            return *candidate;
    // An empty title would be a prefix of every title, so it never picks by prefix.
    if (!title.empty())
        for (const AccessibilityWindow* candidate : candidates)
            if (candidate->title.starts_with(title))
                return *candidate;
    return *candidates.front();
}

const std::set<std::string>& AccessibilityWindow::opaqueRoles() {
    static const std::set<std::string> roles{
        "AXScrollArea", "AXTextArea", "AXTextField", "AXWebArea", "AXTable",   "AXOutline", "AXList",
        "AXBrowser",    "AXStaticText", "AXImage", "AXButton",  "AXMenuBar", "AXMenu",
    };
    return roles;
}

std::optional<ElementTree::Element> AccessibilityWindow::findTabGroup(const ElementTree& tree,
                                                                      ElementTree::Element window) {
    Search search{tree};
    const auto found = search.below(window, 0);
    if (const ElementTree::Element* element = std::get_if<ElementTree::Element>(&found))
        return *element;
    return std::nullopt;
}

std::optional<std::vector<std::string>> AccessibilityWindow::tabTitles(const ElementTree& tree) const {
    const std::optional<ElementTree::Element> group = findTabGroup(tree, element);
    if (!group)
        return std::nullopt;
    const std::optional<PlanePoint> position = tree.position(*group);
    // With the frame's top at 50, a group at 149 passes and one at 150 does not. There is no lower
    // limit, so a group above the frame's top passes too.
    if (!position || !(position->y - frame.minY() < kMaxTabBarOffset))
        return std::nullopt;
    const std::optional<std::vector<ElementTree::Element>> tabs = tree.tabs(*group);
    // The search accepts a group with a single tab; here at least two are needed.
    if (!tabs || tabs->size() <= 1)
        return std::nullopt;
    std::vector<std::string> titles;
    titles.reserve(tabs->size());
    // An unreadable title becomes an empty string, which keeps each title at its tab's index.
    for (const ElementTree::Element tab : *tabs)
        titles.push_back(tree.title(tab).value_or(""));
    return titles;
}

} // namespace skarvo
