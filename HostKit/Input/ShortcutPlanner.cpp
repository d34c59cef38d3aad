// ShortcutPlanner.cpp
#include "HostKit/Input/ShortcutPlanner.hpp"

namespace skarvo {

// Plans a key combo against the layout as it reads at that moment. plan() holds the lock
// throughout, drops the cached plans when the layout's ID has changed, and calls planOn() only for
// a combo not yet cached. planOn() relies on that lock and touches no cache itself.
ShortcutPlanner::ShortcutPlanner(std::shared_ptr<KeyboardLayoutSource> layouts, Probe probe)
    : layouts_(std::move(layouts)), probe_(std::move(probe)) {}

ShortcutPlanner::Planned ShortcutPlanner::plan(const KeyCombo& combo) {
    const std::lock_guard<std::mutex> guard(lock_);
    const std::optional<KeyboardLayoutReading> layout = layouts_->current();
    // Nothing is cached here and the old plans stay, so they serve again if the same layout comes
    // back.
    if (!layout)
        return {ShortcutPlan::make(combo, NoLayout{}, {}), ""};
    // Plans are keyed by combo alone, so stale ones must go before the lookup.
    if (layoutID_ != layout->id) {
        layoutID_ = layout->id;
        plans_.clear();
    }
    if (const auto cached = plans_.find(combo); cached != plans_.end())
        return {cached->second, layout->id};
    ShortcutPlan made = planOn(*layout, combo);
    plans_.emplace(combo, made);
    return {std::move(made), layout->id};
}

ShortcutPlan ShortcutPlanner::planOn(const KeyboardLayoutReading& layout, const KeyCombo& combo) const {
    const auto* character = std::get_if<KeyCombo::Key::Character>(&combo.key.value);
    if (!character)
        return ShortcutPlan::make(combo, *layout.table, {});
    const bool optionIsAlt = combo.modifiers.contains(Modifiers::option) &&
                             (combo.modifiers.contains(Modifiers::command) || combo.modifiers.contains(Modifiers::control));
    KeyCombo typed = combo;
    if (optionIsAlt)
        typed.modifiers = combo.modifiers.subtracting(Modifiers::option);
    std::vector<HostKeyStroke> localized;
    if (probe_)
        localized = probe_(character->character, typed.modifiers);
    else if (layout.keyEquivalents && !ShortcutPlan::typedStroke(character->character, typed.modifiers, *layout.table,
                                                                 LayoutLayer::plain)) {
        // Asked with the combo's own modifiers: the clipboard's keys stand in for command+c alone.
        localized = layout.keyEquivalents(character->character, combo.modifiers.subtracting(Modifiers::capsLock));
        // Option left in here would look like a third-level need below and cost the plan its key
        // stroke.
        for (HostKeyStroke& stroke : localized)
            stroke.modifiers = stroke.modifiers.subtracting(optionIsAlt ? Modifiers::option : Modifiers{});
    }
    ShortcutPlan made = ShortcutPlan::make(typed, *layout.table, localized);
    if (!optionIsAlt)
        return made;
    // Names option in the plan again: SystemInputInjector::deliver() compares these modifiers with
    // the stroke's, and option in both makes it OptionRole::alt, not levelThree.
    made.modifiers = combo.modifiers.subtracting(Modifiers::capsLock);
    if (made.keyStroke) {
        // A key that needs the third level for its character would carry Alt and the third-level
        // key at once, which no toolkit matches to the shortcut.
        if (made.keyStroke->modifiers.contains(Modifiers::option))
            made.keyStroke.reset();
        else
            made.keyStroke->modifiers.insert(Modifiers::option);
    }
    return made;
}

std::string ShortcutPlanner::currentLayoutID() { return layouts_->currentID(); }

} // namespace skarvo
