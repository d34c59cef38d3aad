// NamedKey.hpp
//
// The special keys a shortcut can name, each with its USB HID usage on the keyboard page and
// the glyph the phone shows for it. The raw values are the wire names.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace skarvo {

enum class NamedKey {
    escape,
    tab,
    returnKey,
    deleteKey, // backspace; raw value "delete", which C++ reserves as a word
    forwardDelete,
    space,
    left,
    right,
    up,
    down,
    home,
    end,
    pageUp,
    pageDown,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
};

// Declaration order.
inline constexpr std::array<NamedKey, 26> kAllNamedKeys = [] {
    std::array<NamedKey, 26> keys{};
    for (std::size_t i = 0; i < keys.size(); ++i)
        keys[i] = static_cast<NamedKey>(i);
    return keys;
}();

std::string_view rawValue(NamedKey key);

// Exactly the 26 raw values, case-sensitive; anything else is nothing.
std::optional<NamedKey> namedKeyFromRawValue(std::string_view raw);

std::uint16_t hidUsage(NamedKey key);

// UTF-8: "Esc", an arrow or symbol, or "F1"…"F12".
std::string_view glyph(NamedKey key);

// JSON: the raw value as a string.
void toJson(JsonOut& out, NamedKey key);
void fromJson(const JsonIn& in, NamedKey& key);

} // namespace skarvo
