// IconCache.cpp
#include "HostKit/Overview/IconCache.hpp"

#include <sys/stat.h>

namespace skarvo {

IconCache& IconCache::shared() {
    static IconCache cache;
    return cache;
}

std::optional<OverviewImage> IconCache::image(const std::string& bundleID) const {
    std::optional<Kept> kept;
    {
        const std::lock_guard guard(lock_);
        if (const auto found = icons_.find(bundleID); found != icons_.end())
            kept = found->second;
    }
    if (!kept)
        return std::nullopt;
    if (!kept->file.empty()) {
        struct stat status {};
        if (::stat(kept->file.c_str(), &status) != 0 ||
            std::int64_t(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec != kept->modifiedNanos)
            return std::nullopt;
    }
    return kept->image;
}

void IconCache::store(const OverviewImage& image, const std::string& bundleID, const std::string& file,
                      std::int64_t modifiedNanos) {
    const std::lock_guard guard(lock_);
    icons_.insert_or_assign(bundleID, Kept{image, file, modifiedNanos});
}

} // namespace skarvo
