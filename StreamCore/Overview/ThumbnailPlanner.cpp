// ThumbnailPlanner.cpp
#include "StreamCore/Overview/ThumbnailPlanner.hpp"

namespace skarvo {

// Filters the display order down to the visible windows and compares the result with the last
// request, which is replaced only when a new one is returned.
std::optional<ThumbnailRequest> ThumbnailPlanner::request(const std::unordered_set<std::uint32_t>& visible,
                                                          const std::vector<std::uint32_t>& order,
                                                          std::int64_t maxPixelSize) {
    std::vector<std::uint32_t> wanted;
    for (std::uint32_t id : order) {
        if (wanted.size() == maxWindows)
            break;
        if (visible.contains(id))
            wanted.push_back(id);
    }
    // Order counts too: after a request for 1, 2 the same windows as 2, 1 make a new request.
    if (lastSent_ && lastSent_->windowIDs == wanted && lastSent_->maxPixelSize == maxPixelSize)
        return std::nullopt;
    if (!lastSent_ && wanted.empty())
        return std::nullopt;
    lastSent_ = ThumbnailRequest{std::move(wanted), maxPixelSize};
    return lastSent_;
}

} // namespace skarvo
