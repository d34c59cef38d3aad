// PictureConversion.hpp
//
// Turns a window's BGRA pixels into the encoder's picture, placed as pictureFit() says: one to
// one (the rounding to even sides cropped), or scaled to fit with its aspect kept (libyuv's
// bilinear scaler) and black bars where it does not fill the picture; converted to NV12 with
// the BT.709 limited-range matrix the encoders announce in their VUI. The pictures' buffers
// come from a pool. The window's pixels are read, never changed.
#pragma once

#include "HostKit/Platform/VideoPicture.hpp"
#include "HostKit/Video/PicturePool.hpp"

#include <cstdint>
#include <vector>

namespace skarvo {

class PictureConversion {
public:
    // A picture of `size` showing `source` (see pictureFit()).
    VideoPicture convert(const BgraPixels& source, PictureSize size);

    // BGRA → NV12, BT.709 limited range; width and height even. Chroma is the average of each
    // 2 × 2 block. Runs the fastest of Nv12Kernels.hpp's kernels this processor offers.
    static void bgraToNv12(const std::uint8_t* bgra, std::int64_t stride, std::int64_t width, std::int64_t height,
                           std::uint8_t* luma, std::uint8_t* chroma, std::int64_t pictureWidth);

private:
    std::vector<std::uint8_t> scaled_; // the window at its letterboxed size, reused
    PicturePool pool_;
};

} // namespace skarvo
