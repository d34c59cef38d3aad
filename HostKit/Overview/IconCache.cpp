// IconCache.cpp
#include "HostKit/Overview/IconCache.hpp"

namespace skarvo {

// Keeps one process-wide map from bundle identifier to image and origin; image answers only when
// the stored origin equals the one asked for, and store replaces the whole entry, so the old
// origin stops matching.
IconCache& IconCache::shared() {
    static IconCache cache;
    return cache;
}

std::optional<OverviewImage> IconCache::image(const std::string& bundleID, const std::string& origin) const {
    const std::lock_guard guard(lock_);
    if (const auto found = icons_.find(bundleID); found != icons_.end() && found->second.origin == origin)
        return found->second.image;
    return std::nullopt;
}

void IconCache::store(const OverviewImage& image, const std::string& bundleID, const std::string& origin) {
    const std::lock_guard guard(lock_);
    icons_.insert_or_assign(bundleID, Kept{image, origin});
}

} // namespace skarvo
