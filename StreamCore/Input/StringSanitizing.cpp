// StringSanitizing.cpp
#include "StreamCore/Input/StringSanitizing.hpp"

#include <unordered_set>

namespace skarvo {

// Reduces a list to its acceptable strings, in order of first appearance, with sanitizedString as
// the test for each one. Rejected strings and repeats take no place in the limit of 64, which
// counts kept strings only.
std::vector<std::string> sanitizedStrings(const std::vector<std::string>& strings) {
    std::vector<std::string> kept;
    std::unordered_set<std::string> seen;
    for (const std::string& string : strings) {
        if (kept.size() == kMaxSanitizedStrings)
            break;
        if (sanitizedString(string) && seen.insert(string).second)
            kept.push_back(string);
    }
    return kept;
}

std::optional<std::string> sanitizedString(const std::string& string) {
    if (string.empty() || string.size() > kMaxSanitizedStringBytes)
        return std::nullopt;
    return string;
}

} // namespace skarvo
