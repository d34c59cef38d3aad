// TurboJpegPngEncoder.hpp
//
// Thumbnails through libjpeg-turbo (4:2:0, the given quality) and icons through libpng (8 bits
// per channel, RGBA, sRGB chunk). Each call makes and frees its own codec state, so any number of
// threads may encode at once.
#pragma once

#include "HostKit/Platform/ImageEncoder.hpp"

namespace skarvo {

class TurboJpegPngEncoder final : public ImageEncoder {
public:
    Bytes jpeg(const PixelRows& bgra, int quality) override;
    Bytes png(const PixelRows& rgba) override;
};

} // namespace skarvo
