// OverviewEntry.cpp
#include "HostKit/Windows/OverviewEntry.hpp"

#include <cmath>
#include <utility>

namespace skarvo {

// Turns a window description into a picker entry, replacing absent values: no name gives an empty
// title, no bounds the zero frame. Being on screen outranks being minimised.
WindowPlacement placementOf(const SystemWindow& window) {
    if (window.isOnScreen)
        return WindowPlacement::onScreen;
    if (window.isMinimized)
        return WindowPlacement::minimized;
    return WindowPlacement::otherDesktop;
}

OverviewWindow overviewEntry(const SystemWindow& window, std::vector<std::string> tabTitles) {
    OverviewWindow entry;
    entry.id = window.id;
    entry.title = window.name.value_or("");
    if (window.ownerPID) {
        entry.appName = window.appName;
        entry.bundleID = window.bundleID;
    }
    const PlaneRect frame = window.bounds.value_or(PlaneRect::zero);
    // The position is floored because a cast alone rounds towards zero: -0.5 becomes -1, not 0.
    // The size is truncated, so 800.7 becomes 800.
    entry.x = static_cast<std::int64_t>(std::floor(frame.x));
    entry.y = static_cast<std::int64_t>(std::floor(frame.y));
    entry.width = static_cast<std::int64_t>(frame.width);
    entry.height = static_cast<std::int64_t>(frame.height);
    entry.placement = placementOf(window);
    entry.tabTitles = std::move(tabTitles);
    return entry;
}

} // namespace skarvo
