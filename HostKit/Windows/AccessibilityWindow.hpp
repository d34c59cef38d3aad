// AccessibilityWindow.hpp
//
// One window of an application as the desktop's accessibility view shows it: title, frame and
// whether it is minimised, with the element that later requests act on. On X11 that view is the
// window manager's: the element is the window number, and "minimised" is the window's iconic or
// hidden state. Also: which of an application's windows corresponds to a captured window, and
// the titles of a window's native tab bar, found by a bounded search of the element tree.
#pragma once

#include "HostKit/Platform/ElementTree.hpp"
#include "HostKit/Platform/WindowSystem.hpp"
#include "StreamCore/Windows/PlaneRect.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace skarvo {

struct AccessibilityWindow {
    ElementTree::Element element = 0;
    std::string title; // empty when the window has none
    PlaneRect frame;
    bool isMinimized = false;

    // The window's description; none when its frame cannot be read.
    static std::optional<AccessibilityWindow> from(const SystemWindow& window);

    // The application's windows in the desktop's order; none when the desktop cannot be read
    // as the user sees it (no window manager, no server). An empty list is possible.
    static std::optional<std::vector<AccessibilityWindow>> windows(WindowSystem& system, std::int32_t pid);

    // The window of `windows` that corresponds to a captured window with this title and frame:
    // among those whose frame matches, the only one, else the first with an equal title, else
    // (for a title that is not empty) the first whose title begins with it, else the first.
    static std::optional<AccessibilityWindow> matching(const std::vector<AccessibilityWindow>& windows,
                                                       const std::string& title, const PlaneRect& frame);

    // The roles whose elements the tab-bar search does not open: text, web content, tables,
    // outlines, lists, browsers, images, buttons and menus never hold a window's tab bar.
    static const std::set<std::string>& opaqueRoles();

    // The window's tab bar: searched breadth first per level, to depth 7, examining at most 119
    // elements in all; none when not found within those bounds.
    static std::optional<ElementTree::Element> findTabGroup(const ElementTree& tree, ElementTree::Element window);

    // The titles of the window's native tabs, in order; none when it shows no tab bar with more
    // than one tab near its top.
    std::optional<std::vector<std::string>> tabTitles(const ElementTree& tree) const;

    bool operator==(const AccessibilityWindow&) const = default;
};

} // namespace skarvo
