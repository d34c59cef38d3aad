// WindowCaptureSource.hpp
//
// The pictures of one window, as the capture pipeline takes them. A source is bound to the
// pipeline's capture thread: it is opened, asked for pictures, resized and closed there only
// (on X11 it owns a display connection, which must stay on one thread).
//
// The pipeline asks at most once per frame interval; the source answers with a picture only
// when the window's content changed since the last one it gave (the first ask always gives
// one), scaled to fit the configured picture size with its aspect kept. A window that cannot be
// read for now (minimised) gives no pictures and no error, and says it is hidden: the pipeline
// then stops refining its last picture, so the stream pauses until the window shows again.
#pragma once

#include "HostKit/Core/CaptureGeometry.hpp"
#include "HostKit/Platform/VideoPicture.hpp"
#include "HostKit/Platform/WindowHandle.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace skarvo {

struct CapturedPicture {
    VideoPicture picture;
    std::uint64_t captureNanos = 0; // uptime when the window's pixels were read
    CaptureGeometry geometry;       // where the window lies in the picture, and its size in points
};

class WindowCaptureSource {
public:
    virtual ~WindowCaptureSource() = default;

    // The window's current size in points. Throws SpikeError::windowGone when it is not there.
    virtual PlaneSize open(const WindowHandle& window) = 0;
    // The size of the pictures from the next one on.
    virtual void setPictureSize(PictureSize size) = 0;
    // A picture when the window changed since the last one; nothing otherwise. Throws
    // SpikeError when the capture cannot go on (the window was destroyed).
    virtual std::optional<CapturedPicture> grab() = 0;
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
