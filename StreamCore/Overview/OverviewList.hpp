// OverviewList.hpp
//
// The full overview: every window the Host offers, in the order its catalogue produced them, and
// the displays. The phone keeps one and brings it up to date with OverviewChanges.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"
#include "StreamCore/Overview/OverviewApp.hpp"
#include "StreamCore/Overview/OverviewDisplay.hpp"
#include "StreamCore/Overview/OverviewFilter.hpp"
#include "StreamCore/Overview/OverviewSection.hpp"
#include "StreamCore/Overview/OverviewWindow.hpp"

#include <optional>
#include <vector>

namespace skarvo {

struct OverviewChanges;

struct OverviewList {
    std::vector<OverviewWindow> windows;
    std::vector<OverviewDisplay> displays;

    // The list after the changes, the receiver left as it is:
    // - windows whose id is in `removed` are dropped;
    // - the others are replaced in place by the `updated` window of the same id (the later one
    //   when `updated` names an id twice); updates for ids not in the list are ignored;
    // - `added` windows whose id did not survive the first two steps are appended in order;
    //   one whose id is still there is ignored, the entry already there stays;
    // - the displays are replaced when the changes carry them.
    // New windows therefore stand at the end, not where the Host lists them.
    OverviewList applying(const OverviewChanges& changes) const;

    // The phone's presentation of the list (OverviewListViews.cpp).
    //
    // The apps, one per app identifier, named after their first window: apps with a window on
    // screen first, by their frontmost window's stack order; then the others by name (ignoring
    // case and diacritics), equal names by identifier.
    std::vector<OverviewApp> apps() const;
    // The windows the filter keeps, in three sections (empty ones left out): on the current
    // desktop in stack order, elsewhere and closed in name order.
    std::vector<OverviewSection> sections(const OverviewFilter& filter) const;
    // The order of a window switcher: the current desktop's and then the other windows, closed
    // ones left out, with the window being shown first (the list's own entry of it when there is
    // one) and never twice.
    std::vector<OverviewWindow> switcherWindows(const std::optional<OverviewWindow>& current) const;

    bool operator==(const OverviewList&) const = default;
};

void toJson(JsonOut& out, const OverviewList& list);
void fromJson(const JsonIn& in, OverviewList& list);

} // namespace skarvo
