// ShortcutArguments.cpp
#include "tools/skarvo-phone/ShortcutArguments.hpp"

#include "StreamCore/Shortcuts/CustomShortcuts.hpp"
#include "tools/skarvo-phone/ArgumentText.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace skarvo {
namespace {

// Turns the command lines of the three shortcut commands into a ShortcutArguments, or throws a
// usage error that says what was wrong. The general parser uses isCommand, isOption and
// optionTakesValue to decide what to hand over, and parse() then checks the options against the
// command before it reads the remaining words. For sticky those words go through parseSteps, which
// reads a flat word list as steps of varying length. Numbers are range-checked before they are
// narrowed to their fields.
constexpr std::string_view kShortcuts = "shortcuts";
constexpr std::string_view kCheckShortcuts = "check-shortcuts";
constexpr std::string_view kSticky = "sticky";

// Key usages are read in hex as well, the way keyboard tables print them.
long long integerOrHex(std::string_view text, const std::string& what, long long minimum, long long maximum) {
    long long value = 0;
    int base = 10;
    std::string_view digits = text;
    // std::from_chars does not accept a 0x prefix itself, so it is removed here and selects the
    // base: "0x2C" is read as 44, while "2C" stays decimal and is refused at the C.
    if (digits.starts_with("0x") || digits.starts_with("0X")) {
        base = 16;
        digits.remove_prefix(2);
    }
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // Comparing end with the end of the digits refuses trailing characters, as in "12ab", which
    // from_chars alone would read as 12. A bare "0x" leaves no digits and is refused too, and a
    // value too large for long long comes back as an error.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value < minimum ||
        value > maximum)
        throw usageError(what + " must be a whole number from " + std::to_string(minimum) + " to " +
                         std::to_string(maximum) + ", got " + shownArgument(text));
    return value;
}

// The match is exact and case-sensitive, against the names caseName gives.
ModifierKey modifierNamed(const std::string& name) {
    for (ModifierKey key : kAllModifierKeys)
        if (caseName(key) == name)
            return key;
    throw usageError("a modifier must be control, option, shift or command, got " + shownArgument(name));
}

std::vector<StickyStep> parseSteps(const std::vector<std::string>& words) {
    std::vector<StickyStep> steps;
    // `at` is the next unread word. For "tap 0.5 0.25 key 0x28" it goes to 1 after the word tap,
    // to 3 after its two values, to 4 after key and to 5 after the usage, which ends the loop.
    for (std::size_t at = 0; at < words.size();) {
        const std::string& word = words[at++];
        auto take = [&](std::size_t count) {
            // `at` never passes words.size(), because it grows only after a check, so this
            // unsigned subtraction cannot wrap.
            if (words.size() - at < count)
                throw usageError("the sticky step " + word + " needs " + std::to_string(count) + " value" +
                                 (count == 1 ? "" : "s"));
            std::vector<std::string> values(words.begin() + static_cast<long>(at),
                                            words.begin() + static_cast<long>(at + count));
            // Moving `at` here makes the loop resume at the next step's name. Each branch must
            // take exactly the values its step has, or a leftover value would be read as a step
            // name.
            at += count;
            return values;
        };
        StickyStep step;
        if (word == "latch" || word == "lock") {
            step.kind = word == "latch" ? StickyStep::Kind::latch : StickyStep::Kind::lock;
            step.modifier = modifierNamed(take(1)[0]);
        } else if (word == "type") {
            step.kind = StickyStep::Kind::type;
            // The word after type is taken as text whatever it says, so "type tap" types "tap" and
            // starts no tap step.
            step.text = take(1)[0];
            if (step.text.empty())
                throw usageError("type needs a text, got an empty one");
        } else if (word == "key") {
            step.kind = StickyStep::Kind::key;
            // The upper bound 0xFFFF is the largest value a 16-bit usage holds, so the cast loses
            // nothing.
            step.usage = static_cast<std::uint16_t>(integerOrHex(take(1)[0], "a key's HID usage", 1, 0xFFFF));
        } else if (word == "tap") {
            step.kind = StickyStep::Kind::tap;
            const auto values = take(2);
            step.x = argumentNumber(values[0], "a tap's x", 0, 1);
            step.y = argumentNumber(values[1], "a tap's y", 0, 1);
        } else if (word == "scroll") {
            step.kind = StickyStep::Kind::scroll;
            const auto values = take(4);
            step.x = argumentNumber(values[0], "a scroll's x", 0, 1);
            step.y = argumentNumber(values[1], "a scroll's y", 0, 1);
            // Distances may be negative, with the same limit in both directions, unlike the
            // positions, which run from 0 to 1.
            step.dx = argumentNumber(values[2], "a scroll's dx", -kMaxScrollDistance, kMaxScrollDistance);
            step.dy = argumentNumber(values[3], "a scroll's dy", -kMaxScrollDistance, kMaxScrollDistance);
        } else {
            throw usageError("unknown sticky step " + shownArgument(word) + " (latch, lock, type, key, tap or scroll)");
        }
        steps.push_back(std::move(step));
    }
    // An empty word list skips the loop and is refused here.
    if (steps.empty())
        throw usageError("sticky needs at least one step");
    return steps;
}

} // namespace

