// RandrDisplayLayout.cpp
#include "HostKit/X11/RandrDisplayLayout.hpp"

#include "HostKit/X11/Connection.hpp"

#include <X11/extensions/Xrandr.h>

namespace skarvo {

// Builds the list of host displays from the monitors RandR reports, over a connection opened for
// this one call. The list is empty only when that connection cannot be opened: with no monitors
// reported, one entry the size of the screen takes their place. A last pass makes sure some entry
// is the main one, so a caller can count on finding it in a non-empty list.
std::vector<HostDisplay> RandrDisplayLayout::displays() {
    std::optional<X11Connection> connection = X11Connection::open(displayName_);
    if (!connection)
        return {};
    Display* display = connection->display();
    std::vector<HostDisplay> found;
    int count = 0;
    // True asks for active monitors only. The array belongs to this call and goes back through
    // XRRFreeMonitors.
    XRRMonitorInfo* monitors = XRRGetMonitors(display, connection->root(), True, &count);
    if (monitors) {
        for (int index = 0; index < count; ++index) {
            const XRRMonitorInfo& monitor = monitors[index];
            HostDisplay one;
            one.id = static_cast<std::uint32_t>(monitor.name);
            if (char* name = XGetAtomName(display, monitor.name)) {
                one.name = name;
                XFree(name);
            }
            one.frame = PlaneRect{static_cast<double>(monitor.x), static_cast<double>(monitor.y),
                                  static_cast<double>(monitor.width), static_cast<double>(monitor.height)};
            one.isMain = monitor.primary != 0;
            found.push_back(std::move(one));
        }
        XRRFreeMonitors(monitors);
    }
    if (found.empty()) {
        // No RandR monitors: the whole screen is the one display.
        const int screen = DefaultScreen(display);
        found.push_back(HostDisplay{0, "screen", PlaneRect{0, 0, static_cast<double>(DisplayWidth(display, screen)),
                                                           static_cast<double>(DisplayHeight(display, screen))},
                                    true});
    }
    // One display is the main one even where none is marked primary (Xvfb marks none).
    bool anyMain = false;
    for (const HostDisplay& one : found)
        anyMain = anyMain || one.isMain;
    // The fallback above leaves at least one entry, so front() is valid here.
    if (!anyMain)
        found.front().isMain = true;
    return found;
}

} // namespace skarvo
