// WindowPlacement.hpp
//
// Where a window is relative to the user's current desktop, so the phone can say why a window
// it lists cannot be seen right now.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"

#include <array>
#include <functional>
#include <optional>
#include <string_view>

namespace skarvo {

enum class WindowPlacement {
    onScreen,     // on screen on the current desktop
    minimized,
    appHidden,    // its app is hidden
    otherDesktop, // on another desktop
    offScreen,    // not on screen for any other reason
    closed,       // the window has gone
};

inline constexpr std::array<WindowPlacement, 6> kAllWindowPlacements{
    WindowPlacement::onScreen,     WindowPlacement::minimized, WindowPlacement::appHidden,
    WindowPlacement::otherDesktop, WindowPlacement::offScreen, WindowPlacement::closed};

std::string_view rawValue(WindowPlacement placement);

// Exactly the six raw strings, case-sensitive; anything else is nothing.
std::optional<WindowPlacement> windowPlacementFromRawValue(std::string_view raw);

void toJson(JsonOut& out, WindowPlacement placement);
void fromJson(const JsonIn& in, WindowPlacement& placement);

} // namespace skarvo

template <> struct std::hash<skarvo::WindowPlacement> {
    std::size_t operator()(skarvo::WindowPlacement placement) const noexcept {
        return std::hash<std::string_view>{}(skarvo::rawValue(placement));
    }
};
