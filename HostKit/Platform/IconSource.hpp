// IconSource.hpp
//
// An app's icon as the desktop draws it, looked up by the app's bundle identifier (on Linux the
// identifier of its desktop entry). Blocks on the file system; called from the icon workers
// only, from several threads at once.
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
    // What the pixels were made from, as IconSource::origin names it; empty when unsaid.
    std::string origin;

    bool operator==(const IconPixels&) const = default;
};

class IconSource {
public:
    virtual ~IconSource() = default;
    // The app's icon at the size its file has; none when no app or no icon is known.
    virtual std::optional<IconPixels> icon(const std::string& bundleID) = 0;
    // What the app's icon would be made from now (for a file: its path, size and modification
    // time), so that an icon made earlier is used only while this stays the same; empty when
    // the source does not say or the icon cannot be found.
    virtual std::string origin(const std::string& bundleID) {
        (void)bundleID;
        return {};
    }
};

} // namespace skarvo
