// SiblingSearch.cpp
#include "HostKit/Windows/SiblingSearch.hpp"

namespace skarvo {

// Picks the successor window from the candidates at one frame, by title where a tab bar is shown,
// otherwise only if there is a single candidate. The result also says which evidence decided.
std::optional<std::pair<std::uint32_t, TabIdentification>>
findSibling(const std::vector<TabGroups::Listed>& listed, const std::vector<TabBarCandidate>& withTabBars,
            bool assumesTabBar) {
    if (listed.empty())
        return std::nullopt;
    if (withTabBars.empty()) {
        // Only the frame to go by: it decides when it is unambiguous.
        if (listed.size() == 1)
            return std::make_pair(listed.front().id, TabIdentification::frame);
        return std::nullopt;
    }
    for (const TabBarCandidate& candidate : withTabBars) {
        if (!assumesTabBar && !candidate.showsTabBar)
            continue;
        // With equal titles the first in list order wins.
        for (const TabGroups::Listed& window : listed)
            if (window.title == candidate.title)
                return std::make_pair(window.id, TabIdentification::tabBar);
        // A sole candidate is accepted even though its title differs from the tab bar window's.
        if (listed.size() == 1)
            return std::make_pair(listed.front().id, TabIdentification::tabBar);
    }
    return std::nullopt;
}

} // namespace skarvo
