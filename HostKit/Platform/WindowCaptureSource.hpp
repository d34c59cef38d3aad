// WindowCaptureSource.hpp
//
// The pictures of one window, as the capture pipeline takes them. A source is bound to the
// pipeline's capture thread: it is opened, asked for pictures, resized and closed there only
// (on X11 it owns a display connection, which must stay on one thread).
//
// The pipeline asks at most once per frame interval; the source answers with the window's
// pixels only when what the stream shows of it changed since the last ones it gave (its
// content, or the pointer over it; the first ask always gives them). The pixels are the
// window's own, at its own size, in the source's buffer: the pipeline converts and fits them
// into its picture before it asks again. A window that cannot be read for now (minimised)
// gives nothing and no error, and says it is hidden: the pipeline then stops refining its last
// picture, so the stream pauses until the window shows again. A window that is shown but whose
// pixels cannot be read at all throws, so that the stream ends instead of going silent.
#pragma once

#include "HostKit/Platform/VideoPicture.hpp"
#include "HostKit/Platform/WindowHandle.hpp"
#include "StreamCore/Common/UptimeClock.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace skarvo {

struct CapturedWindow {
    BgraPixels pixels;               // valid until the next call on the source
    UptimeClock::time_point capture; // when the window's pixels were read
    PlaneSize points;                // the window's size in points
};

class WindowCaptureSource {
public:
    virtual ~WindowCaptureSource() = default;

    // The window's current size in points. Throws SpikeError::windowGone when it is not there.
    virtual PlaneSize open(const WindowHandle& window) = 0;
    // The window's pixels when what it shows changed since the last ones; nothing otherwise.
    // Throws SpikeError when the capture cannot go on (the window was destroyed, or it is shown
    // and no way of reading it works).
    virtual std::optional<CapturedWindow> grab() = 0;
    // Whether the latest grab found the window unreadable for now (minimised or unmapped).
    virtual bool isHidden() const = 0;
    // The same capture shows another window from the next picture on. Throws
    // SpikeError::windowGone when it is not there.
    virtual PlaneSize switchWindow(const WindowHandle& window) = 0;
};

class WindowCaptureSourceFactory {
public:
    virtual ~WindowCaptureSourceFactory() = default;
    virtual std::unique_ptr<WindowCaptureSource> make() = 0;
};

} // namespace skarvo