std::string describe(const StickyStep& step) {
    switch (step.kind) {
    case StickyStep::Kind::latch: return "latch " + std::string(caseName(step.modifier));
    case StickyStep::Kind::lock: return "lock " + std::string(caseName(step.modifier));
    // The size counts bytes, not characters: an "é" in UTF-8 counts as 2.
    case StickyStep::Kind::type: return "type (" + std::to_string(step.text.size()) + " bytes)";
    // The usage is shown in decimal even if it was typed in hex, so 0x28 appears as 40.
    case StickyStep::Kind::key: return "key " + std::to_string(step.usage);
    case StickyStep::Kind::tap: return "tap " + shortestDecimal(step.x) + " " + shortestDecimal(step.y);
    case StickyStep::Kind::scroll:
        return "scroll " + shortestDecimal(step.x) + " " + shortestDecimal(step.y) + " " + shortestDecimal(step.dx) + " " + shortestDecimal(step.dy);
    }
    return {};
}

bool ShortcutArguments::isCommand(std::string_view command) {
    return command == kShortcuts || command == kCheckShortcuts || command == kSticky;
}

bool ShortcutArguments::isOption(std::string_view name) { return name == "--library" || name == "--window"; }

bool ShortcutArguments::optionTakesValue(std::string_view name) { return name == "--window"; }

ShortcutArguments ShortcutArguments::parse(std::string_view command, const std::vector<std::string>& rest,
                                           const std::vector<Option>& options,
                                           const std::optional<std::filesystem::path>& store) {
    ShortcutArguments result;
    // Options are checked before the command's own arguments, so a misplaced option is reported
    // first. If --window is given more than once, the last value stays.
    for (const Option& option : options) {
        if (option.name == "--library") {
            if (command != kCheckShortcuts)
                throw usageError("--library is only for the check-shortcuts command");
            if (option.value)
                throw usageError("--library takes no value");
            result.library = true;
        } else if (option.name == "--window") {
            // Only shortcuts is excluded here; an unknown command is refused further down.
            if (command == kShortcuts)
                throw usageError("--window is only for the check-shortcuts and sticky commands");
            // A missing value becomes an empty text, which integerOrHex refuses with its usual
            // message. The range is that of a 32-bit ID, 0 included, so the cast keeps the value.
            result.windowID = static_cast<std::uint32_t>(
                integerOrHex(option.value.value_or(""), "--window", 0, std::numeric_limits<std::uint32_t>::max()));
        } else {
            throw usageError("unknown option " + shownArgument(option.name));
        }
    }
    if (command == kShortcuts) {
        if (rest.size() != 1)
            throw usageError("shortcuts takes 1 argument, the app's bundle ID, got " + std::to_string(rest.size()));
        // Checked before the ID is stored, so a result for shortcuts carries only an ID that
        // isEditable accepts.
        if (!CustomShortcuts::isEditable(rest.front()))
            throw usageError("a bundle ID must have 1 to " + std::to_string(CustomShortcuts::maxBundleIDBytes) +
                             " bytes, got " + std::to_string(rest.front().size()));
        result.bundleID = rest.front();
        result.document = store; // for this command --store names the user document
    } else if (command == kCheckShortcuts) {
        if (!rest.empty())
            throw usageError("check-shortcuts takes no arguments, got " + std::to_string(rest.size()));
        // Without --library there would be nothing to check, so the flag is required, not assumed.
        if (!result.library)
            throw usageError("check-shortcuts needs --library: the combos of the built-in catalogue are checked");
    } else if (command == kSticky) {
        // The steps are parsed in full before anything is returned, so one bad step refuses the
        // whole command line.
        result.steps = parseSteps(rest);
    } else {
        throw usageError("unknown command " + shownArgument(command));
    }
    return result;
}

} // namespace skarvo
