// ModifierKey.cpp
#include "StreamCore/Input/ModifierKey.hpp"

namespace skarvo {

// Maps a sticky modifier key to its flag, the key usage held for it, its symbol and its name, by
// plain switches without state. A value outside the enumeration gives no modifiers, usage 0 or an
// empty text.
Modifiers modifier(ModifierKey key) {
    switch (key) {
    case ModifierKey::control: return Modifiers::control;
    case ModifierKey::option: return Modifiers::option;
    case ModifierKey::shift: return Modifiers::shift;
    case ModifierKey::command: return Modifiers::command;
    }
    return {};
}

// The four usages lie in 224 to 231, the range ModifierLatch::route forwards unchanged. They do
// not follow the enumeration's order: shift is 229, option 230.
std::uint16_t heldUsage(ModifierKey key) {
    switch (key) {
    case ModifierKey::control: return 228;
    case ModifierKey::option: return 230;
    case ModifierKey::shift: return 229;
    case ModifierKey::command: return 231;
    }
    return 0;
}

std::string_view symbol(ModifierKey key) {
    switch (key) {
    case ModifierKey::control: return "\u2303";
    case ModifierKey::option: return "\u2325";
    case ModifierKey::shift: return "\u21E7";
    case ModifierKey::command: return "\u2318";
    }
    return {};
}

std::string_view caseName(ModifierKey key) {
    switch (key) {
    case ModifierKey::control: return "control";
    case ModifierKey::option: return "option";
    case ModifierKey::shift: return "shift";
    case ModifierKey::command: return "command";
    }
    return {};
}

} // namespace skarvo
