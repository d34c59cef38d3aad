// IconPlanner.cpp
#include "StreamCore/Overview/IconPlanner.hpp"

#include <algorithm>

namespace skarvo {

// Turns app identifiers into request batches, leaving out empty, cached and already requested
// ones. `requested_` lasts between calls, so it drops repeats within one call as well as across
// calls until `reset`. Identifiers count as requested once they are put in a batch, so a batch
// that the caller discards is not offered again. The overload for a window list only gathers
// identifiers and passes them on.
std::vector<std::vector<std::string>> IconPlanner::requests(const std::vector<std::string>& bundleIDs,
                                                            const std::unordered_set<std::string>& cached) {
    std::vector<std::string> fresh;
    for (const std::string& id : bundleIDs) {
        if (id.empty() || cached.contains(id))
            continue;
        if (requested_.insert(id).second)
            fresh.push_back(id);
    }
    std::vector<std::vector<std::string>> batches;
    for (std::size_t at = 0; at < fresh.size(); at += maxPerRequest) {
        // 150 fresh identifiers give batches of 64, 64 and 22.
        const std::size_t end = std::min(fresh.size(), at + maxPerRequest);
        batches.emplace_back(fresh.begin() + static_cast<std::ptrdiff_t>(at), fresh.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return batches;
}

std::vector<std::vector<std::string>> IconPlanner::requests(const OverviewList& list,
                                                            const std::unordered_set<std::string>& cached) {
    std::vector<std::string> bundleIDs;
    bundleIDs.reserve(list.windows.size());
    for (const OverviewWindow& window : list.windows)
        bundleIDs.push_back(window.bundleID);
    return requests(bundleIDs, cached);
}

} // namespace skarvo
