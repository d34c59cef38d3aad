// OverviewChanges.cpp
#include "StreamCore/Overview/OverviewChanges.hpp"

#include <unordered_map>
#include <unordered_set>

namespace skarvo {

// Works out the step from one overview to the next and maps it to and from JSON. Windows are
// matched by id through a map of the previous list and a set of the current ids, while the results
// are gathered by walking the lists themselves, which keeps their order. From windows 1 and 2 to a
// changed 2 and a new 3, the result is 3 added, 2 updated and 1 removed. The map points into
// `previous`, which must stay unchanged during the call.
OverviewChanges OverviewChanges::difference(const OverviewList& previous, const OverviewList& current) {
    std::unordered_map<std::uint32_t, const OverviewWindow*> before;
    before.reserve(previous.windows.size());
    for (const OverviewWindow& window : previous.windows)
        before[window.id] = &window; // a repeated id: the later window counts
    std::unordered_set<std::uint32_t> now;
    now.reserve(current.windows.size());
    for (const OverviewWindow& window : current.windows)
        now.insert(window.id);

    OverviewChanges changes;
    for (const OverviewWindow& window : current.windows) {
        auto found = before.find(window.id);
        if (found == before.end())
            changes.added.push_back(window);
        else if (!(*found->second == window))
            changes.updated.push_back(window);
    }
    for (const OverviewWindow& window : previous.windows) {
        if (!now.contains(window.id))
            changes.removed.push_back(window.id);
    }
    // When the last display goes away this stores an empty list, which still differs from no
    // value, meaning no change.
    if (previous.displays != current.displays)
        changes.displays = current.displays;
    return changes;
}

void toJson(JsonOut& out, const OverviewChanges& changes) {
    out.encode("added", changes.added);
    out.encode("updated", changes.updated);
    out.encode("removed", changes.removed);
    out.encodeIfPresent("displays", changes.displays);
}

void fromJson(const JsonIn& in, OverviewChanges& changes) {
    changes.added = in.decode<std::vector<OverviewWindow>>("added");
    changes.updated = in.decode<std::vector<OverviewWindow>>("updated");
    changes.removed = in.decode<std::vector<std::uint32_t>>("removed");
    changes.displays = in.decodeIfPresent<std::vector<OverviewDisplay>>("displays");
}

} // namespace skarvo
