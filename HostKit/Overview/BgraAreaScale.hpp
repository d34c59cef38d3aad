// BgraAreaScale.hpp
//
// Scales pixels of four 8-bit channels (BGRA, or an icon's RGBA) so that each pixel of the
// result is the average of the source area it covers. Thumbnails shrink windows by large factors (800 → 64 is 12.5 : 1), where sampling
// a few source pixels per result pixel aliases and, with libyuv's ARGB box mode at ratios that
// are not a power of two, samples each box at its corner rather than its centre: the picture
// moves by half a thumbnail pixel. libyuv's planar box filter averages the whole area, so the
// pixels are scaled one plane at a time, alpha like the colours; a shrink splits the source
// into planes a band of rows at a time, so a thumbnail holds a few hundred KB of planes rather
// than a copy of the window. Enlarging (icons smaller than their square) interpolates
// bilinearly.
#pragma once

#include "HostKit/Platform/VideoPicture.hpp"

#include <cstdint>
#include <vector>

namespace skarvo {

// The pixels at `size` as tightly packed rows, channels in the source's order; empty when either size has no pixels.
std::vector<std::uint8_t> bgraAreaScaled(const BgraPixels& source, PictureSize size);

} // namespace skarvo
