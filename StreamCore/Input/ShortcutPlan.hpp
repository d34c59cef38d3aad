// ShortcutPlan.hpp
//
// How one shortcut is delivered on the current keyboard layout: the characters an application's
// menu item may show for it, its modifiers, and the key stroke to post when no menu item takes
// it. A key the layout types directly wins; keys found by probing the layout's key-equivalent
// matching come next; the command layer is searched last.
#pragma once

#include "StreamCore/Input/KeyboardLayoutTable.hpp"
#include "StreamCore/Input/HostKeyStroke.hpp"
#include "StreamCore/Shortcuts/KeyCombo.hpp"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace skarvo {

enum class LayoutLayer { plain, command };

struct ShortcutPlan {
    std::vector<std::string> menuCharacters; // lower case, the combo's own first; empty for a named key
    Modifiers modifiers;                     // the combo's, without caps lock
    std::optional<HostKeyStroke> keyStroke;   // nothing when the layout offers no key

    // `localized`: the keys a key-equivalent probe found for the combo (may be empty).
    static ShortcutPlan make(const KeyCombo& combo, const KeyboardLayoutTable& layout,
                             std::span<const HostKeyStroke> localized);

    // The key that types `character` (compared in lower case) with `modifiers`' shift and option
    // and the fewest extra ones, main block first.
    static std::optional<HostKeyStroke> typedStroke(const std::string& character, Modifiers modifiers,
                                                   const KeyboardLayoutTable& layout, LayoutLayer layer);
    // The probed key to prefer: in the main block, then with the fewest extra modifiers, then
    // the lower key.
    static std::optional<HostKeyStroke> bestLocalized(std::span<const HostKeyStroke> strokes, Modifiers modifiers);
    // Menu-item modifier bits: bit 0 shift, 1 option, 2 control, 3 no command.
    static Modifiers menuModifiers(int axModifiers);

    bool matchesMenuItem(const std::string& character, int axModifiers) const;

    bool operator==(const ShortcutPlan&) const = default;
};

} // namespace skarvo
