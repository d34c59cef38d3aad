// ThumbnailPlanner.hpp
//
// The phone's side of thumbnail requests: which windows to ask for as the user scrolls, and
// when to ask again. A request names the visible windows in display order (at most 48, as many
// as the Host honours); the same request is never sent twice in a row, and once something was
// asked for, an empty view is sent once as a request without windows, so the Host stops
// refreshing thumbnails nobody sees.
#pragma once

#include "StreamCore/Overview/ThumbnailRequest.hpp"

#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

namespace skarvo {

class ThumbnailPlanner {
public:
    static constexpr std::size_t maxWindows = 48;

    // The request to send for what is visible now, or nothing when it would repeat the last one.
    std::optional<ThumbnailRequest> request(const std::unordered_set<std::uint32_t>& visible,
                                            const std::vector<std::uint32_t>& order, std::int64_t maxPixelSize);
    // Forgets the last request, so the next non-empty one is sent again (after a reconnection).
    void reset() { lastSent_.reset(); }

    const std::optional<ThumbnailRequest>& lastSent() const { return lastSent_; }

private:
    std::optional<ThumbnailRequest> lastSent_;
};

} // namespace skarvo
