// PictureRate.hpp
//
// How many pictures a second a stream has lately made, from the pictures' own stamps. The
// libraries' rate control spreads a bitrate over a fixed frame rate (x264 can follow stamps,
// but only by holding every picture back until the next one arrives); the encoders correct
// for the rate measured here instead. A gap longer than a second is a pause (a still window),
// not part of the rate: a window that moves again after one does not read as a crawl. Pure:
// the times are the pictures' stamps.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace skarvo {

class PictureRate {
public:
    // A picture stamped `at`; returns the stamp as kept (stamps rise strictly).
    std::chrono::nanoseconds add(std::chrono::nanoseconds at);
    // Pictures a second lately, between 1 and `maximum`; `otherwise` until there are enough.
    double fps(double otherwise, double maximum) const;

private:
    std::deque<std::chrono::nanoseconds> stamps_;
};

} // namespace skarvo
