// IconCache.hpp
//
// The finished app icons of this process, one per bundle identifier: the same apps come up on
// every connection, and an icon costs a file look-up, a scale and a PNG encode. Each is kept
// with what it was made from (IconSource::origin: the file's path, size and modification time),
// and a look-up whose origin differs (an icon replaced in its theme, the entry naming another)
// is a miss, so a changed icon is made again. Never evicts (a desktop has a bounded number of
// apps). The lock is held for one look-up or one store only, never while an icon is made: two
// threads that miss together both make it, the later store wins.
#pragma once

#include "StreamCore/Overview/OverviewImage.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace skarvo {

class IconCache {
public:
    static IconCache& shared();

    // The icon kept for the identifier when it was made from `origin`.
    std::optional<OverviewImage> image(const std::string& bundleID, const std::string& origin = {}) const;
    void store(const OverviewImage& image, const std::string& bundleID, const std::string& origin = {});

private:
    struct Kept {
        OverviewImage image;
        std::string origin;
    };

    mutable std::mutex lock_;
    std::unordered_map<std::string, Kept> icons_;
};

} // namespace skarvo
