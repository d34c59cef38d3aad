// TestPictures.hpp
//
// Pictures for the clipboard tests, and the files other programs offer them as, made with
// gdk-pixbuf.
#pragma once

#include "HostKit/Selections/PictureTranscoder.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <random>

namespace skarvo::test {

// A picture of `width` x `height`: a smooth gradient, or noise that no encoder can shrink.
inline RgbaPicture testPicture(int width, int height, bool noise = false) {
    RgbaPicture picture{width, height, Bytes(static_cast<std::size_t>(width) * height * 4)};
    std::mt19937 random(7);
    for (std::size_t at = 0; at < picture.pixels.size(); at += 4) {
        const std::size_t pixel = at / 4;
        for (std::size_t channel = 0; channel < 3; ++channel)
            picture.pixels[at + channel] = noise ? static_cast<std::uint8_t>(random())
                                                 : static_cast<std::uint8_t>((pixel % width + channel * 40) & 0xFF);
        picture.pixels[at + 3] = 0xFF;
    }
    return picture;
}

// The picture saved by gdk-pixbuf as "bmp", "tiff" or "png" (with the given options).
inline Bytes savedPicture(const RgbaPicture& picture, const char* type, const char* key = nullptr,
                          const char* value = nullptr) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(picture.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, picture.width,
                                                 picture.height, picture.width * 4, nullptr, nullptr);
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    const gboolean saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, &error, key, value, nullptr);
    g_object_unref(pixbuf);
    Bytes bytes;
    if (saved)
        bytes.assign(buffer, buffer + size);
    if (error)
        g_error_free(error);
    g_free(buffer);
    return bytes;
}

} // namespace skarvo::test
