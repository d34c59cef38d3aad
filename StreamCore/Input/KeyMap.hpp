// KeyMap.hpp
//
// The phone sends keys as USB HID usages (keyboard page); the host posts them as the virtual key
// codes of the keyboard's physical positions (the ANSI layout's codes, which the platform layer
// turns into its own key codes). Usages without a position here (the keypad, F13 upward, the
// non-US hash key 50, the power and lock keys) have no key and are not posted.
#pragma once

#include "StreamCore/Shortcuts/Modifiers.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace skarvo {

class KeyMap {
public:
    using Pair = std::pair<std::uint16_t, std::uint16_t>; // usage, virtual key

    // The virtual key of a usage, or nothing.
    static std::optional<std::uint16_t> macVirtualKey(std::uint16_t hidUsage);
    // The whole table in usage order.
    static std::span<const Pair> pairs();
    // The modifier of a modifier key's usage (224…231: control, shift, option, command; left
    // then right), or nothing for any other usage.
    static std::optional<Modifiers> modifierForUsage(std::uint16_t hidUsage);
};

} // namespace skarvo
