// NameSearch.hpp
//
// The phone's name search, shared by the app launcher and the window overview. A query is cut
// into words; a name matches a word when it contains it ignoring case and diacritics, so
// "cafe" finds "Café Menu". Before anything is compared, the Turkish dotted and dotless i are
// mapped to the plain letters, because case folding alone keeps "ı" apart from "i" and a user
// typing on a Turkish keyboard would otherwise miss every name written with a plain i.
#pragma once

#include "StreamCore/Text/UnicodeText.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace skarvo {

// How the search compares a name with a word: ignoring case and diacritics.
constexpr TextFolding kSearchFolding = TextFolding::caseInsensitive | TextFolding::diacriticInsensitive;

// U+0131 (ı) becomes i and U+0130 (İ) becomes I; nothing else changes.
std::string searchFolded(std::string_view text);

// The query's words after search folding: cut at every whitespace character, line breaks
// included, empty pieces dropped. An empty or all-whitespace query has no words.
std::vector<std::string> searchTokens(std::string_view query);

// True when every token occurs, ignoring case and diacritics, in at least one of the names
// (each name search-folded first). No tokens: true. Tokens but no names: false.
bool matchesAllTokens(const std::vector<std::string>& tokens, const std::vector<std::string>& names);

} // namespace skarvo
