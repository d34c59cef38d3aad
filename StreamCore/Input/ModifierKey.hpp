// ModifierKey.hpp
//
// The four sticky modifier keys of the phone's keyboard bar, each with its modifier bit, the
// HID usage of the key pressed when the modifier must be held as a real key (around a click or
// a scroll; the right-hand keys, so a left-hand key the user holds on a real keyboard is never
// released by us), and its symbol.
#pragma once

#include "StreamCore/Shortcuts/Modifiers.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace skarvo {

enum class ModifierKey { control, option, shift, command };

// Declaration order, which is also the order in which held keys are pressed.
inline constexpr std::array<ModifierKey, 4> kAllModifierKeys{ModifierKey::control, ModifierKey::option,
                                                             ModifierKey::shift, ModifierKey::command};

Modifiers modifier(ModifierKey key);
std::uint16_t heldUsage(ModifierKey key);
// UTF-8: ⌃ ⌥ ⇧ ⌘.
std::string_view symbol(ModifierKey key);
// "control", "option", "shift", "command".
std::string_view caseName(ModifierKey key);

} // namespace skarvo
