// PremultipliedAreaScale.hpp
//
// Scales pixels of straight (not premultiplied) alpha, as icons come, with each colour weighed by
// its alpha. Averaged as they are, the colour of fully transparent pixels (mostly black) counts
// as much as a visible one's and darkens an icon's soft edges; premultiplied first, a
// transparent pixel adds nothing to the colour. Alpha is the fourth byte of each pixel; the
// other three are treated alike, so RGBA and BGRA both work.
#pragma once

#include "HostKit/Platform/VideoPicture.hpp"

#include <cstdint>
#include <vector>

namespace skarvo {

// The pixels at `size` as tightly packed rows of straight alpha; empty when either size has no pixels.
std::vector<std::uint8_t> premultipliedAreaScaled(const BgraPixels& source, PictureSize size);

} // namespace skarvo
