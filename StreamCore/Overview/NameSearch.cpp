// NameSearch.cpp
#include "StreamCore/Overview/NameSearch.hpp"

#include "StreamCore/Text/UnicodeText.hpp"

namespace skarvo {
namespace {

// Prepares names and queries for the search and tests whether every query word occurs in a name.
// `searchFolded` treats only the two Turkish letters; case and accents are left to the comparison
// with `kSearchFolding`. `matchesAllTokens` folds the names itself but takes the tokens as they
// come, so they should be made by `searchTokens`.
constexpr std::string_view kDotlessSmallI = "\xC4\xB1";    // U+0131
constexpr std::string_view kDottedCapitalI = "\xC4\xB0";   // U+0130
// Builds the result afresh rather than replacing in place: no shifting of the rest of the text
// at every match.
std::string replaceAll(std::string_view text, std::string_view what, std::string_view with) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    // `what` must not be empty, or the search would find it at the same place forever.
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, from)) {
        out.append(text.substr(from, at - from)).append(with);
        from = at + what.size();
    }
    return out.append(text.substr(from));
}

} // namespace

std::string searchFolded(std::string_view text) {
    return replaceAll(replaceAll(text, kDotlessSmallI, "i"), kDottedCapitalI, "I");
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
    // The names are folded once here instead of again for every token.
    for (const std::string& name : names)
        folded.push_back(searchFolded(name));
    // Different tokens may be found in different names: "photos bilder" matches an app named
    // "Photos" and "Bilder".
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
