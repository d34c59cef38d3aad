// MouseButton.hpp
//
// The pointer button of a press, drag or release.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"

#include <cstdint>
#include <optional>

namespace skarvo {

enum class MouseButton : std::uint8_t { left = 0, right = 1 };

constexpr std::uint8_t rawValue(MouseButton button) { return static_cast<std::uint8_t>(button); }

// Nothing for a byte that is no button.
std::optional<MouseButton> mouseButtonFromRawValue(std::uint8_t raw);

// JSON: the raw value as a number.
void toJson(JsonOut& out, MouseButton button);
void fromJson(const JsonIn& in, MouseButton& button);

} // namespace skarvo
