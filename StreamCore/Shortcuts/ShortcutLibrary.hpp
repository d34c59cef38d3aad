// ShortcutLibrary.hpp
//
// The catalogue of shortcut buttons: one default set for any app and app sets searched in
// order. It answers which buttons to show for the app in front and which combos the catalogue
// holds (so the phone can ask the host which of them cannot be delivered).
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"
#include "StreamCore/Shortcuts/ShortcutSet.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace skarvo {

struct ShortcutLibrary {
    ShortcutSet defaultSet;
    std::vector<ShortcutSet> appSets; // searched in order

    // The first app set listing exactly this identifier (case-sensitive, whole string); never
    // the default set, and nothing for the empty identifier.
    std::optional<ShortcutSet> appSet(std::string_view bundleID) const;

    // The app set's buttons, followed (when it includes the default) by the default buttons
    // whose action none of its own buttons has; the default buttons when no set matches.
    std::vector<Shortcut> shortcuts(std::string_view bundleID) const;

    // Every key combo of the catalogue once, in first-appearance order: the default set first,
    // then the app sets; window actions are not combos.
    std::vector<KeyCombo> keyCombos() const;

    // The catalogue the phone ships: the general buttons for any app, then the sets for
    // terminals, browsers, code editors and Xcode. Built once, on first use, from any thread.
    static const ShortcutLibrary& builtIn();
    // The 21 general buttons of the built-in default set, in display order.
    static const std::vector<Shortcut>& defaultShortcuts();

    bool operator==(const ShortcutLibrary&) const = default;
};

void toJson(JsonOut& out, const ShortcutLibrary& library);
void fromJson(const JsonIn& in, ShortcutLibrary& library);

} // namespace skarvo
