// Uncovered.hpp
//
// Whether the screen shows all of a window as it is: the window lies wholly on the root window
// and inside each of its ancestors, and no shown window above it, or above any of its
// ancestors, overlaps it. A window above counts by its bounding box, borders included (a shaped
// one covers less, but is taken as covering it). The questions of each level go out together,
// with those of the level above: a round trip per ancestor, and one more.
#pragma once

#include <xcb/xcb.h>

namespace skarvo {

bool x11Uncovered(xcb_connection_t* connection, xcb_window_t window);

} // namespace skarvo
