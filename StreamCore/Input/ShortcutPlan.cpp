// ShortcutPlan.cpp
#include "StreamCore/Input/ShortcutPlan.hpp"

#include "StreamCore/Input/KeyMap.hpp"
#include "StreamCore/Text/UnicodeText.hpp"

#include <algorithm>
#include <array>
#include <bit>

namespace skarvo {
namespace {

// Decides how a shortcut reaches an application on a given keyboard layout. make gathers the
// characters a menu item may show and picks one key stroke, from typedStroke on the plain layer,
// then from the best probed stroke, then from typedStroke on the command layer. matchesMenuItem
// later compares a menu item with the finished plan. Nothing is kept between calls; the layout and
// the probed strokes are passed in.
constexpr std::uint16_t kMainBlockEnd = 64;
// Both ends are exclusive, so the outer block is keys 64 to 95.
constexpr std::uint16_t kOuterBlockEnd = 96;

// Ordered by the number of added modifiers. Each variant is tried on a whole block before the
// next, so the first match in a block has the fewest.
constexpr std::array<Modifiers, 4> kVariants{Modifiers{}, Modifiers::shift, Modifiers::option,
                                             Modifiers{Modifiers::shift, Modifiers::option}};

// A stroke with shift and option counts 1 when shift was asked for.
int extraCount(const HostKeyStroke& stroke, Modifiers modifiers) {
    return std::popcount(static_cast<unsigned>(stroke.modifiers.subtracting(modifiers).rawValue));
}

} // namespace

std::optional<HostKeyStroke> ShortcutPlan::typedStroke(const std::string& character, Modifiers modifiers,
                                                      const KeyboardLayoutTable& layout, LayoutLayer layer) {
    const std::string target = UnicodeText::lowercased(character);
    // Of the asked modifiers only shift and option take part in the lookup; the others return in
    // the resulting stroke.
    const Modifiers base = (layer == LayoutLayer::command ? Modifiers::command : Modifiers{})
                               .unionWith(modifiers.intersection({Modifiers::shift, Modifiers::option}));
    const std::array<std::pair<std::uint16_t, std::uint16_t>, 2> blocks{{{0, kMainBlockEnd}, {kMainBlockEnd, kOuterBlockEnd}}};
    for (const auto& [first, end] : blocks)
        for (Modifiers variant : kVariants)
            for (std::uint16_t key = first; key < end; ++key) {
                std::optional<std::string> typed = layout.character(key, base.unionWith(variant));
                if (!typed)
                    continue;
                // With shift asked for, the key for "a" may answer "A", which would miss the
                // lower-case target. Without it the answer is compared as it is.
                if (modifiers.contains(Modifiers::shift))
                    typed = UnicodeText::lowercased(*typed);
                if (*typed == target)
                    return HostKeyStroke{key, variant.unionWith(modifiers)};
            }
    return std::nullopt;
}

std::optional<HostKeyStroke> ShortcutPlan::bestLocalized(std::span<const HostKeyStroke> strokes, Modifiers modifiers) {
    if (strokes.empty())
        return std::nullopt;
    HostKeyStroke best = strokes.front();
    for (const HostKeyStroke& stroke : strokes.subspan(1)) {
        // The block outranks the count: a main-block stroke with two extra modifiers beats an
        // outer one with none.
        if (stroke.isOutsideMainBlock() != best.isOutsideMainBlock()) {
            if (!stroke.isOutsideMainBlock())
                best = stroke;
            continue;
        }
        const int extra = extraCount(stroke, modifiers);
        const int bestExtra = extraCount(best, modifiers);
        if (extra < bestExtra || (extra == bestExtra && stroke.virtualKey < best.virtualKey))
            best = stroke;
    }
    return best;
}

ShortcutPlan ShortcutPlan::make(const KeyCombo& combo, const KeyboardLayoutTable& layout,
                                std::span<const HostKeyStroke> localized) {
    ShortcutPlan plan;
    plan.modifiers = combo.modifiers.subtracting(Modifiers::capsLock);
    if (const auto* named = std::get_if<KeyCombo::Key::Named>(&combo.key.value)) {
        if (const std::optional<std::uint16_t> key = KeyMap::macVirtualKey(hidUsage(named->key)))
            plan.keyStroke = HostKeyStroke{*key, plan.modifiers};
        // The menu characters stay empty, so a named key matches no menu item.
        return plan;
    }
    const std::string lowered =
        UnicodeText::lowercased(std::get<KeyCombo::Key::Character>(combo.key.value).character);
    plan.menuCharacters = {lowered};
    const std::optional<HostKeyStroke> typed = typedStroke(lowered, plan.modifiers, layout, LayoutLayer::plain);
    const std::optional<HostKeyStroke> best = bestLocalized(localized, plan.modifiers);
    if (!best) {
        plan.keyStroke = typed ? typed : typedStroke(lowered, plan.modifiers, layout, LayoutLayer::command);
        return plan;
    }
    // If the probed key types "ф" on its own and the combo is "a", a menu item showing either one
    // matches.
    if (const std::optional<std::string> shown = layout.character(best->virtualKey, {})) {
        const std::string other = UnicodeText::lowercased(*shown);
        if (!other.empty() && other != lowered)
            plan.menuCharacters.push_back(other);
    }
    plan.keyStroke = typed ? typed : best;
    return plan;
}

Modifiers ShortcutPlan::menuModifiers(int axModifiers) {
    Modifiers result;
    // This bit is inverted, so command is the default: 0 gives command, 1 command and shift, 9
    // shift alone.
    if ((axModifiers & 8) == 0)
        result.insert(Modifiers::command);
    if (axModifiers & 1)
        result.insert(Modifiers::shift);
    if (axModifiers & 2)
        result.insert(Modifiers::option);
    if (axModifiers & 4)
        result.insert(Modifiers::control);
    return result;
}

bool ShortcutPlan::matchesMenuItem(const std::string& character, int axModifiers) const {
    if (menuCharacters.empty())
        return false;
    const std::string lowered = UnicodeText::lowercased(character);
    if (std::find(menuCharacters.begin(), menuCharacters.end(), lowered) == menuCharacters.end())
        return false;
    // The sets must be equal, so an item that also needs option does not match a plan without it.
    return menuModifiers(axModifiers) == modifiers;
}

} // namespace skarvo
