// ShortcutArguments.hpp
//
// The command line of the phone's shortcut commands:
//   shortcuts <bundle ID> [--store FILE]   the strip for an app, over a user shortcut document
//   check-shortcuts --library [--window ID] ask the host which catalogue combos it cannot type
//   sticky [--window ID] <step>...          input sent through the sticky modifier keys
// Steps of sticky, in order: latch <modifier>, lock <modifier>, type <text>, key <HID usage>,
// tap <x> <y>, scroll <x> <y> <dx> <dy>; a modifier is control, option, shift or command, and
// positions are fractions of the streamed picture (0 to 1).
#pragma once

#include "StreamCore/Input/ModifierKey.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skarvo {

struct StickyStep {
    enum class Kind { latch, lock, type, key, tap, scroll };

    Kind kind = Kind::latch;
    ModifierKey modifier = ModifierKey::command; // latch, lock
    std::string text;                           // type
    std::uint16_t usage = 0;                    // key
    double x = 0;                               // tap, scroll
    double y = 0;
    double dx = 0; // scroll, in pixels
    double dy = 0;

    bool operator==(const StickyStep&) const = default;
};

// The step as the user wrote it, for messages; typed text is not repeated.
std::string describe(const StickyStep& step);

struct ShortcutArguments {
    // An option of these commands as the general parser met it.
    struct Option {
        std::string name;
        std::optional<std::string> value;
    };

    std::string bundleID;                          // shortcuts
    std::optional<std::filesystem::path> document; // shortcuts --store FILE
    bool library = false;                          // check-shortcuts --library
    std::optional<std::uint32_t> windowID;         // check-shortcuts, sticky: --window ID
    std::vector<StickyStep> steps;                 // sticky

    static bool isCommand(std::string_view command);
    // Whether the general parser should hand the option over, and whether it takes a value.
    static bool isOption(std::string_view name);
    static bool optionTakesValue(std::string_view name);

    // The arguments after the command word, and the options handed over. `store` is the value
    // of --store, which for `shortcuts` names the user document. Throws PhoneError (Usage).
    static ShortcutArguments parse(std::string_view command, const std::vector<std::string>& rest,
                                   const std::vector<Option>& options, const std::optional<std::filesystem::path>& store);
};

} // namespace skarvo
