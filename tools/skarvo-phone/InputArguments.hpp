// InputArguments.hpp
//
// The command line of the phone's input commands, each sent to the streamed window:
//   tap <x> <y> [--right]                    press and release at a point of the picture
//   drag <x1> <y1> <x2> <y2> [--right]       press, move in steps, release
//   scroll <x> <y> <dx> <dy>                 a scroll of dx, dy pixels at a point
//   key <usage> [--modifiers N]              a key down and up, by HID usage, with modifier bits
//   type <text>                              typed text
//   shortcut <combo>                         a shortcut such as command+z, control+shift+left
//   check-shortcuts <combo>...               ask which of these combos the host cannot type
// Points are fractions of the picture (0 to 1). With --window ID the window is streamed first.
#pragma once

#include "StreamCore/Messages/MouseButton.hpp"
#include "StreamCore/Shortcuts/KeyCombo.hpp"
#include "tools/skarvo-phone/ShortcutArguments.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skarvo {

struct InputArguments {
    enum class Kind { tap, drag, scroll, key, type, shortcut, check };

    Kind kind = Kind::tap;
    double x = 0, y = 0;   // tap, drag start, scroll
    double x2 = 0, y2 = 0; // drag end
    double dx = 0, dy = 0; // scroll
    MouseButton button = MouseButton::left;
    std::uint16_t usage = 0;
    Modifiers modifiers;
    std::string text;
    std::vector<KeyCombo> combos; // shortcut (one), check
    std::optional<std::uint32_t> windowID;

    static bool isCommand(std::string_view command);
    static bool isOption(std::string_view name);
    static bool optionTakesValue(std::string_view name);
    // Throws PhoneError (Usage).
    static InputArguments parse(std::string_view command, const std::vector<std::string>& rest,
                                const std::vector<ShortcutArguments::Option>& options);
    // "command+shift+z", "control+left", "option+é"; modifiers also as cmd, ctrl, alt, opt.
    static KeyCombo parseCombo(const std::string& text);
};

} // namespace skarvo
