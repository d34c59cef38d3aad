// OverviewChanges.hpp
//
// What changed between two overviews, so that a watching phone gets small updates instead of
// the whole list every second. A window that keeps its id is updated, never removed and added,
// so the phone keeps its place and its thumbnail.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"
#include "StreamCore/Overview/OverviewDisplay.hpp"
#include "StreamCore/Overview/OverviewList.hpp"
#include "StreamCore/Overview/OverviewWindow.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace skarvo {

struct OverviewChanges {
    std::vector<OverviewWindow> added;                    // in the current list's order
    std::vector<OverviewWindow> updated;                  // full new values, in the current list's order
    std::vector<std::uint32_t> removed;                   // ids, in the previous list's order
    std::optional<std::vector<OverviewDisplay>> displays; // the whole current list, only when it changed

    // The difference from `previous` to `current`:
    // - added: current windows whose id the previous list lacks;
    // - updated: current windows whose id the previous list has (its last window of that id
    //   counts) and that differ from it in any field;
    // - removed: the id of every previous window whose id the current list lacks (an id that
    //   stood twice is listed twice);
    // - displays: the current displays unless they equal the previous ones, order included.
    // Linear in the two lists.
    static OverviewChanges difference(const OverviewList& previous, const OverviewList& current);

    // Nothing added, updated or removed and no displays: the Host sends nothing.
    bool isEmpty() const { return added.empty() && updated.empty() && removed.empty() && !displays; }

    bool operator==(const OverviewChanges&) const = default;
};

void toJson(JsonOut& out, const OverviewChanges& changes);
void fromJson(const JsonIn& in, OverviewChanges& changes);

} // namespace skarvo
