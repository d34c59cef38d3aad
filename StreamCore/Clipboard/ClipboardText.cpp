// ClipboardText.cpp
#include "StreamCore/Clipboard/ClipboardText.hpp"

namespace skarvo {

// Rewrites line endings in one pass: each CR is written as LF at once, and an LF directly after it
// is skipped.
std::string ClipboardText::unixLineEndings(std::string_view text) {
    if (text.find('\r') == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    bool afterCarriageReturn = false;
    for (char c : text) {
        if (c == '\r') {
            out.push_back('\n');
            afterCarriageReturn = true;
            continue;
        }
        if (!(c == '\n' && afterCarriageReturn))
            out.push_back(c);
        // Cleared after one byte, so only the first LF after a CR is dropped: CR LF LF gives two
        // LFs.
        afterCarriageReturn = false;
    }
    return out;
}

} // namespace skarvo
