// TurboJpegPngEncoder.cpp
#include "HostKit/Linux/TurboJpegPngEncoder.hpp"

#include <png.h>
#include <turbojpeg.h>

#include <memory>
#include <string>

namespace skarvo {
namespace {

// Compresses raw pixel rows into JPEG or PNG bytes in memory, and throws OverviewImageError when a
// library gives no encoder or fails. jpeg lets libjpeg-turbo allocate the output and copies it
// out, with TjHandleFree releasing the compressor on each way out. png has libpng push its output
// through appendPngBytes into a Bytes, and releases its structures by hand because libpng leaves
// by longjmp.
struct TjHandleFree {
    void operator()(void* handle) const { tjDestroy(handle); }
};

// libpng calls this many times per picture; the io pointer is the Bytes handed to
// png_set_write_fn.
void appendPngBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

} // namespace

Bytes TurboJpegPngEncoder::jpeg(const PixelRows& bgra, int quality) {
    const std::unique_ptr<void, TjHandleFree> handle(tjInitCompress());
    if (!handle)
        throw OverviewImageError(OverviewImageError::Kind::encoderUnavailable, "libjpeg-turbo gives no compressor");
    // A null buffer makes the library allocate one of the right size, so it has to go back through
    // tjFree on both paths below.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const int status = tjCompress2(handle.get(), bgra.data, bgra.width, bgra.stride, bgra.height, TJPF_BGRA, &buffer,
                                   &size, TJSAMP_420, quality, TJFLAG_FASTDCT);
    if (status != 0) {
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
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        throw OverviewImageError(OverviewImageError::Kind::encoderUnavailable, "libpng gives no writer");
    png_infop info = png_create_info_struct(png);
    Bytes bytes;
    // libpng reports its errors by longjmp; nothing with a destructor lives between here and there.
    if (!info || setjmp(png_jmpbuf(png))) {
        // Reached when there is no info structure, or by a jump out of a failing png_ call below.
        png_destroy_write_struct(&png, &info);
        throw OverviewImageError(OverviewImageError::Kind::encodingFailed,
                                 "PNG of " + std::to_string(rgba.width) + " x " + std::to_string(rgba.height) +
                                     " pixels failed");
    }
    png_set_write_fn(png, &bytes, appendPngBytes, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(rgba.width), static_cast<png_uint_32>(rgba.height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Has to come before png_write_info, which writes these chunks ahead of the pixels.
    png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    // Rows are `stride` bytes apart, which may exceed width * 4. The row number is widened before
    // multiplying: row 20,000 at a stride of 120,000 is offset 2,400,000,000, too much for a
    // 32-bit int.
    for (int row = 0; row < rgba.height; ++row)
        png_write_row(png, const_cast<png_bytep>(rgba.data + static_cast<std::ptrdiff_t>(row) * rgba.stride));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

} // namespace skarvo
