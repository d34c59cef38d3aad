// OverviewList.cpp
#include "StreamCore/Overview/OverviewList.hpp"

#include "StreamCore/Overview/OverviewChanges.hpp"

#include <unordered_map>
#include <unordered_set>

namespace skarvo {

// Applies changes to a list by building a new one, and moves lists to and from JSON. Removal is
// tested before replacement, so an id named in both is dropped, and the ids that survive decide
// which additions are let in.
OverviewList OverviewList::applying(const OverviewChanges& changes) const {
    const std::unordered_set<std::uint32_t> removed(changes.removed.begin(), changes.removed.end());
    // Holds pointers into changes.updated to avoid copying windows; they stay valid because
    // changes is not modified during the call.
    std::unordered_map<std::uint32_t, const OverviewWindow*> updated;
    updated.reserve(changes.updated.size());
    for (const OverviewWindow& window : changes.updated)
        updated[window.id] = &window; // the later entry wins

    OverviewList result;
    result.windows.reserve(windows.size() + changes.added.size());
    std::unordered_set<std::uint32_t> surviving;
    surviving.reserve(windows.size());
    for (const OverviewWindow& window : windows) {
        if (removed.contains(window.id))
            continue;
        auto replacement = updated.find(window.id);
        result.windows.push_back(replacement == updated.end() ? window : *replacement->second);
        // Dropped ids are not recorded here, so a window both removed and added moves to the end:
        // 1, 2, 3 with 2 removed and added gives 1, 3, 2.
        surviving.insert(window.id);
    }
    for (const OverviewWindow& window : changes.added) {
        if (!surviving.contains(window.id))
            result.windows.push_back(window);
    }
    result.displays = changes.displays ? *changes.displays : displays;
    return result;
}

void toJson(JsonOut& out, const OverviewList& list) {
    out.encode("windows", list.windows);
    out.encode("displays", list.displays);
}

void fromJson(const JsonIn& in, OverviewList& list) {
    list.windows = in.decode<std::vector<OverviewWindow>>("windows");
    list.displays = in.decode<std::vector<OverviewDisplay>>("displays");
}

} // namespace skarvo
