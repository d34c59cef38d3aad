// XkbKeyCodes.hpp
//
// Where each virtual key of the ANSI keyboard lies on a Linux keyboard: its evdev code, and the
// X key code (evdev + 8) that the server's keymap types with it. Keys the PC keyboard lacks
// (the function key, F17 and up on some codes) have none.
#pragma once

#include <cstdint>
#include <optional>

namespace skarvo {

std::optional<std::uint16_t> evdevCode(std::uint16_t macVirtualKey);
std::optional<std::uint32_t> xKeyCode(std::uint16_t macVirtualKey);

} // namespace skarvo
