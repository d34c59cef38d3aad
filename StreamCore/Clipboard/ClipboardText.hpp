// ClipboardText.hpp
//
// Text rules of shared clipboard contents.
#pragma once

#include <string>
#include <string_view>

namespace skarvo {

struct ClipboardText {
    ClipboardText() = delete;

    // CR LF and a lone CR become LF (so CR CR LF is two LFs); a text without CR comes back as
    // it is. Both are ASCII and never occur inside a longer UTF-8 sequence, so this works on
    // the bytes.
    static std::string unixLineEndings(std::string_view text);
};

} // namespace skarvo
