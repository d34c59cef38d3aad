// OverviewArguments.cpp
#include "tools/skarvo-phone/OverviewArguments.hpp"

#include "tools/skarvo-phone/ArgumentText.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"

#include <limits>

namespace skarvo {

// Checks and reads the options and arguments of the overview commands. The three small predicates
// let the general parser recognize these commands and options and decide whether an option takes
// the next word; it then passes the collected words to parse(). parse() first holds every option
// against the command, then reads the remaining arguments by the command's own rule. A name added
// to one predicate needs its counterpart in parse(), or it is recognized here and then refused
// there.
bool OverviewArguments::isCommand(std::string_view command) {
    return command == "overview" || command == "thumbs" || command == "icons" || command == "activate" ||
           command == "apps" || command == "launch";
}

bool OverviewArguments::isOption(std::string_view name) {
    return name == "--watch" || name == "--size" || name == "--dir" || name == "--search";
}

bool OverviewArguments::optionTakesValue(std::string_view name) {
    return name == "--size" || name == "--dir" || name == "--search";
}

OverviewArguments OverviewArguments::parse(std::string_view command, const std::vector<std::string>& rest,
                                           const std::vector<ShortcutArguments::Option>& options) {
    OverviewArguments result;
    for (const ShortcutArguments::Option& option : options) {
        // Each option is tied to its commands here, so `icons --size 200` is refused even though
        // --size is a known option.
        const bool allowed = (option.name == "--watch" && command == "overview") ||
                             (option.name == "--size" && command == "thumbs") ||
                             (option.name == "--dir" && (command == "thumbs" || command == "icons")) ||
                             (option.name == "--search" && command == "apps");
        if (!allowed)
            throw usageError(option.name + " is not an option of " + std::string(command));
        if (option.name == "--watch") {
            // An inline value arrives here unchecked, so `--watch=1` is refused at this point.
            if (option.value)
                throw usageError("--watch takes no value");
            result.watch = true;
        } else if (option.name == "--search") {
            result.search = option.value.value_or("");
        } else if (option.name == "--size") {
            result.maxPixelSize = argumentInteger(option.value.value_or(""), "--size", 1, 100000);
        } else if (option.value && !option.value->empty()) {
            // A missing value and an empty one both fall through to the error below. Nothing here
            // checks that the directory exists.
            result.directory = std::filesystem::path(*option.value);
        } else {
            throw usageError("--dir needs a directory, got an empty text");
        }
    }
    if (command == "activate") {
        if (rest.size() != 1)
            throw usageError("activate takes 1 argument, the window ID, got " + std::to_string(rest.size()));
        // The range given to argumentInteger() is exactly that of 32 bits, so the cast cannot cut
        // the number.
        result.windowID = static_cast<std::uint32_t>(
            argumentInteger(rest.front(), "the window ID", 0, std::numeric_limits<std::uint32_t>::max()));
    } else if (command == "launch") {
        if (rest.size() != 1)
            throw usageError("launch takes 1 argument, the bundle ID, got " + std::to_string(rest.size()));
        result.bundleID = rest.front();
    } else if (command == "icons") {
        // No count check: zero IDs are valid and leave the list empty.
        result.bundleIDs = rest;
    } else if (!rest.empty()) {
        throw usageError(std::string(command) + " takes no arguments, got " + std::to_string(rest.size()));
    }
    return result;
}

} // namespace skarvo
