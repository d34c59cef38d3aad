// MenuKeyEquivalents.cpp
#include "StreamCore/Input/MenuKeyEquivalents.hpp"

#include <algorithm>

namespace skarvo {

// Finds the menu item of a process that matches a shortcut plan and presses it, over a cache of
// walked menus kept per process. Both press and hasItem refuse early without menu characters or
// trust, then read through items, which answers from the cache or walks the menus and replaces the
// entry. press goes on to a second, fresh reading only when the matched item proves stale, so one
// call walks the menus at most twice.
std::vector<MenuItem> MenuKeyEquivalents::items(std::int32_t pid, const std::string& layoutID, Reading reading,
                                                UptimeClock::time_point now) {
    if (reading == Reading::cached)
        if (const auto found = cache_.find(pid); found != cache_.end() && found->second.layoutID == layoutID &&
                                                 now >= found->second.walkedAt &&
                                                 now - found->second.walkedAt < kFreshness)
            return found->second.items;
    // Asked only after the cache has missed, so a kept entry is still answered once the stop is
    // true.
    if (stopped())
        return {};
    std::vector<MenuItem> walked = source_->walk(pid, stop_);
    if (stopped())
        return {}; // perhaps cut short: what it found is not all there is
    // The walked process is spared because its entry is replaced on the next line.
    std::erase_if(cache_, [&](const auto& entry) { return entry.first != pid && !source_->isRunning(entry.first); });
    // The time was given before the walk began, so a slow walk uses up part of its own 10 seconds.
    cache_[pid] = Entry{walked, layoutID, now};
    return walked;
}

std::optional<std::string> MenuKeyEquivalents::press(const ShortcutPlan& plan, const std::string& layoutID,
                                                     std::int32_t pid, UptimeClock::time_point now) {
    if (plan.menuCharacters.empty() || !source_->isTrusted())
        return std::nullopt;
    for (Reading reading : {Reading::cached, Reading::fresh}) {
        const std::vector<MenuItem> found = items(pid, layoutID, reading, now);
        const auto match = std::find_if(found.begin(), found.end(), [&](const MenuItem& item) {
            return plan.matchesMenuItem(item.character, item.axModifiers);
        });
        if (match == found.end())
            return std::nullopt;
        const MenuSource::ItemState state = source_->state(*match);
        if (state == MenuSource::ItemState::disabled)
            return std::nullopt;
        if (state == MenuSource::ItemState::stale)
            continue;
        // An item that goes stale between the state check and the press also falls through to the
        // fresh reading.
        if (source_->press(*match) == MenuSource::Press::done)
            return match->title;
    }
    return std::nullopt;
}

bool MenuKeyEquivalents::hasItem(const ShortcutPlan& plan, const std::string& layoutID, std::int32_t pid,
                                 UptimeClock::time_point now) {
    if (plan.menuCharacters.empty() || !source_->isTrusted())
        return false;
    const std::vector<MenuItem> found = items(pid, layoutID, Reading::cached, now);
    return std::any_of(found.begin(), found.end(),
                       [&](const MenuItem& item) { return plan.matchesMenuItem(item.character, item.axModifiers); });
}

} // namespace skarvo
