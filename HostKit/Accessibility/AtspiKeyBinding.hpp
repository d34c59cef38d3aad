// AtspiKeyBinding.hpp
//
// The accelerator of a menu item as the accessibility bus tells it. An item's key binding reads
// "mnemonic;path;accelerator", e.g. "s;<Alt>f:s;<Control>s" (GTK writes <Primary> for Control);
// some toolkits write the accelerator as "Ctrl+Shift+S". Only the accelerator is a shortcut of
// the whole window: the mnemonics work only while the menu is open.
//
// The result is in the terms the shortcut plans compare: the character the accelerator's key
// types and the menu modifier bits (bit 0 shift, 1 option, 2 control, 3 no command). The phone's
// command is the desktop's Control key, as it is when the same shortcut goes as a key stroke, so
// Control clears the "no command" bit; Alt is option. An accelerator with Super, Hyper or Meta
// needs a key the phone does not send, and one on a key that types no character (F5, Delete)
// is a named key, which is never pressed through a menu: neither gives a result.
#pragma once

#include <optional>
#include <string>

namespace skarvo {

struct MenuAccelerator {
    std::string character; // as the key types it, lower case for letters
    int axModifiers = 0;
    bool operator==(const MenuAccelerator&) const = default;
};

std::optional<MenuAccelerator> menuAccelerator(const std::string& keyBinding);

} // namespace skarvo
