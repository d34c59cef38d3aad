// PictureTranscoder.hpp
//
// Turns a picture the clipboard offers in a form the phone does not take (TIFF, BMP, or a PNG
// over the cap) into PNG, or into JPEG at quality 85 when the PNG would still be over the cap.
// gdk-pixbuf decodes (its loaders cover PNG, JPEG, TIFF and BMP), libpng and libjpeg-turbo
// encode. Pictures of more than kMaxPixels are refused before their pixels are allocated.
// Stateless; safe on any thread.
#pragma once

#include "StreamCore/Clipboard/ClipboardContent.hpp"
#include "StreamCore/Common/Bytes.hpp"

#include <cstdint>
#include <optional>

namespace skarvo {

struct RgbaPicture {
    int width = 0;
    int height = 0;
    Bytes pixels; // 4 bytes a pixel, rows without padding
};

class PictureTranscoder {
public:
    static constexpr std::int64_t kMaxPixels = std::int64_t{1} << 26; // 8192 x 8192
    static constexpr int kJpegQuality = 85;

    struct Decoded {
        std::optional<RgbaPicture> picture;
        bool isTooLarge = false; // it has more than the pixels allowed (no picture then)
    };

    // None when no loader reads it, or it is larger than kMaxPixels.
    static std::optional<RgbaPicture> decode(ByteView source);
    // At most `maxPixels` (and kMaxPixels); the source is freed as soon as the loader has read
    // it, so it and the pixels are not both held longer than the loader needs.
    static Decoded decode(Bytes&& source, std::int64_t maxPixels);
    static std::optional<Bytes> encodePng(const RgbaPicture& picture);
    static std::optional<Bytes> encodeJpeg(const RgbaPicture& picture, int quality);

    // The picture as PNG of at most `capBytes`, else as JPEG of at most `capBytes`; none when
    // neither fits.
    static std::optional<ClipboardRepresentation> shareable(const RgbaPicture& picture, std::int64_t capBytes);
};

} // namespace skarvo
