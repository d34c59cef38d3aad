// IconCache.hpp
//
// The finished app icons of this process, one per bundle identifier: the same apps come up on
// every connection, and an icon costs a file look-up, a scale and a PNG encode. Never evicts
// (a desktop has a bounded number of apps). The lock is held for one look-up or one store only,
// never while an icon is made: two threads that miss together both make it, the later store wins.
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

    std::optional<OverviewImage> image(const std::string& bundleID) const;
    void store(const OverviewImage& image, const std::string& bundleID);

private:
    mutable std::mutex lock_;
    std::unordered_map<std::string, OverviewImage> icons_;
};

} // namespace skarvo
