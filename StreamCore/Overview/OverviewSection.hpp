// OverviewSection.hpp
//
// A titled group of the phone's overview: the windows on the current desktop, those elsewhere
// (minimised, hidden, on another desktop, off screen) and those that have gone.
#pragma once

#include "StreamCore/Overview/OverviewWindow.hpp"

#include <vector>

namespace skarvo {

struct OverviewSection {
    enum class Kind { currentDesktop, elsewhere, closed };

    Kind kind = Kind::currentDesktop;
    std::vector<OverviewWindow> windows;

    bool operator==(const OverviewSection&) const = default;
};

} // namespace skarvo
