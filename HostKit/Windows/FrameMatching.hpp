// FrameMatching.hpp
//
// When two descriptions of a window are the same window: the window server, the accessibility
// tree and a capture each round a frame their own way, so frames match when every value lies
// within two points of the other's.
#pragma once

#include "StreamCore/Windows/PlaneRect.hpp"

namespace skarvo {

// Each of minimum x, minimum y, width and height differs by less than 2 points.
bool framesMatch(const PlaneRect& a, const PlaneRect& b);

} // namespace skarvo
