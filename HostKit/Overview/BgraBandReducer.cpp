// BgraBandReducer.cpp
#include "HostKit/Overview/BgraBandReducer.hpp"

#include <algorithm>

namespace skarvo {

// Averages factor × factor squares of a picture that arrives in bands, keeping one row of 64-bit
// sums and the finished pixels. The constructor clamps a negative size to 0 and the factor to at
// least 1, then rounds the result size up. Each add carries on where the last stopped, so a square
// may span two bands, and calls finishRow whenever a row of squares is full or the source ends.
BgraBandReducer::BgraBandReducer(PictureSize source, std::int64_t factor)
    : source_{std::max<std::int64_t>(0, source.width), std::max<std::int64_t>(0, source.height)},
      factor_(std::max<std::int64_t>(1, factor)),
      size_{(source_.width + factor_ - 1) / factor_, (source_.height + factor_ - 1) / factor_},
      sums_(static_cast<std::size_t>(size_.width * 4)), pixels_(static_cast<std::size_t>(size_.width * size_.height * 4)) {}

void BgraBandReducer::add(const BgraPixels& band) {
    const std::int64_t width = std::min(band.size.width, source_.width);
    for (std::int64_t row = 0; row < band.size.height && rowsIn_ < source_.height; ++row) {
        const std::uint8_t* pixel = band.data + row * band.stride;
        std::uint64_t* sum = sums_.data();
        // A source 10 wide with factor 4 gives squares of 4, 4 and 2 columns.
        for (std::int64_t left = 0; left < width; left += factor_, sum += 4) {
            const std::int64_t right = std::min(left + factor_, width);
            std::uint64_t b = 0, g = 0, r = 0, a = 0;
            for (std::int64_t column = left; column < right; ++column, pixel += 4) {
                b += pixel[0];
                g += pixel[1];
                r += pixel[2];
                a += pixel[3];
            }
            sum[0] += b;
            sum[1] += g;
            sum[2] += r;
            sum[3] += a;
        }
        ++rowsIn_;
        // The second test closes a shorter last row when the height is no multiple of the factor.
        if (++rowsSummed_ == factor_ || rowsIn_ == source_.height)
            finishRow();
    }
}

void BgraBandReducer::finishRow() {
    std::uint8_t* out = pixels_.data() + rowsOut_ * size_.width * 4;
    for (std::int64_t column = 0; column < size_.width; ++column) {
        // Columns left for this square, at least 1 because the result width was rounded up; the
        // divisor is therefore never zero.
        const std::int64_t across = std::min(factor_, source_.width - column * factor_);
        const auto count = static_cast<std::uint64_t>(across * rowsSummed_);
        for (int channel = 0; channel < 4; ++channel) {
            std::uint64_t& sum = sums_[static_cast<std::size_t>(column * 4 + channel)];
            // Adding half the count rounds to nearest: a sum of 7 over 4 pixels gives 9 / 4 = 2.
            out[column * 4 + channel] = static_cast<std::uint8_t>((sum + count / 2) / count);
            sum = 0;
        }
    }
    rowsSummed_ = 0;
    ++rowsOut_;
}

} // namespace skarvo
