// ParsedUrl.cpp
#include "StreamCore/Clipboard/ParsedUrl.hpp"

namespace skarvo {
namespace {

// Checks a text against the characters a URI reference may hold and splits off its scheme. parse
// finds the scheme, marks out the authority, then walks the rest byte by byte, and the first byte
// that may not stand where it is rejects the whole text. The character tests compare ASCII ranges
// directly, so the locale plays no part and bytes above 0x7F match none of them.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isUnreservedOrSubDelim(char c) {
    if (isAlpha(c) || isDigit(c))
        return true;
    switch (c) {
    case '-': case '.': case '_': case '~':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
        return true;
    default: return false;
    }
}

// Where the scheme ends (the index of its ':'), or npos for a relative reference.
std::size_t schemeEnd(std::string_view text) {
    if (text.empty() || !isAlpha(text.front()))
        return std::string_view::npos;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':')
            return i;
        // A '/', '?' or '#' before any ':' ends the search, so the colon in "a/b:c" belongs to the
        // path and the reference is relative.
        if (!(isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'))
            return std::string_view::npos;
    }
    return std::string_view::npos;
}

char lowered(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

std::optional<ParsedUrl> ParsedUrl::parse(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    const std::size_t colon = schemeEnd(text);
    // schemeEnd has already checked the scheme, so the walk below starts after its ':'. For "a:"
    // this equals the text's size, which substr still accepts.
    const std::size_t restStart = colon == std::string_view::npos ? 0 : colon + 1;

    // The authority follows "//" and ends at the next '/', '?' or '#'; only there may an IP
    // literal in brackets stand.
    std::size_t authorityEnd = restStart;
    if (text.substr(restStart, 2) == "//") {
        authorityEnd = text.find_first_of("/?#", restStart + 2);
        if (authorityEnd == std::string_view::npos)
            authorityEnd = text.size();
    }

    bool inFragment = false;
    for (std::size_t i = restStart; i < text.size(); ++i) {
        const char c = text[i];
        if (isUnreservedOrSubDelim(c))
            continue;
        switch (c) {
        case ':': case '/': case '?': case '@': continue;
        case '#':
            if (inFragment)
                return std::nullopt;
            inFragment = true;
            continue;
        case '[': case ']':
            if (i < authorityEnd)
                continue;
            return std::nullopt;
        case '%':
            // Both digits must exist before they are read, so a text ending in "%4" is refused
            // here.
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))
                return std::nullopt;
            // Skips the two digits just checked; the `continue` then steps past the last of them.
            i += 2;
            continue;
        default: return std::nullopt;
        }
    }
    ParsedUrl url;
    url.text = std::string(text);
    if (colon != std::string_view::npos)
        url.scheme = std::string(text.substr(0, colon));
    return url;
}

bool ParsedUrl::isFileURL() const {
    if (scheme.size() != 4)
        return false;
    // The size check above keeps both indexes in range. The scheme is stored with the case it was
    // given, so each letter is lowered here.
    for (std::size_t i = 0; i < 4; ++i)
        if (lowered(scheme[i]) != "file"[i])
            return false;
    return true;
}

} // namespace skarvo
