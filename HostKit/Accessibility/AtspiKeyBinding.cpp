// AtspiKeyBinding.cpp
#include "HostKit/Accessibility/AtspiKeyBinding.hpp"

#include "StreamCore/Text/UnicodeText.hpp"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace skarvo {
namespace {

// Turns the key binding text of a menu item into the character its key types and a set of modifier
// bits. menuAccelerator cuts out the accelerator, has bracketed or joined split it into modifier
// names and a key name, and then lets keyCharacter resolve the key. A part that cannot be resolved
// makes the whole binding give no result, so a shortcut is not reported with a modifier missing.
// The functions share no state.
constexpr int kShiftBit = 1;
constexpr int kOptionBit = 2;
constexpr int kNoCommandBit = 8;

// Both unsendable and unknown make menuAccelerator give up.
enum class Modifier { shift, control, alt, unsendable, unknown };

std::string lower(std::string text) {
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which the bytes of non-ASCII text can be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

Modifier modifierNamed(const std::string& name) {
    const std::string word = lower(name);
    if (word == "shift")
        return Modifier::shift;
    if (word == "control" || word == "ctrl" || word == "ctl" || word == "primary")
        return Modifier::control;
    if (word == "alt" || word == "mod1")
        return Modifier::alt;
    if (word == "super" || word == "hyper" || word == "meta" || word == "mod4")
        return Modifier::unsendable;
    return Modifier::unknown;
}

// The character a key name types: a keysym name ("s", "plus", "ooblique") or the character
// itself ("+", "ø").
std::optional<std::string> keyCharacter(const std::string& key) {
    if (key.empty())
        return std::nullopt;
    // The exact spelling is tried first because case tells some keysyms apart, such as "s" and
    // "S". Only a name that fails then is looked up without regard to case, so "Plus" still finds
    // plus.
    xkb_keysym_t symbol = xkb_keysym_from_name(key.c_str(), XKB_KEYSYM_NO_FLAGS);
    if (symbol == XKB_KEY_NoSymbol)
        symbol = xkb_keysym_from_name(key.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
    if (symbol != XKB_KEY_NoSymbol) {
        // Lowered first, so "S" and "s" both give "s"; Shift is reported through the modifier bits
        // alone. F5 has no character and comes out as 0, which the next check refuses.
        const std::uint32_t scalar = xkb_keysym_to_utf32(xkb_keysym_to_lower(symbol));
        // Keys of the edit and function blocks type control characters or nothing.
        if (scalar <= 0x20 || scalar == 0x7F)
            return std::nullopt;
        return UnicodeText::fromScalars(std::u32string(1, static_cast<char32_t>(scalar)));
    }
    // The text is no keysym name, so it counts only if it is exactly one character, such as "+".
    const std::u32string scalars = UnicodeText::scalars(key);
    if (scalars.size() != 1 || scalars[0] <= 0x20 || scalars[0] == 0x7F)
        return std::nullopt;
    return UnicodeText::fromScalars(std::u32string(1, scalars[0]));
}

struct Parsed {
    std::vector<Modifier> modifiers;
    std::string key;
};

// "<Control><Shift>s"
std::optional<Parsed> bracketed(const std::string& text) {
    Parsed parsed;
    std::size_t at = 0;
    // For "<Control><Shift>s", at moves from 0 to 9 to 16, and the rest, "s", is the key. A
    // bracket left open gives no result. "<Control>" alone leaves an empty key, which keyCharacter
    // refuses.
    while (at < text.size() && text[at] == '<') {
        const std::size_t close = text.find('>', at);
        if (close == std::string::npos)
            return std::nullopt;
        parsed.modifiers.push_back(modifierNamed(text.substr(at + 1, close - at - 1)));
        at = close + 1;
    }
    parsed.key = text.substr(at);
    return parsed;
}

// "Ctrl+Shift+S"; "Ctrl++" and a lone "+" are the plus key.
std::optional<Parsed> joined(const std::string& text) {
    Parsed parsed;
    std::string modifiers = text;
    // This case comes first because splitting at the last plus would leave an empty key. "Ctrl++"
    // gives the key "+" and the modifiers "Ctrl", and a lone "+" leaves no modifiers.
    if (text == "+" || text.ends_with("++")) {
        parsed.key = "+";
        modifiers = text.substr(0, text.size() - (text == "+" ? 1 : 2));
    } else if (const std::size_t last = text.rfind('+'); last != std::string::npos) {
        parsed.key = text.substr(last + 1);
        modifiers = text.substr(0, last);
    } else {
        parsed.key = text;
        modifiers.clear();
    }
    std::size_t at = 0;
    while (at < modifiers.size()) {
        // Without another plus, find gives npos and min turns it into the end of the text. For
        // "Ctrl+Shift" the pieces are 0 to 4 and 5 to 10, after which at is 11 and the loop ends.
        const std::size_t plus = std::min(modifiers.find('+', at), modifiers.size());
        parsed.modifiers.push_back(modifierNamed(modifiers.substr(at, plus - at)));
        at = plus + 1;
    }
    return parsed;
}

} // namespace

std::optional<MenuAccelerator> menuAccelerator(const std::string& keyBinding) {
    // The accelerator is the third field; a binding without semicolons is the accelerator alone.
    std::string accelerator = keyBinding;
    // In "s;<Alt>f:s;<Control>s" the second semicolon is at 10, so the accelerator is
    // "<Control>s". Without any semicolon, npos + 1 wraps to 0 and the search is harmless, as the
    // condition then skips this block.
    if (const std::size_t second = keyBinding.find(';', keyBinding.find(';') + 1);
        keyBinding.find(';') != std::string::npos) {
        if (second == std::string::npos)
            return std::nullopt;
        accelerator = keyBinding.substr(second + 1);
    }
    if (accelerator.empty())
        return std::nullopt;
    const std::optional<Parsed> parsed =
        accelerator.front() == '<' ? bracketed(accelerator) : joined(accelerator);
    if (!parsed)
        return std::nullopt;
    const std::optional<std::string> character = keyCharacter(parsed->key);
    if (!character)
        return std::nullopt;
    // Starts as a shortcut without command. "<Control><Shift>s" goes from 8 to 0 to 1, and
    // "<Alt>f" gives 8 + 2 = 10. Each step sets or clears a bit, so order and repeated modifiers
    // make no difference.
    int bits = kNoCommandBit;
    for (const Modifier modifier : parsed->modifiers) {
        switch (modifier) {
        case Modifier::shift: bits |= kShiftBit; break;
        case Modifier::control: bits &= ~kNoCommandBit; break;
        case Modifier::alt: bits |= kOptionBit; break;
        case Modifier::unsendable:
        case Modifier::unknown: return std::nullopt;
        }
    }
    return MenuAccelerator{*character, bits};
}

} // namespace skarvo
