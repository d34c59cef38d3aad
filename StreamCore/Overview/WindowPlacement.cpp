// WindowPlacement.cpp
#include "StreamCore/Overview/WindowPlacement.hpp"

namespace skarvo {
namespace {

constexpr std::array<std::string_view, 6> kNames{"onScreen",     "minimized", "appHidden",
                                                 "otherDesktop", "offScreen", "closed"};

} // namespace

std::string_view rawValue(WindowPlacement placement) { return kNames.at(static_cast<std::size_t>(placement)); }

std::optional<WindowPlacement> windowPlacementFromRawValue(std::string_view raw) {
    return enumFromRawValue<WindowPlacement>(kNames, raw);
}

void toJson(JsonOut& out, WindowPlacement placement) { encodeRawString(out, placement, kNames); }

void fromJson(const JsonIn& in, WindowPlacement& placement) {
    placement = decodeRawString<WindowPlacement>(in, kNames, "WindowPlacement");
}

} // namespace skarvo
