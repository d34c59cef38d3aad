// WindowHandle.hpp
//
// One shareable window as the capture side knows it: what a capture starts from or switches
// to, and what the window catalogue lists.
#pragma once

#include "StreamCore/Windows/PlaneRect.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace skarvo {

struct WindowHandle {
    std::uint32_t windowID = 0;
    std::optional<std::int32_t> pid; // of the owning application; none without one
    PlaneRect frame;                 // in screen points
    std::string title;
    std::string appName;
    std::int64_t layer = 0; // 0 for ordinary application windows
    std::string bundleID;   // the owning app's identifier; empty when no listed app claims it

    bool operator==(const WindowHandle&) const = default;
};

} // namespace skarvo
