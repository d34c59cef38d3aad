// BgraBandReducer.hpp
//
// Shrinks a picture too large to hold whole by a whole factor each way while its rows arrive in
// bands, top to bottom: each pixel of the result is the average of the factor × factor square of
// the source it stands for (at the right and bottom edges, of what is left of the square). Only
// one row of sums is kept beside the result, so a window of a few GiB becomes a picture that a
// thumbnail is scaled from without the window ever being held whole.
#pragma once

#include "HostKit/Platform/VideoPicture.hpp"

#include <cstdint>
#include <vector>

namespace skarvo {

class BgraBandReducer {
public:
    // `factor` at least 1; the result is the source's size divided by it, rounded up.
    BgraBandReducer(PictureSize source, std::int64_t factor);

    // The next rows of the source; rows beyond its height are ignored.
    void add(const BgraPixels& band);
    // Whether every row of the source was added.
    bool complete() const { return rowsIn_ == source_.height; }
    // The result, tightly packed; whole once complete.
    BgraPixels result() const { return BgraPixels{pixels_.data(), size_.width * 4, size_}; }

private:
    void finishRow();

    PictureSize source_;
    std::int64_t factor_;
    PictureSize size_;
    std::vector<std::uint64_t> sums_; // per channel of the result row being summed
    std::int64_t rowsIn_ = 0;         // source rows added
    std::int64_t rowsSummed_ = 0;     // of them, in sums_
    std::int64_t rowsOut_ = 0;        // result rows finished
    std::vector<std::uint8_t> pixels_;
};

} // namespace skarvo
