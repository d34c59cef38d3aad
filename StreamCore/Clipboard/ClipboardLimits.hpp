// ClipboardLimits.hpp
//
// The byte caps of clipboard contents. They bound what a peer can make the other side buffer:
// a whole transfer is held in memory until it is complete.
#pragma once

#include <cstddef>
#include <cstdint>

namespace skarvo {

struct ClipboardLimits {
    ClipboardLimits() = delete;

    static constexpr std::int64_t textBytes = 1'048'576;       // plain text
    static constexpr std::int64_t richTextBytes = 2'097'152;   // RTF and HTML
    static constexpr std::int64_t urlBytes = 8'192;            // a URL
    static constexpr std::int64_t imageBytes = 25'165'824;     // one PNG or JPEG picture
    static constexpr std::int64_t transferBytes = 33'554'432;  // all representations of one transfer
    static constexpr std::size_t representations = 6;          // entries in one transfer
    static constexpr std::size_t chunkBytes = 65'536;          // one clipboard chunk
};

} // namespace skarvo
