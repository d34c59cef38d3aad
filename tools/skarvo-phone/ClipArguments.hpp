// ClipArguments.hpp
//
// The command line of the phone's clipboard commands:
//   clip send --text T [--paste]                     send text to the host's clipboard
//   clip send --file F --format FORMAT [--paste]     send a file's bytes as one format:
//                                                    png, jpeg, html, rtf, url or text
//   clip get [--concealed] [--save DIR]              ask for the host's clipboard and write what
//                                                    arrives to DIR/clipboard.EXT
// With --paste the host pastes the content into the streamed window; --window ID streams that
// window first. The text of --text is never repeated in an error.
#pragma once

#include "StreamCore/Clipboard/ClipboardFormat.hpp"
#include "tools/skarvo-phone/ShortcutArguments.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skarvo {

struct ClipArguments {
    enum class Action { send, get };

    Action action = Action::get;
    std::optional<std::string> text;            // --text
    std::optional<std::filesystem::path> file;  // --file
    ClipboardFormat format = ClipboardFormat::plainText; // --format (with --file)
    bool paste = false;                         // --paste
    bool includeConcealed = false;              // --concealed
    std::filesystem::path saveDirectory = ".";  // --save
    std::optional<std::uint32_t> windowID;      // --window

    static bool isOption(std::string_view name);
    static bool optionTakesValue(std::string_view name);
    // `rest` are the words after "clip". Throws PhoneError (Usage).
    static ClipArguments parse(const std::vector<std::string>& rest, const std::vector<ShortcutArguments::Option>& options);
};

} // namespace skarvo
