// VideoPicture.hpp
//
// A window's pixels as a capture source read them (BGRA, as they lie in the source's own
// buffer), and one picture on its way to the encoder: 4:2:0 with a full-size luma plane
// followed by one plane of interleaved Cb/Cr at half size (NV12), BT.709 limited range, no row
// padding. A picture's pixels are shared, never copied: a picture waiting, in the encoder and
// kept for refinement is the same buffer.
#pragma once

#include "StreamCore/Video/PictureSize.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace skarvo {

struct BgraPixels {
    const std::uint8_t* data = nullptr; // B, G, R, A per pixel
    std::int64_t stride = 0;            // bytes per row
    PictureSize size;
};

struct VideoPicture {
    PictureSize size;
    std::shared_ptr<const std::vector<std::uint8_t>> pixels; // width × height × 3 / 2 bytes

    const std::uint8_t* luma() const { return pixels->data(); }
    const std::uint8_t* chroma() const { return pixels->data() + size.width * size.height; }
    static std::size_t byteCount(PictureSize size) {
        return static_cast<std::size_t>(size.width * size.height + size.width * size.height / 2);
    }
};

} // namespace skarvo
