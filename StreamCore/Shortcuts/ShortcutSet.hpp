// ShortcutSet.hpp
//
// The buttons for a family of apps (terminals, browsers, ...), found by the apps' bundle
// identifiers; when includesDefault is set the general buttons follow the set's own.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"
#include "StreamCore/Shortcuts/Shortcut.hpp"

#include <string>
#include <vector>

namespace skarvo {

struct ShortcutSet {
    std::string id;
    std::string name; // shown to the user
    std::vector<std::string> bundleIDs; // compared exactly
    std::vector<Shortcut> shortcuts;    // in display order
    bool includesDefault = false;

    // The app sets of the built-in catalogue (ShortcutLibrary::builtIn()), built once on first use.
    static const ShortcutSet& terminal();
    static const ShortcutSet& browser();
    static const ShortcutSet& codeEditor();
    static const ShortcutSet& xcode();

    // Texts compare as canonically equivalent Unicode.
    bool operator==(const ShortcutSet& other) const;
};

void toJson(JsonOut& out, const ShortcutSet& set);
void fromJson(const JsonIn& in, ShortcutSet& set);

} // namespace skarvo
