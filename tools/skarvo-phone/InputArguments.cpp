// InputArguments.cpp
#include "tools/skarvo-phone/InputArguments.hpp"

#include "StreamCore/Text/UnicodeText.hpp"
#include "tools/skarvo-phone/ArgumentText.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace skarvo {
namespace {

// Throws unless the command got exactly this many positional words, so parse can index rest
// without further checks; the message drops the plural "s" for a count of 1.
void expectCount(std::string_view command, const std::vector<std::string>& rest, std::size_t count) {
    if (rest.size() != count)
        throw usageError(std::string(command) + " takes " + std::to_string(count) + " argument" + (count == 1 ? "" : "s") +
                         ", got " + std::to_string(rest.size()));
}

// Matches the exact lower-case spelling only: "ctrl" gives control, while "Ctrl" or an empty part
// gives nullopt, which parseCombo turns into a usage error.
std::optional<Modifiers> modifierNamed(std::string_view name) {
    if (name == "command" || name == "cmd")
        return Modifiers::command;
    if (name == "control" || name == "ctrl")
        return Modifiers::control;
    if (name == "option" || name == "opt" || name == "alt")
        return Modifiers::option;
    if (name == "shift")
        return Modifiers::shift;
    return std::nullopt;
}

} // namespace

// check-shortcuts is not among these commands, although parse accepts it.
bool InputArguments::isCommand(std::string_view command) {
    return command == "tap" || command == "drag" || command == "scroll" || command == "key" || command == "type" ||
           command == "shortcut";
}

bool InputArguments::isOption(std::string_view name) { return name == "--right" || name == "--modifiers"; }

bool InputArguments::optionTakesValue(std::string_view name) { return name == "--modifiers"; }

// Splits the text at "+", reads each part but the last as a modifier and the last as the key.
// "control+shift+left" gives the parts control, shift and left.
KeyCombo InputArguments::parseCombo(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The bound is inclusive so that a text ending right after a separator still yields its empty
    // last part. Even an empty text gives one part, which keeps parts.back() below valid.
    while (start <= text.size()) {
        std::size_t plus = text.find('+', start);
        // In "command++" the first "+" at 7 separates; the next search starts at 8, finds the
        // final "+" there and takes it as the key, giving "command" and "+".
        if (plus == start && plus + 1 == text.size()) // a trailing "+" is the key itself
            plus = std::string::npos;
        parts.push_back(text.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
        if (plus == std::string::npos)
            break;
        start = plus + 1;
    }
    Modifiers modifiers;
    // Stops before the last part, which is the key; a single part therefore has no modifiers.
    for (std::size_t index = 0; index + 1 < parts.size(); ++index) {
        const std::optional<Modifiers> modifier = modifierNamed(parts[index]);
        if (!modifier)
            throw usageError("a combo's modifier must be command, control, option or shift, got " + shownArgument(parts[index]));
        modifiers.insert(*modifier);
    }
    const std::string& key = parts.back();
    KeyCombo combo;
    // Key names are tried before characters, so "left" becomes the named key and a word that names
    // no key is left for the isWellFormed check to judge.
    if (const std::optional<NamedKey> named = namedKeyFromRawValue(key))
        combo = KeyCombo::named(*named, modifiers);
    else
        combo = KeyCombo::character(key, modifiers);
    if (!combo.isWellFormed())
        throw usageError("a combo needs one character or a key name (escape, left, f5, ...), got " + shownArgument(text));
    return combo;
}

// Options are read before the positional words, so a misplaced option is reported ahead of a wrong
// count. When an option is repeated, the last value stays.
InputArguments InputArguments::parse(std::string_view command, const std::vector<std::string>& rest,
                                     const std::vector<ShortcutArguments::Option>& options) {
    InputArguments result;
    for (const ShortcutArguments::Option& option : options) {
        if (option.name == "--window") {
            // The upper limit is the largest 32-bit value, so the cast cannot cut off bits. This
            // option is accepted with every command.
            result.windowID = static_cast<std::uint32_t>(
                argumentInteger(option.value.value_or(""), "--window", 0, std::numeric_limits<std::uint32_t>::max()));
        } else if (option.name == "--right" && (command == "tap" || command == "drag")) {
            if (option.value)
                throw usageError("--right takes no value");
            result.button = MouseButton::right;
        } else if (option.name == "--modifiers" && command == "key") {
            // Limited to 0 to 255 because the bits are stored in one byte.
            result.modifiers = Modifiers(static_cast<std::uint8_t>(argumentInteger(option.value.value_or(""), "--modifiers", 0, 255)));
        } else {
            throw usageError(option.name + " is not an option of " + std::string(command));
        }
    }
    if (command == "tap") {
        expectCount(command, rest, 2);
        result.kind = Kind::tap;
        // Points are limited to the range 0 to 1, both ends included.
        result.x = argumentNumber(rest[0], "x", 0, 1);
        result.y = argumentNumber(rest[1], "y", 0, 1);
    } else if (command == "drag") {
        expectCount(command, rest, 4);
        result.kind = Kind::drag;
        result.x = argumentNumber(rest[0], "x1", 0, 1);
        result.y = argumentNumber(rest[1], "y1", 0, 1);
        result.x2 = argumentNumber(rest[2], "x2", 0, 1);
        result.y2 = argumentNumber(rest[3], "y2", 0, 1);
    } else if (command == "scroll") {
        expectCount(command, rest, 4);
        result.kind = Kind::scroll;
        result.x = argumentNumber(rest[0], "x", 0, 1);
        result.y = argumentNumber(rest[1], "y", 0, 1);
        result.dx = argumentNumber(rest[2], "dx", -kMaxScrollDistance, kMaxScrollDistance);
        result.dy = argumentNumber(rest[3], "dy", -kMaxScrollDistance, kMaxScrollDistance);
    } else if (command == "key") {
        expectCount(command, rest, 1);
        result.kind = Kind::key;
        // Zero is refused, and the upper limit 0xFFFF fits the 16-bit field.
        result.usage = static_cast<std::uint16_t>(argumentInteger(rest[0], "a key's HID usage", 1, 0xFFFF));
    } else if (command == "type") {
        // The text must come as one argument; several unquoted words fail the count.
        expectCount(command, rest, 1);
        result.kind = Kind::type;
        if (rest[0].empty())
            throw usageError("type needs a text, got an empty one");
        result.text = UnicodeText::repairedUTF8(rest[0]);
    } else if (command == "shortcut") {
        expectCount(command, rest, 1);
        result.kind = Kind::shortcut;
        // Exactly one combo is stored, which InputCommands::events relies on when it takes the
        // front.
        result.combos = {parseCombo(rest[0])};
    } else if (command == "check-shortcuts") {
        if (rest.empty())
            throw usageError("check-shortcuts needs --library or at least one combo");
        result.kind = Kind::check;
        // One bad combo throws and so fails the whole command.
        for (const std::string& word : rest)
            result.combos.push_back(parseCombo(word));
    } else {
        throw usageError("unknown command " + shownArgument(command));
    }
    return result;
}

} // namespace skarvo
