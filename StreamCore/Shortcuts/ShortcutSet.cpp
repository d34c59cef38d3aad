// ShortcutSet.cpp
#include "StreamCore/Shortcuts/ShortcutSet.hpp"

#include "StreamCore/Text/UnicodeText.hpp"

#include <algorithm>

namespace skarvo {

// Compares shortcut sets and converts them to and from JSON. Equality accepts canonically
// equivalent identifiers while the library's lookup compares them exactly, so two equal sets can
// still match different identifier strings.
bool ShortcutSet::operator==(const ShortcutSet& other) const {
    const auto sameText = [](const std::string& a, const std::string& b) {
        return UnicodeText::isCanonicallyEquivalent(a, b);
    };
    // The four-iterator std::equal also fails on different lengths, and order counts: identifiers
    // a, b differ from b, a.
    return includesDefault == other.includesDefault && sameText(id, other.id) && sameText(name, other.name) &&
           std::equal(bundleIDs.begin(), bundleIDs.end(), other.bundleIDs.begin(), other.bundleIDs.end(), sameText) &&
           shortcuts == other.shortcuts;
}

void toJson(JsonOut& out, const ShortcutSet& set) {
    out.encode("id", set.id);
    out.encode("name", set.name);
    out.encode("bundleIDs", set.bundleIDs);
    out.encode("shortcuts", set.shortcuts);
    out.encode("includesDefault", set.includesDefault);
}

// The keys must stay the same as those toJson writes, or stored sets no longer read back.
void fromJson(const JsonIn& in, ShortcutSet& set) {
    set.id = in.decode<std::string>("id");
    set.name = in.decode<std::string>("name");
    set.bundleIDs = in.decode<std::vector<std::string>>("bundleIDs");
    set.shortcuts = in.decode<std::vector<Shortcut>>("shortcuts");
    set.includesDefault = in.decode<bool>("includesDefault");
}

} // namespace skarvo
