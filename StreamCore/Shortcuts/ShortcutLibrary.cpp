// ShortcutLibrary.cpp
#include "StreamCore/Shortcuts/ShortcutLibrary.hpp"

#include <algorithm>
#include <unordered_set>

namespace skarvo {

// Looks up buttons and combos in a catalogue of one default set and ordered app sets, and converts
// it to and from JSON. The button lookup builds on appSet, where the first match decides alone: a
// later set listing the same identifier is not reached. Results are copies built afresh on each
// call, so they don't follow later changes to the catalogue.
std::optional<ShortcutSet> ShortcutLibrary::appSet(std::string_view bundleID) const {
    if (bundleID.empty())
        return std::nullopt;
    for (const ShortcutSet& set : appSets)
        for (const std::string& candidate : set.bundleIDs)
            if (candidate == bundleID)
                return set;
    return std::nullopt;
}

std::vector<Shortcut> ShortcutLibrary::shortcuts(std::string_view bundleID) const {
    const std::optional<ShortcutSet> set = appSet(bundleID);
    if (!set)
        return defaultSet.shortcuts;
    std::vector<Shortcut> result = set->shortcuts;
    if (!set->includesDefault)
        return result;
    // Only actions are compared: a default button doing what an app button does is left out
    // whatever its id or label.
    for (const Shortcut& general : defaultSet.shortcuts) {
        // Checks against the set's own buttons, not the growing result, so two default buttons
        // that share an action both stay.
        const bool shadowed = std::any_of(set->shortcuts.begin(), set->shortcuts.end(),
                                          [&](const Shortcut& own) { return own.action == general.action; });
        if (!shadowed)
            result.push_back(general);
    }
    return result;
}

std::vector<KeyCombo> ShortcutLibrary::keyCombos() const {
    std::vector<KeyCombo> combos;
    std::unordered_set<KeyCombo> seen;
    const auto collect = [&](const ShortcutSet& set) {
        for (const Shortcut& shortcut : set.shortcuts) {
            // Must come before the std::get below, which throws when the action holds another
            // alternative.
            if (shortcut.action.kind() != ShortcutAction::Kind::key)
                continue;
            const KeyCombo& combo = std::get<ShortcutAction::Key>(shortcut.action.value).combo;
            // The insert succeeds only for a combo not met before: default A, B and an app set B,
            // C give A, B, C.
            if (seen.insert(combo).second)
                combos.push_back(combo);
        }
    };
    collect(defaultSet);
    for (const ShortcutSet& set : appSets)
        collect(set);
    return combos;
}

void toJson(JsonOut& out, const ShortcutLibrary& library) {
    out.encode("defaultSet", library.defaultSet);
    out.encode("appSets", library.appSets);
}

void fromJson(const JsonIn& in, ShortcutLibrary& library) {
    library.defaultSet = in.decode<ShortcutSet>("defaultSet");
    library.appSets = in.decode<std::vector<ShortcutSet>>("appSets");
}

} // namespace skarvo
