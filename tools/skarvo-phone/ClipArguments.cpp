// ClipArguments.cpp
#include "tools/skarvo-phone/ClipArguments.hpp"

#include "tools/skarvo-phone/ArgumentText.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"

#include <limits>

namespace skarvo {

// Checks the words and options of the clip command in two stages. The loop over the options
// refuses those that do not fit the action, checks whether a value is present, and stores what it
// reads. Rules that involve several options wait until the loop is over, because options may come
// in any order. A repeated option overwrites the earlier one.
bool ClipArguments::isOption(std::string_view name) {
    return name == "--text" || name == "--file" || name == "--format" || name == "--paste" || name == "--concealed" ||
           name == "--save";
}

// --window is missing here and in the list above; parse deals with its value itself.
bool ClipArguments::optionTakesValue(std::string_view name) {
    return name == "--text" || name == "--file" || name == "--format" || name == "--save";
}

ClipArguments ClipArguments::parse(const std::vector<std::string>& rest,
                                   const std::vector<ShortcutArguments::Option>& options) {
    if (rest.size() != 1 || (rest[0] != "send" && rest[0] != "get"))
        throw usageError("clip takes send or get");
    ClipArguments result;
    result.action = rest[0] == "send" ? Action::send : Action::get;
    // Kept as text beside the result, whose format field has a default and so could not show
    // whether --format was given.
    std::optional<std::string> format;
    for (const ShortcutArguments::Option& option : options) {
        const std::string& name = option.name;
        const bool sendOnly = name == "--text" || name == "--file" || name == "--format" || name == "--paste";
        if (sendOnly && result.action != Action::send)
            throw usageError(name + " is only for clip send");
        if ((name == "--concealed" || name == "--save") && result.action != Action::get)
            throw usageError(name + " is only for clip get");
        // Complains when a value is missing or unwanted, which lets the branches below dereference
        // it. --window is exempt because optionTakesValue is false for it, so "--window 7" would
        // be refused.
        if (optionTakesValue(name) != option.value.has_value() && name != "--window")
            throw usageError(optionTakesValue(name) ? name + " needs a value" : name + " takes no value");
        if (name == "--text") {
            // An empty text is accepted and still counts as given, unlike an empty file or
            // directory name.
            result.text = *option.value;
        } else if (name == "--file") {
            if (option.value->empty())
                throw usageError("--file needs a file name, got an empty text");
            result.file = std::filesystem::path(*option.value);
        } else if (name == "--format") {
            format = *option.value;
        } else if (name == "--paste") {
            result.paste = true;
        } else if (name == "--concealed") {
            result.includeConcealed = true;
        } else if (name == "--save") {
            if (option.value->empty())
                throw usageError("--save needs a directory, got an empty text");
            result.saveDirectory = std::filesystem::path(*option.value);
        } else if (name == "--window") {
            if (!option.value)
                throw usageError("--window needs a window ID");
            // The range is checked before the cast, so no ID is cut down to 32 bits.
            result.windowID = static_cast<std::uint32_t>(
                argumentInteger(*option.value, "--window", 0, std::numeric_limits<std::uint32_t>::max()));
        } else {
            throw usageError(name + " is not a clip option");
        }
    }
    // The checks below concern sending, and the loop has already refused send options for get.
    if (result.action == Action::get)
        return result;
    // Equal means both or neither were given; exactly one must be.
    if (result.text.has_value() == result.file.has_value())
        throw usageError("clip send takes either --text or --file");
    if (result.text && format)
        throw usageError("--format goes with --file");
    if (result.file) {
        if (!format)
            throw usageError("--file needs --format png, jpeg, html, rtf, url or text");
        // The user's word "text" stands for plainText. The raw name "plainText" is refused below,
        // even where the lookup knows it, so the format has one spelling.
        const std::optional<ClipboardFormat> parsed =
            *format == "text" ? std::optional(ClipboardFormat::plainText) : clipboardFormatFromRawValue(*format);
        if (!parsed || *format == "plainText")
            throw usageError("--format must be png, jpeg, html, rtf, url or text, got " + shownArgument(*format));
        result.format = *parsed;
    }
    return result;
}

} // namespace skarvo
