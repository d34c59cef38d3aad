// WindowFrames.hpp
//
// What the window fitter asks of the desktop: a window's frame, whether it is full screen and
// whether its size and position may be set, the request that sets them, and the visible areas
// of the screens. Frames are client areas in screen points (one pixel per point), origin at the
// top left of the screen, y downward.
//
// Implementations may be called from any thread; each thread uses its own display connection.
// Setting a frame only asks: the window manager and the app decide, so the caller reads back.
#pragma once

#include "StreamCore/Windows/PlaneRect.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace skarvo {

// How far a window manager's frame (title bar and borders) reaches beyond the client area.
struct FrameExtents {
    double left = 0;
    double right = 0;
    double top = 0;
    double bottom = 0;
    bool operator==(const FrameExtents&) const = default;
};

class WindowFrames {
public:
    virtual ~WindowFrames() = default;

    // Whether the display answers at all.
    virtual bool isAvailable() = 0;
    // The window's client area; none when it is gone.
    virtual std::optional<PlaneRect> frame(std::uint32_t windowID) = 0;
    // Whether the window is in full-screen mode; none when it is gone.
    virtual std::optional<bool> isFullScreen(std::uint32_t windowID) = 0;
    // Whether the window's size and position may both be set: it allows resizing and moving,
    // and its minimum size is not its maximum. None when it is gone.
    virtual std::optional<bool> isResizable(std::uint32_t windowID) = 0;
    // The frame around the window's client area; nothing on any side for a window without one
    // (or one that is gone).
    virtual FrameExtents frameExtents(std::uint32_t) { return {}; }
    // Asks for the window's client area to become `frame`; returns at once.
    virtual void requestFrame(std::uint32_t windowID, const PlaneRect& frame) = 0;
    // The usable part of every screen (without panels and docks), in the screens' order.
    virtual std::vector<PlaneRect> visibleAreas() = 0;
};

} // namespace skarvo
