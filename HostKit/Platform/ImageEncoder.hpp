// ImageEncoder.hpp
//
// Still-image files for the phone's overview: window thumbnails as JPEG (4:2:0) from BGRA, app
// icons as PNG from RGBA. Stateless; callable from any thread. Failures throw
// OverviewImageError.
#pragma once

#include "StreamCore/Common/Bytes.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace skarvo {

// Rows of 4-byte pixels: B, G, R, A for JPEG (alpha ignored), R, G, B, A (straight) for PNG.
struct PixelRows {
    const std::uint8_t* data = nullptr;
    int stride = 0; // bytes per row
    int width = 0;
    int height = 0;
};

class OverviewImageError : public std::runtime_error {
public:
    enum class Kind { encoderUnavailable, encodingFailed };
    OverviewImageError(Kind kind, const std::string& detail) : std::runtime_error(detail), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }
    bool operator==(const OverviewImageError& other) const { return kind_ == other.kind_; }

private:
    Kind kind_;
};

class ImageEncoder {
public:
    virtual ~ImageEncoder() = default;
    // `quality` 1…100.
    virtual Bytes jpeg(const PixelRows& bgra, int quality) = 0;
    // sRGB with straight alpha.
    virtual Bytes png(const PixelRows& rgba) = 0;
};

} // namespace skarvo
