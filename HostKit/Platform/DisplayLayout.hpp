// DisplayLayout.hpp
//
// The host's displays, in the coordinates windows are listed in: on X11 the RandR monitors of
// the screen (a screen split with `xrandr --setmonitor` counts as several). Read afresh on
// every call, from any thread.
#pragma once

#include "StreamCore/Windows/PlaneRect.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace skarvo {

struct HostDisplay {
    std::uint32_t id = 0; // stable while the display stays
    std::string name;     // the output's name
    PlaneRect frame;      // in screen points
    bool isMain = false;

    bool operator==(const HostDisplay&) const = default;
};

class DisplayLayout {
public:
    virtual ~DisplayLayout() = default;
    // In the system's order; empty when they cannot be read.
    virtual std::vector<HostDisplay> displays() = 0;
};

} // namespace skarvo
