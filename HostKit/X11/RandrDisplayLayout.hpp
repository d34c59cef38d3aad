// RandrDisplayLayout.hpp
//
// The displays of an X screen as RandR monitors (1.5): each monitor's output name, its place on
// the root window and the primary flag. Xvfb has one monitor unless one is defined with
// `xrandr --setmonitor`. A monitor's id is its name atom, which stays the same while the
// monitor does. Each call opens its own connection, so any thread may call.
#pragma once

#include "HostKit/Platform/DisplayLayout.hpp"

#include <string>

namespace skarvo {

class RandrDisplayLayout final : public DisplayLayout {
public:
    // `displayName` as given to XOpenDisplay; empty means DISPLAY.
    explicit RandrDisplayLayout(std::string displayName = {}) : displayName_(std::move(displayName)) {}
    std::vector<HostDisplay> displays() override;

private:
    std::string displayName_;
};

} // namespace skarvo
