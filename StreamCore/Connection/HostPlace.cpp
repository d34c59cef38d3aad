// HostPlace.cpp
#include "StreamCore/Connection/HostPlace.hpp"

#include <algorithm>

namespace skarvo {

// Builds an updated copy of the place from a fresh overview and leaves the original untouched. The
// copy starts without a last window and gains one only when the list holds the same id.
HostPlace HostPlace::restored(const OverviewList& list) const {
    HostPlace place{filter, std::nullopt};
    if (place.filter.appID) {
        // This refers to the string inside the copy's own filter, so the filter may be reset only
        // after the search is done.
        const std::string& app = *place.filter.appID;
        const bool stillThere = std::any_of(list.windows.begin(), list.windows.end(),
                                            [&](const OverviewWindow& window) { return window.appID() == app; });
        if (!stillThere)
            place.filter.appID.reset();
    }
    if (lastWindow) {
        const auto current = std::find_if(list.windows.begin(), list.windows.end(),
                                          [&](const OverviewWindow& window) { return window.id == lastWindow->id; });
        if (current != list.windows.end())
            place.lastWindow = *current;
    }
    return place;
}

} // namespace skarvo
