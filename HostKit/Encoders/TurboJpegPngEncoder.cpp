// TurboJpegPngEncoder.cpp
#include "HostKit/Encoders/TurboJpegPngEncoder.hpp"

#include <png.h>
#include <turbojpeg.h>

#include <memory>
#include <string>

namespace skarvo {
namespace {

// Lets the unique_ptr in jpeg() destroy the compressor on each way out, the throws included.
struct TjHandleFree {
    void operator()(void* handle) const { tjDestroy(handle); }
};

} // namespace

Bytes TurboJpegPngEncoder::jpeg(const PixelRows& bgra, int quality) {
    const std::unique_ptr<void, TjHandleFree> handle(tjInitCompress());
    if (!handle)
        throw OverviewImageError(OverviewImageError::Kind::encoderUnavailable, "libjpeg-turbo gives no compressor");
    // Starting from null lets libjpeg-turbo allocate the output itself, so it has to go back
    // through tjFree on success and on failure alike.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const int status = tjCompress2(handle.get(), bgra.data, bgra.width, bgra.stride, bgra.height, TJPF_BGRA, &buffer,
                                   &size, TJSAMP_420, quality, TJFLAG_FASTDCT);
    if (status != 0) {
        // The text belongs to the compressor, so it is copied before the handle goes away.
        const std::string reason = tjGetErrorStr2(handle.get());
        tjFree(buffer);
        throw OverviewImageError(OverviewImageError::Kind::encodingFailed,
                                 "JPEG of " + std::to_string(bgra.width) + " x " + std::to_string(bgra.height) +
                                     " pixels failed: " + reason);
    }
    Bytes bytes(buffer, buffer + size);
    tjFree(buffer);
    return bytes;
}

Bytes TurboJpegPngEncoder::png(const PixelRows& rgba) {
    png_image image{};
    // libpng checks this version before anything else; the zeroed rest of the struct is the state
    // it expects at the start.
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(rgba.width);
    image.height = static_cast<png_uint_32>(rgba.height);
    image.format = PNG_FORMAT_RGBA; // 8-bit sRGB, which the writer marks as such
    png_alloc_size_t size = 0;
    Bytes bytes;
    // Two passes: the first encodes only to learn the size, the second writes into a buffer of
    // that size. A failure of either leaves `size` at 0, the one sign of failure tested below.
    if (png_image_write_get_memory_size(image, size, 0, rgba.data, rgba.stride, nullptr)) {
        bytes.resize(size);
        if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data, rgba.stride, nullptr))
            size = 0;
    }
    if (size == 0)
        throw OverviewImageError(OverviewImageError::Kind::encodingFailed,
                                 "PNG of " + std::to_string(rgba.width) + " x " + std::to_string(rgba.height) +
                                     " pixels failed: " + image.message);
    // The second pass sets `size` to the bytes it wrote, so the result ends there.
    bytes.resize(size);
    return bytes;
}

} // namespace skarvo
