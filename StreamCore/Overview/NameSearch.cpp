// NameSearch.cpp
#include "StreamCore/Overview/NameSearch.hpp"

#include "StreamCore/Text/UnicodeText.hpp"

namespace skarvo {
namespace {

constexpr std::string_view kDotlessSmallI = "\xC4\xB1";    // U+0131
constexpr std::string_view kDottedCapitalI = "\xC4\xB0";   // U+0130
void replaceAll(std::string& text, std::string_view what, std::string_view with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

} // namespace

std::string searchFolded(std::string_view text) {
    std::string out(text);
    replaceAll(out, kDotlessSmallI, "i");
    replaceAll(out, kDottedCapitalI, "I");
    return out;
}

std::vector<std::string> searchTokens(std::string_view query) {
    return UnicodeText::splitAtWhitespace(searchFolded(query));
}

bool matchesAllTokens(const std::vector<std::string>& tokens, const std::vector<std::string>& names) {
    if (tokens.empty())
        return true;
    if (names.empty())
        return false;
    std::vector<std::string> folded;
    folded.reserve(names.size());
    for (const std::string& name : names)
        folded.push_back(searchFolded(name));
    for (const std::string& token : tokens) {
        bool found = false;
        for (const std::string& name : folded) {
            if (UnicodeText::contains(name, token, kSearchFolding)) {
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

} // namespace skarvo
