// WindowPlacement.cpp
#include "StreamCore/Overview/WindowPlacement.hpp"

namespace skarvo {
namespace {

// Maps window placements to raw strings and back through one table, which the JSON functions
// share. The strings must keep the enum's order, because a placement's numeric value is the index:
// minimized is 1 and finds the second string.
constexpr std::array<std::string_view, 6> kWindowPlacementNames{"onScreen",     "minimized", "appHidden",
                                                 "otherDesktop", "offScreen", "closed"};

} // namespace

// at() throws std::out_of_range for a value beyond the table.
std::string_view rawValue(WindowPlacement placement) { return kWindowPlacementNames.at(static_cast<std::size_t>(placement)); }

std::optional<WindowPlacement> windowPlacementFromRawValue(std::string_view raw) {
    return enumFromRawValue<WindowPlacement>(kWindowPlacementNames, raw);
}

void toJson(JsonOut& out, WindowPlacement placement) { encodeRawString(out, placement, kWindowPlacementNames); }

void fromJson(const JsonIn& in, WindowPlacement& placement) {
    placement = decodeRawString<WindowPlacement>(in, kWindowPlacementNames, "WindowPlacement");
}

} // namespace skarvo
