// PictureTranscoder.cpp
#include "HostKit/Selections/PictureTranscoder.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

namespace skarvo {
namespace {

// Closing comes before the unref because gdk-pixbuf warns about a loader that is finalized while
// still open. This covers the early returns in decodeReleasing, which leave without closing.
struct LoaderDeleter {
    void operator()(GdkPixbufLoader* loader) const {
        GError* ignored = nullptr;
        gdk_pixbuf_loader_close(loader, &ignored); // closing twice only reports an error
        if (ignored)
            g_error_free(ignored);
        g_object_unref(loader);
    }
};

// Carries the limit into sizePrepared and the verdict back to decodeReleasing. The limit is
// inclusive, and tooLarge is never reset once set.
struct SizeCheck {
    std::int64_t maxPixels = PictureTranscoder::kMaxPixels;
    bool tooLarge = false;
};

// Called before the loader allocates the pixels: a picture too large is shrunk to one pixel,
// which costs nothing, and then refused.
void sizePrepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
    auto* check = static_cast<SizeCheck*>(data);
    // Widened to 64 bits before multiplying, so two large dimensions cannot overflow an int. With
    // the default limit of 67,108,864, a picture of 8192 x 8192 passes and one of 8193 x 8192
    // (67,117,056) is refused.
    if (static_cast<std::int64_t>(width) * height <= check->maxPixels)
        return;
    check->tooLarge = true;
    gdk_pixbuf_loader_set_size(loader, 1, 1);
}

// libpng hands over its output in chunks; the io pointer is the Bytes that encodePng registered
// with png_set_write_fn.
void appendToBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// A null flush callback would make libpng fall back to its own, which treats the io pointer as a
// FILE. Output to memory has nothing to flush, so an empty function stands in.
void flushNothing(png_structp) {}

} // namespace

namespace {

// Feeds the loader in pieces; `source` is released once the loader has it all, before the
// loaders that keep everything until the end decode it.
PictureTranscoder::Decoded decodeReleasing(ByteView source, const std::function<void()>& release,
                                           std::int64_t maxPixels) {
    PictureTranscoder::Decoded decoded;
    if (source.empty())
        return decoded;
    std::unique_ptr<GdkPixbufLoader, LoaderDeleter> loader(gdk_pixbuf_loader_new());
    if (!loader)
        return decoded;
    SizeCheck check{maxPixels};
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(sizePrepared), &check);
    GError* error = nullptr;
    constexpr std::size_t kPiece = 1024 * 1024;
    bool written = true;
    // A source of 2.5 MiB goes in as pieces of 1, 1 and 0.5 MiB. The size callback runs inside the
    // write, so a picture found too large stops the loop before its next piece.
    for (std::size_t at = 0; written && at < source.size() && !check.tooLarge; at += kPiece)
        written = gdk_pixbuf_loader_write(loader.get(), source.data() + at, std::min(kPiece, source.size() - at), &error);
    // After this call `source` may point at freed memory, so nothing below may read it.
    if (release)
        release();
    // Closing tells the loader that the data is complete; a truncated picture fails here. Loaders
    // that decode at the end also report the size during this call, which is why tooLarge is read
    // again afterwards.
    written = written && !check.tooLarge && gdk_pixbuf_loader_close(loader.get(), &error);
    if (error)
        g_error_free(error);
    decoded.isTooLarge = check.tooLarge;
    if (!written || check.tooLarge)
        return decoded;
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get()); // owned by the loader
    if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
        gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB)
        return decoded;
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    if (channels != 3 && channels != 4)
        return decoded;
    RgbaPicture picture;
    picture.width = gdk_pixbuf_get_width(pixbuf);
    picture.height = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height * 4);
    std::uint8_t* out = picture.pixels.data();
    for (int row = 0; row < picture.height; ++row) {
        // Rows are found by the stride, not by width times channels, since gdk-pixbuf may pad
        // them: three channels and 5 pixels make 15 bytes of data in a row that may take 16. The
        // output has no padding.
        const guint8* in = pixels + static_cast<std::ptrdiff_t>(row) * stride;
        for (int column = 0; column < picture.width; ++column, in += channels, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            // A source without alpha becomes fully opaque.
            out[3] = channels == 4 ? in[3] : 0xFF;
        }
    }
    decoded.picture = std::move(picture);
    return decoded;
}

} // namespace

std::optional<RgbaPicture> PictureTranscoder::decode(ByteView source) {
    // No release function, as the bytes belong to the caller. The reason for a failure is dropped
    // here; the other overload reports it.
    return decodeReleasing(source, {}, kMaxPixels).picture;
}

PictureTranscoder::Decoded PictureTranscoder::decode(Bytes&& source, std::int64_t maxPixels) {
    // Taking the bytes into a local lets them be freed in the middle of decoding. The swap with an
    // empty Bytes gives the memory back, whereas clear() would keep the capacity.
    Bytes held = std::move(source);
    return decodeReleasing(held, [&held] { Bytes().swap(held); }, std::min(maxPixels, kMaxPixels));
}

// The pixels must hold width x height x 4 bytes; this is not checked, and the rows are read
// straight from them.
std::optional<Bytes> PictureTranscoder::encodePng(const RgbaPicture& picture) {
    if (picture.width <= 0 || picture.height <= 0)
        return std::nullopt;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return std::nullopt;
    png_infop info = png_create_info_struct(png);
    // Declared ahead of setjmp, so a jump back does not pass over its construction. After an error
    // the part already written is discarded.
    Bytes out;
    // libpng reports errors by longjmp: nothing with a destructor lives between here and the end.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return std::nullopt;
    }
    png_set_write_fn(png, &out, appendToBytes, flushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * 4;
    for (int row = 0; row < picture.height; ++row)
        png_write_row(png, picture.pixels.data() + static_cast<std::size_t>(row) * rowBytes);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::optional<Bytes> PictureTranscoder::encodeJpeg(const RgbaPicture& picture, int quality) {
    if (picture.width <= 0 || picture.height <= 0)
        return std::nullopt;
    tjhandle handle = tjInitCompress();
    if (!handle)
        return std::nullopt;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // A pitch of 0 means rows without padding, as RgbaPicture keeps them. With a null buffer and
    // no flags, TurboJPEG allocates the output itself, so it has to be released with tjFree and is
    // copied into Bytes first. JPEG has no alpha, so that channel is lost.
    const int failed = tjCompress2(handle, picture.pixels.data(), picture.width, 0, picture.height, TJPF_RGBA, &buffer,
                                   &size, TJSAMP_420, quality, 0);
    std::optional<Bytes> out;
    if (failed == 0 && buffer)
        out = Bytes(buffer, buffer + size);
    tjFree(buffer);
    tjDestroy(handle);
    return out;
}

std::optional<ClipboardRepresentation> PictureTranscoder::shareable(const RgbaPicture& picture,
                                                                   std::int64_t capBytes) {
    // PNG goes first because it loses nothing. A PNG over the cap is freed at the end of this
    // statement, before the JPEG is encoded, so the two encodings are not held together. A size
    // equal to the cap fits.
    if (std::optional<Bytes> png = encodePng(picture); png && static_cast<std::int64_t>(png->size()) <= capBytes)
        return ClipboardRepresentation{ClipboardFormat::png, std::move(*png)};
    if (std::optional<Bytes> jpeg = encodeJpeg(picture, kJpegQuality);
        jpeg && static_cast<std::int64_t>(jpeg->size()) <= capBytes)
        return ClipboardRepresentation{ClipboardFormat::jpeg, std::move(*jpeg)};
    return std::nullopt;
}

} // namespace skarvo
