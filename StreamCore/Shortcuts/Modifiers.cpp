// Modifiers.cpp
#include "StreamCore/Shortcuts/Modifiers.hpp"

namespace skarvo {

// Tests the bits in a fixed order, so 0x0A gives ⌃⌘ and 0x10 gives empty text, while the JSON
// functions carry the whole byte unchanged.
std::string Modifiers::symbols() const {
    std::string text;
    if (contains(control))
        text += "\u2303";
    if (contains(option))
        text += "\u2325";
    if (contains(shift))
        text += "\u21E7";
    if (contains(command))
        text += "\u2318";
    return text;
}

void toJson(JsonOut& out, Modifiers modifiers) { out.set(modifiers.rawValue); }

void fromJson(const JsonIn& in, Modifiers& modifiers) { modifiers = Modifiers(in.as<std::uint8_t>()); }

} // namespace skarvo
