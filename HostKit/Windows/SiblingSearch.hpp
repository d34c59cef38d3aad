// SiblingSearch.hpp
//
// Which window now stands where a streamed window stood. When a tab of a native tab group comes
// to the front, the window of the tab left behind vanishes and another window of the same
// application appears with the same frame. The window server's list says which windows sit at
// that frame; the tab bar, where one can be read, tells them apart by title.
#pragma once

#include "HostKit/Core/TabIdentification.hpp"
#include "HostKit/Platform/TabGroups.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace skarvo {

// An accessibility window at the frame, not minimised, with whether it shows a tab bar.
struct TabBarCandidate {
    std::string title;
    bool showsTabBar = false;
};

// `listed` are the application's other windows at the frame that still exist, in list order;
// `withTabBars` the accessibility windows at the frame (empty when none can be read).
// `assumesTabBar` takes every accessibility window as one that shows a tab bar.
std::optional<std::pair<std::uint32_t, TabIdentification>>
findSibling(const std::vector<TabGroups::Listed>& listed, const std::vector<TabBarCandidate>& withTabBars,
            bool assumesTabBar);

} // namespace skarvo
