// OverviewEntry.hpp
//
// The window picker's entry for a window as the catalogue describes it: what the phone is told
// of the window a stream has moved to. The app's identifier is the one the window system gave
// the window; the display is left to the overview, which knows it; the stacking rank belongs
// to a full list.
#pragma once

#include "HostKit/Platform/WindowSystem.hpp"
#include "StreamCore/Overview/OverviewWindow.hpp"

#include <string>
#include <vector>

namespace skarvo {

// On screen, minimised, or (neither, under a window manager that unmaps the rest) on another
// desktop.
WindowPlacement placementOf(const SystemWindow& window);

OverviewWindow overviewEntry(const SystemWindow& window, std::vector<std::string> tabTitles);

} // namespace skarvo
