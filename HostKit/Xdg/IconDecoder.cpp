// IconDecoder.cpp
#include "HostKit/Xdg/IconDecoder.hpp"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <string_view>

namespace skarvo {
namespace {

// Lets a unique_ptr drop its GObject reference on every return path. Taking void* makes one
// deleter serve both the pixbuf loader and the SVG handle.
struct IconObjectRelease {
    void operator()(void* object) const { g_object_unref(object); }
};

// The length is compared first, so memcmp never reads past the end of a file shorter than the
// signature.
bool hasSignature(const std::vector<std::uint8_t>& bytes, std::string_view signature) {
    return bytes.size() >= signature.size() && std::memcmp(bytes.data(), signature.data(), signature.size()) == 0;
}

// gdk-pixbuf's name of the bitmap format the bytes begin with; none for any other.
const char* bitmapType(const std::vector<std::uint8_t>& bytes) {
    if (hasSignature(bytes, "\x89PNG\r\n\x1a\n"))
        return "png";
    if (hasSignature(bytes, "/* XPM */"))
        return "xpm";
    return nullptr;
}

// The width and height the bytes declare, read before anything is decoded: a small file may
// declare a picture of gigabytes, which gdk-pixbuf would allocate whole. None when unreadable.
std::optional<std::pair<long, long>> declaredSize(const std::vector<std::uint8_t>& bytes, std::string_view type) {
    if (type == "png") {
        // The signature, then the IHDR chunk (length, "IHDR", width, height big-endian).
        if (bytes.size() < 24 || !std::equal(bytes.begin() + 12, bytes.begin() + 16, "IHDR"))
            return std::nullopt;
        // The test for 24 bytes above covers both words, at offsets 16 and 20. Each byte is
        // widened before it is shifted: 00 00 01 00 gives 256.
        const auto word = [&](std::size_t at) {
            return long(bytes[at]) << 24 | long(bytes[at + 1]) << 16 | long(bytes[at + 2]) << 8 | long(bytes[at + 3]);
        };
        return std::pair{word(16), word(20)};
    }
    // XPM: the first string holds "<width> <height> <colours> <characters per pixel>".
    const auto quote = std::find(bytes.begin(), bytes.end(), '"');
    if (quote == bytes.end())
        return std::nullopt;
    // Without a closing quote the rest of the file is taken, which does no harm to the two numbers
    // at its start.
    const std::string values(quote + 1, std::find(quote + 1, bytes.end(), '"'));
    char* end = nullptr;
    // For "16 32 3 1" the first call reads 16 and leaves end at " 32 3 1", where the second reads
    // 32. Text that is not a number gives 0, which decodeBitmap refuses.
    const long width = std::strtol(values.c_str(), &end, 10);
    const long height = std::strtol(end, nullptr, 10);
    return std::pair{width, height};
}

// Straight RGBA rows without padding, whatever the pixbuf's layout.
IconPixels pixbufPixels(GdkPixbuf* pixbuf) {
    IconPixels pixels;
    pixels.width = gdk_pixbuf_get_width(pixbuf);
    pixels.height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
    pixels.rgba.reserve(static_cast<std::size_t>(pixels.width * pixels.height * 4));
    for (std::int64_t y = 0; y < pixels.height; ++y)
        for (std::int64_t x = 0; x < pixels.width; ++x) {
            // Rows start stride bytes apart, which may be more than width * channels. With 3
            // channels and a stride of 12, the pixel at x 2, y 1 lies at 12 + 6 = 18. Only the
            // pixels are read, never the padding between rows.
            const guchar* pixel = data + y * stride + x * channels;
            pixels.rgba.insert(pixels.rgba.end(),
                               {pixel[0], pixel[1], pixel[2], channels == 4 ? pixel[3] : guchar(255)});
        }
    return pixels;
}

std::optional<IconPixels> decodeBitmap(const std::vector<std::uint8_t>& bytes, const char* type) {
    const std::optional<std::pair<long, long>> size = declaredSize(bytes, type);
    // Must come before the loader sees any byte, as this is what bounds its allocation: at the
    // largest, 4096 by 4096 pixels of 4 bytes are 64 MiB. Zero and negative sides, which an XPM's
    // text can hold, end here too.
    if (!size || size->first <= 0 || size->second <= 0 || size->first > IconDecoder::kMaxSide ||
        size->second > IconDecoder::kMaxSide)
        return std::nullopt;
    const std::unique_ptr<GdkPixbufLoader, IconObjectRelease> loader(gdk_pixbuf_loader_new_with_type(type, nullptr));
    if (!loader)
        return std::nullopt;
    const bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), nullptr);
    // Closed even after a failed write, as the loader asks before it is freed.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
    // The pixbuf still belongs to the loader, so it is not released here and must be copied while
    // the loader lives.
    GdkPixbuf* decoded = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    // The decoded size must be the declared one, or the limit above was checked against the wrong
    // numbers. The other tests keep what pixbufPixels counts on: one byte per sample and at least
    // three colour channels to index.
    if (!decoded || gdk_pixbuf_get_width(decoded) != size->first || gdk_pixbuf_get_height(decoded) != size->second ||
        gdk_pixbuf_get_bits_per_sample(decoded) != 8 ||
        gdk_pixbuf_get_colorspace(decoded) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_n_channels(decoded) < 3)
        return std::nullopt;
    return pixbufPixels(decoded);
}

