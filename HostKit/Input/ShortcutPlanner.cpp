// ShortcutPlanner.cpp
#include "HostKit/Input/ShortcutPlanner.hpp"

namespace skarvo {

ShortcutPlanner::ShortcutPlanner(std::shared_ptr<KeyboardLayoutSource> layouts, Probe probe)
    : layouts_(std::move(layouts)), probe_(std::move(probe)) {}

ShortcutPlanner::Planned ShortcutPlanner::plan(const KeyCombo& combo) {
    const std::lock_guard<std::mutex> guard(lock_);
    const std::optional<KeyboardLayoutReading> layout = layouts_->current();
    if (!layout)
        return {ShortcutPlan::make(combo, NoLayout{}, {}), ""};
    if (layoutID_ != layout->id) {
        layoutID_ = layout->id;
        plans_.clear();
    }
    if (const auto cached = plans_.find(combo); cached != plans_.end())
        return {cached->second, layout->id};
    std::vector<HostKeyStroke> localized;
    if (const auto* character = std::get_if<KeyCombo::Key::Character>(&combo.key.value); character && probe_)
        localized = probe_(character->character, combo.modifiers);
    ShortcutPlan made = ShortcutPlan::make(combo, *layout->table, localized);
    plans_.emplace(combo, made);
    return {std::move(made), layout->id};
}

std::string ShortcutPlanner::currentLayoutID() { return layouts_->currentID(); }

} // namespace skarvo
