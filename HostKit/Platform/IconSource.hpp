// IconSource.hpp
//
// An app's icon as the desktop draws it, looked up by the app's bundle identifier (on Linux the
// identifier of its desktop entry). Blocks on the file system; called from the task pool only,
// from several threads at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace skarvo {

// Straight (not premultiplied) alpha, R, G, B, A per pixel, rows without padding.
struct IconPixels {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::uint8_t> rgba;

    bool operator==(const IconPixels&) const = default;
};

class IconSource {
public:
    virtual ~IconSource() = default;
    // The app's icon at the largest size it has; none when no app or no icon is known.
    virtual std::optional<IconPixels> icon(const std::string& bundleID) = 0;
};

} // namespace skarvo
