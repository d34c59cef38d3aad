// IconDecoder.hpp
//
// An icon file's bytes as pixels. Bitmaps (PNG, XPM) are decoded by gdk-pixbuf at their own
// size, with the loader chosen by the bytes' signature: gdk-pixbuf's own guess asks the shared
// MIME database of the XDG data folders, and a desktop whose XDG_DATA_DIRS lacks it (a sandbox,
// a test tree) would get no icon at all. SVGs are drawn `svgSide` square by librsvg, from the
// bytes alone, so an SVG's links to other files are not followed. A bitmap that declares more
// than kMaxSide pixels a side is refused before it is decoded. Any number of threads may decode
// at once.
#pragma once

#include "HostKit/Platform/IconSource.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace skarvo {

class IconDecoder {
public:
    static constexpr int kMaxSide = 4096;

    // None when the bytes are of no format named here or do not decode. `fileName` tells an SVG
    // (".svg", ".svgz") from the rest.
    static std::optional<IconPixels> decode(const std::vector<std::uint8_t>& bytes, const std::string& fileName,
                                            int svgSide);
};

} // namespace skarvo
