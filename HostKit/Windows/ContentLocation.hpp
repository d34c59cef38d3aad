// ContentLocation.hpp
//
// Where a window's captured content lies on screen. Usually the window's bounds are the
// content, but some applications draw parts of one window (a toolbar, a status strip) as
// separate nameless windows glued to its edge, and a capture of the window shows them all. So
// when the bounds are off, the nameless windows of the same application that touch the window
// are added until the union has the content's size; failing that, the content is taken to sit
// at the bottom of the bounds, below a title bar the capture left out.
#pragma once

#include "StreamCore/Windows/PlaneRect.hpp"
#include "StreamCore/Windows/PlaneSize.hpp"

#include <vector>

namespace skarvo {

// Whether a rectangle has the content's size, within the rounding of a scaled capture.
bool fitsContent(const PlaneRect& rect, const PlaneSize& content);

// `bounds` are the window's; `nameless` the bounds of the application's other on-screen windows
// without a title, in the window list's order.
PlaneRect locateContent(const PlaneRect& bounds, const PlaneSize& content, const std::vector<PlaneRect>& nameless);

} // namespace skarvo
