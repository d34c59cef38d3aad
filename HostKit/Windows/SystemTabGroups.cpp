// SystemTabGroups.cpp
#include "HostKit/Windows/SystemTabGroups.hpp"

#include "HostKit/Windows/AccessibilityWindow.hpp"
#include "HostKit/Windows/FrameMatching.hpp"
#include "HostKit/Windows/SiblingSearch.hpp"

#include <exception>
#include <utility>

namespace skarvo {

// Answers questions about tabs by combining the window system's list with the accessibility
// windows of an application. siblings() narrows the list by frame and leaves the choice to
// findSibling, while isMinimized() and tabCount() look up one accessibility window by title and
// frame. tree_ may be null, but system_ is used unchecked and must be set.
SystemTabGroups::SystemTabGroups(std::shared_ptr<WindowSystem> system, std::shared_ptr<const ElementTree> tree)
    : system_(std::move(system)), tree_(std::move(tree)) {}

std::vector<TabGroups::Listed> SystemTabGroups::windows(std::int32_t pid) {
    std::vector<SystemWindow> all;
    try {
        all = system_->windows(WindowSystem::Scope::all);
    } catch (const std::exception&) {
        return {}; // an unreadable list counts as empty
    }
    std::vector<Listed> listed;
    // Bounds are required because a listed window carries a frame; a window without an owner never
    // equals the pid.
    for (const SystemWindow& window : all)
        if (window.ownerPID == pid && window.layer == SystemWindow::kNormalLayer && window.bounds)
            listed.push_back({window.id, window.name.value_or(""), *window.bounds});
    return listed;
}

std::optional<std::pair<std::uint32_t, TabIdentification>>
SystemTabGroups::siblings(std::int32_t pid, std::uint32_t windowID, bool hasTabs, const PlaneRect& frame) {
    std::vector<Listed> candidates;
    // The list is a snapshot, so a window that passes the number and frame tests is looked up once
    // more to drop one that has since gone.
    for (const Listed& window : windows(pid))
        if (window.id != windowID && framesMatch(window.frame, frame) && system_->window(window.id))
            candidates.push_back(window);
    if (candidates.empty())
        return std::nullopt;
    // If this stays empty, findSibling goes by frame: one candidate is taken, two give no answer.
    std::vector<TabBarCandidate> withTabBars;
    if (tree_)
        if (const auto accessible = AccessibilityWindow::windows(*system_, pid))
            for (const AccessibilityWindow& window : *accessible)
                if (!window.isMinimized && framesMatch(window.frame, frame))
                    withTabBars.push_back({window.title, window.tabTitles(*tree_).has_value()});
    return findSibling(candidates, withTabBars, hasTabs);
}

bool SystemTabGroups::isMinimized(std::int32_t pid, const std::string& title, const PlaneRect& frame) {
    const auto accessible = AccessibilityWindow::windows(*system_, pid);
    if (!accessible)
        return false;
    // A match settles the answer either way, so the search by title alone runs only without one.
    if (const auto window = AccessibilityWindow::matching(*accessible, title, frame))
        return window->isMinimized;
    // Gone from its frame (a minimised window may be reported elsewhere): the title decides.
    for (const AccessibilityWindow& window : *accessible)
        if (window.isMinimized && window.title == title)
            return true;
    return false;
}

// None means the window could not be found; zero means it was found but no tab titles could be
// read.
std::optional<std::int64_t> SystemTabGroups::tabCount(std::int32_t pid, const std::string& title,
                                                      const PlaneRect& frame) {
    const auto accessible = AccessibilityWindow::windows(*system_, pid);
    if (!accessible)
        return std::nullopt;
    const auto window = AccessibilityWindow::matching(*accessible, title, frame);
    if (!window)
        return std::nullopt;
    if (!tree_)
        return 0;
    const auto titles = window->tabTitles(*tree_);
    return titles ? static_cast<std::int64_t>(titles->size()) : 0;
}

} // namespace skarvo
