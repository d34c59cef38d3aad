// KeyboardLayoutTable.hpp
//
// A keyboard layout as shortcut planning reads it: the text one key types with shift and option
// (the layout's third level) held or not. Keys that type nothing printable (dead keys, return,
// tab, escape, backspace) answer nothing.
#pragma once

#include "StreamCore/Shortcuts/Modifiers.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace skarvo {

class KeyboardLayoutTable {
public:
    virtual ~KeyboardLayoutTable() = default;
    virtual std::optional<std::string> character(std::uint16_t virtualKey, Modifiers modifiers) const = 0;
};

// A layout that types nothing: the stand-in when no layout can be read.
class NoLayout final : public KeyboardLayoutTable {
public:
    std::optional<std::string> character(std::uint16_t, Modifiers) const override { return std::nullopt; }
};

} // namespace skarvo
