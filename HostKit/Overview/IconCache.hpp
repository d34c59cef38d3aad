// IconCache.hpp
//
// The finished app icons of this process, one per bundle identifier: the same apps come up on
// every connection, and an icon costs a file look-up, a scale and a PNG encode. Each is kept with
// the file it was made from and that file's modification time, and a look-up whose file has
// changed (an icon replaced in the theme) or gone is a miss. Never evicts (a desktop has a
// bounded number of apps). The lock is held for one look-up or one store only, never while an
// icon is made or a file's time read: two threads that miss together both make it, the later
// store wins.
#pragma once

#include "StreamCore/Overview/OverviewImage.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace skarvo {

class IconCache {
public:
    static IconCache& shared();

    std::optional<OverviewImage> image(const std::string& bundleID) const;
    // `file` and `modifiedNanos` name what the icon was made from; an empty file is never
    // checked again.
    void store(const OverviewImage& image, const std::string& bundleID, const std::string& file = {},
               std::int64_t modifiedNanos = 0);

private:
    struct Kept {
        OverviewImage image;
        std::string file;
        std::int64_t modifiedNanos = 0;
    };

    mutable std::mutex lock_;
    std::unordered_map<std::string, Kept> icons_;
};

} // namespace skarvo