// Draws the document into a square Cairo surface, then converts each pixel to the icon's layout.
// The handle, the surface and any GError are released on failure as well, and a failed drawing
// answers none rather than a partly drawn icon.
std::optional<IconPixels> drawSVG(const std::vector<std::uint8_t>& bytes, int side) {
    GError* error = nullptr;
    const std::unique_ptr<RsvgHandle, IconObjectRelease> handle(
        rsvg_handle_new_from_data(bytes.data(), bytes.size(), &error));
    if (!handle) {
        if (error)
            g_error_free(error);
        return std::nullopt;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    cairo_t* cairo = cairo_create(surface);
    // librsvg scales the document to fit this rectangle and keeps its proportions, so a picture
    // that is not square leaves transparent margins.
    const RsvgRectangle viewport{0, 0, static_cast<double>(side), static_cast<double>(side)};
    const bool drawn = rsvg_handle_render_document(handle.get(), cairo, &viewport, &error);
    if (error)
        g_error_free(error);
    cairo_destroy(cairo);
    std::optional<IconPixels> pixels;
    // Cairo reports a surface it could not create or draw on through its status and not by a null
    // pointer, so the status is asked before the pixels are touched.
    if (drawn && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(surface);
        // Cairo keeps premultiplied ARGB in native-endian words; the icon wants straight RGBA.
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        pixels.emplace();
        pixels->width = side;
        pixels->height = side;
        pixels->rgba.reserve(static_cast<std::size_t>(side * side * 4));
        for (int y = 0; y < side; ++y) {
            // The stride counts bytes, so it is added to the byte pointer before the cast to
            // 32-bit words.
            const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
            for (int x = 0; x < side; ++x) {
                const std::uint32_t argb = row[x];
                const std::uint32_t alpha = argb >> 24;
                // Undoes the premultiplication, with alpha / 2 added to round to the nearest
                // value. The word 0x80402000 has alpha 128: red 64 becomes (64 * 255 + 64) / 128 =
                // 128, green 32 becomes 64 and blue stays 0. Alpha 0 is answered apart because it
                // would divide by zero, and the minimum keeps the result within a byte.
                const auto straight = [alpha](std::uint32_t channel) {
                    return static_cast<std::uint8_t>(
                        alpha == 0 ? 0 : std::min<std::uint32_t>(255, (channel * 255 + alpha / 2) / alpha));
                };
                pixels->rgba.push_back(straight((argb >> 16) & 0xff));
                pixels->rgba.push_back(straight((argb >> 8) & 0xff));
                pixels->rgba.push_back(straight(argb & 0xff));
                pixels->rgba.push_back(static_cast<std::uint8_t>(alpha));
            }
        }
    }
    cairo_surface_destroy(surface);
    return pixels;
}

} // namespace

std::optional<IconPixels> IconDecoder::decode(const std::vector<std::uint8_t>& bytes, const std::string& fileName,
                                              int svgSide) {
    // The bytes win over the name: a PNG called "a.svg" is decoded as a PNG, and one that fails to
    // decode is not tried as an SVG afterwards. svgSide plays no part for bitmaps.
    if (const char* type = bitmapType(bytes))
        return decodeBitmap(bytes, type);
    if (fileName.ends_with(".svg") || fileName.ends_with(".svgz"))
        return drawSVG(bytes, svgSide);
    return std::nullopt;
}

} // namespace skarvo
