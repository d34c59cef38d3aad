// OverviewCatalog.hpp
//
// Takes one picture of the desktop's windows and displays for the phone's window picker. A load
// reads the window list once (front to back, on and off screen), keeps the eligible windows,
// ranks those on screen, decides where each of the others is (the placement pass), folds
// background tabs into their window, and finds each window's display by largest overlap.
//
// On X11 the window server "describes" a window while it stands in the manager's list and is
// not iconic: an iconic window has left the screen the way a minimised one does, so the pass
// finds it through the manager's view (the accessibility windows) as minimised, and bringing it
// forward restores it. A window on another desktop is described but not ranked: otherDesktop.
//
// Holds nothing between loads; load() blocks on the X server and is called from the task pool,
// from several sessions at once. The pass and the assembly are pure over what the load read,
// with the desktop's answers passed in as look-ups, so tables of cases run them on fakes.
#pragma once

#include "HostKit/Overview/OverviewSnapshot.hpp"
#include "HostKit/Platform/DisplayLayout.hpp"
#include "HostKit/Platform/WindowCatalog.hpp"
#include "HostKit/Platform/WindowSystem.hpp"
#include "HostKit/Windows/AccessibilityWindow.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace skarvo {

class OverviewCatalog {
public:
    // What the placement pass decided beyond the ranks.
    struct WindowFacts {
        std::unordered_map<std::uint32_t, WindowPlacement> placements; // unranked windows; missing: offScreen
        std::unordered_set<std::uint32_t> leftOut;                     // background tabs of another window
        std::unordered_map<std::uint32_t, std::vector<std::string>> tabTitles;

        bool operator==(const WindowFacts&) const = default;
    };

    // What the placement pass asks of the desktop. Accessibility is asked at most once per app,
    // and only for apps with windows the window server no longer describes.
    struct Lookups {
        std::function<bool(std::uint32_t windowID)> isDescribed;
        std::function<bool(std::int32_t pid)> isAppHidden;
        // None without access to the app's windows.
        std::function<std::optional<std::vector<AccessibilityWindow>>(std::int32_t pid)> accessibilityWindows;
        // None when the window shows no tab group.
        std::function<std::optional<std::vector<std::string>>(const AccessibilityWindow& window)> tabTitles;
    };

    OverviewCatalog(std::shared_ptr<WindowSystem> windows, std::shared_ptr<DisplayLayout> displays,
                    std::shared_ptr<WindowCatalog> catalog, std::int32_t ownPID);

    // Throws PlatformError when the windows cannot be listed.
    OverviewSnapshot load();
    // The handle a load would hold for the window now under `windowID`, read alone: nothing else
    // is listed, and the window is not noted as shown to a phone. None when it is gone or is not
    // a window the phone may be shown.
    std::optional<WindowHandle> handle(std::uint32_t windowID);
    // The entry of one window outside a load: on screen or not (another desktop), its display by
    // largest overlap, no stack order and no tabs (X11 windows have none).
    OverviewWindow entry(const SystemWindow& window);
    // The displays as the phone sees them.
    std::vector<OverviewDisplay> displays() { return overviewDisplays(*displays_); }
    static std::vector<OverviewDisplay> overviewDisplays(DisplayLayout& layout);

    // Rank 0, 1, 2, … of the eligible windows that stand in the on-screen order, front first.
    static std::unordered_map<std::uint32_t, std::int64_t> stackRanks(const std::vector<WindowHandle>& eligible,
                                                                       const std::vector<std::uint32_t>& onScreenOrder);
    static WindowFacts windowFacts(const std::vector<WindowHandle>& eligible,
                                   const std::unordered_map<std::uint32_t, std::int64_t>& ranks, const Lookups& lookups);
    // The display with the largest overlap, the earlier one on equal overlaps; none without overlap.
    static std::optional<std::uint32_t> display(const PlaneRect& frame, const std::vector<OverviewDisplay>& displays);
    static OverviewDisplay overviewDisplay(const HostDisplay& display);
    static OverviewSnapshot assemble(const std::vector<WindowHandle>& eligible,
                                     const std::vector<std::uint32_t>& onScreenOrder,
                                     std::vector<OverviewDisplay> displays, const Lookups& lookups);

private:
    std::shared_ptr<WindowSystem> windows_;
    std::shared_ptr<DisplayLayout> displays_;
    std::shared_ptr<WindowCatalog> catalog_;
    std::int32_t ownPID_;
};

} // namespace skarvo
