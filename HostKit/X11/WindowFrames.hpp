// WindowFrames.hpp
//
// Window frames on an X11 desktop, for the window fitter:
// - a frame is the client area relative to the root;
// - with a window manager a frame is asked for by _NET_MOVERESIZE_WINDOW, whose position is the
//   manager's frame: the client's origin less the _NET_FRAME_EXTENTS; without one the window is
//   moved and resized itself;
// - the frame around the client is the manager's _NET_FRAME_EXTENTS;
// - full screen is _NET_WM_STATE_FULLSCREEN;
// - a window may be resized unless its WM_NORMAL_HINTS give the same minimum and maximum size, or
//   its _NET_WM_ALLOWED_ACTIONS (when set) lack resizing or moving;
// - a screen's visible area is its RandR monitor within the manager's _NET_WORKAREA (already in
//   top-left coordinates); without monitors the whole screen stands in.
// The fitter's worker calls it, and the server's thread at stop; each gets its own connection.
#pragma once

#include "HostKit/X11/ThreadConnections.hpp"
#include "HostKit/Platform/WindowFrames.hpp"

#include <string>

namespace skarvo {

class X11WindowFrames final : public WindowFrames {
public:
    explicit X11WindowFrames(std::string displayName = {});

    bool isAvailable() override;
    std::optional<PlaneRect> frame(std::uint32_t windowID) override;
    std::optional<bool> isFullScreen(std::uint32_t windowID) override;
    std::optional<bool> isResizable(std::uint32_t windowID) override;
    FrameExtents frameExtents(std::uint32_t windowID) override;
    void requestFrame(std::uint32_t windowID, const PlaneRect& frame) override;
    std::vector<PlaneRect> visibleAreas() override;

private:
    X11ThreadConnections connections_;
};

} // namespace skarvo
