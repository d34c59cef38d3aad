// PictureSize.cpp
#include "StreamCore/Video/PictureSize.hpp"

#include <algorithm>
#include <cmath>

namespace skarvo {
namespace {

constexpr std::int64_t kMinimumSide = 64;

// Clearing the lowest bit rounds towards negative infinity: 67 gives 66 and 66 stays.
std::int64_t evenFloor(std::int64_t value) { return value & ~std::int64_t{1}; }

} // namespace

std::int64_t pixelCount(double points, double scale) {
    const double scaled = points * scale;
    // An infinite or NaN product gets the minimum too, so the cast below sees only finite values.
    // Its cap of 1.0e9 also lets the products in letterbox() fit in 64 bits.
    if (!std::isfinite(scaled) || scaled <= kMinimumSide)
        return kMinimumSide;
    // Halves go away from zero (std::round), then the lowest bit is cleared.
    const auto rounded = static_cast<std::int64_t>(std::min(std::round(scaled), 1.0e9));
    return rounded <= kMinimumSide ? kMinimumSide : evenFloor(rounded);
}

PictureSize pixelSize(const PlaneSize& points, double scale) {
    return PictureSize{pixelCount(points.width, scale), pixelCount(points.height, scale)};
}

Letterbox letterbox(PictureSize source, PictureSize picture) {
    Letterbox box;
    if (source.width <= 0 || source.height <= 0 || picture.width <= 0 || picture.height <= 0)
        return box;
    // Equal sizes return before any rounding to even, so an odd-sized picture is still filled to
    // its last row and column.
    if (source == picture) {
        box.area = PictureArea{0, 0, picture.width, picture.height};
        box.content = PlaneRect{0, 0, 1, 1};
        return box;
    }
    // Compare source.w / source.h with picture.w / picture.h without rounding errors.
    std::int64_t width = picture.width;
    std::int64_t height = picture.height;
    // The wider shape takes the full width and its height follows, rounded to nearest. A 1000 ×
    // 500 source in a 640 × 480 picture compares 480000 with 320000, so the height becomes 320 and
    // y becomes 80.
    if (source.width * picture.height > picture.width * source.height)
        height = (picture.width * source.height + source.width / 2) / source.width;
    else
        width = (picture.height * source.width + source.height / 2) / source.height;
    width = std::clamp<std::int64_t>(evenFloor(width), 2, evenFloor(picture.width));
    // A very flat source can round to no rows at all: 10000 × 10 in 640 × 480 comes to 1, then 0
    // after evenFloor, and is raised to 2.
    height = std::clamp<std::int64_t>(evenFloor(height), 2, evenFloor(picture.height));
    const std::int64_t x = evenFloor((picture.width - width) / 2);
    const std::int64_t y = evenFloor((picture.height - height) / 2);
    box.area = PictureArea{x, y, width, height};
    const auto w = static_cast<double>(picture.width);
    const auto h = static_cast<double>(picture.height);
    box.content = PlaneRect{static_cast<double>(x) / w, static_cast<double>(y) / h, static_cast<double>(width) / w,
                            static_cast<double>(height) / h};
    return box;
}

} // namespace skarvo
