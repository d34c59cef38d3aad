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
// pixels cannot be read at all throws, so that the stream ends instead of going silent. A window
// whose pixels are more than a source reads at once (kMaxReadBytes) throws as well: it cannot be
// streamed, and a picture made once of it (a thumbnail) reads it in bands instead.
#pragma once

#include "HostKit/Platform/VideoPicture.hpp"
#include "HostKit/Platform/WindowHandle.hpp"
#include "StreamCore/Common/UptimeClock.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <algorithm>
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
    // The most bytes of pixels read from the display at once: 8192 × 8192 BGRA pixels. A
    // connection asked for a few GiB in one image breaks.
    static constexpr std::size_t kMaxReadBytes = std::size_t{256} << 20;

    // Takes a band of whole rows of a window's pixels, the row it starts at and the window's
    // whole size; the pixels are valid during the call only.
    using BandTaker = std::function<void(const BgraPixels& band, std::int64_t top, PictureSize whole)>;

    virtual ~WindowCaptureSource() = default;

    // The window's current size in points. Throws SpikeError::windowGone when it is not there.
    virtual PlaneSize open(const WindowHandle& window) = 0;
    // The window's pixels when what it shows changed since the last ones; nothing otherwise.
    // Throws SpikeError when the capture cannot go on (the window was destroyed, or it is shown
    // and no way of reading it works).
    virtual std::optional<CapturedWindow> grab() = 0;
    // The window's current pixels once, whatever its size, in bands of whole rows from the top,
    // each at most `maxBandBytes` (or one row), handed to `take`. False when the window shows no
    // pixels for now (minimised); throws as grab does, but not for the window's size. This one
    // reads the window whole with grab.
    virtual bool grabInBands(std::size_t maxBandBytes, const BandTaker& take) {
        std::optional<CapturedWindow> captured = grab();
        if (!captured && !isHidden())
            captured = grab(); // a source may name what it reads on the first grab: one retry
        if (!captured)
            return false;
        const BgraPixels& whole = captured->pixels;
        const std::int64_t rowBytes = whole.size.width * 4;
        const std::int64_t rows = rowBytes > 0 ? std::max<std::int64_t>(1, static_cast<std::int64_t>(maxBandBytes) / rowBytes) : 1;
        for (std::int64_t top = 0; top < whole.size.height; top += rows) {
            const std::int64_t height = std::min(rows, whole.size.height - top);
            take(BgraPixels{whole.data + top * whole.stride, whole.stride, PictureSize{whole.size.width, height}}, top,
                 whole.size);
        }
        return true;
    }
    // A descriptor that becomes readable when the window may have changed (its display
    // connection), for the pipeline to wait on beside its tick so that a change is read without
    // waiting for the tick; -1 when the source has none and is only asked on the tick. It
    // belongs to the source and may change with open and switchWindow.
    virtual int changeDescriptor() const { return -1; }
    // Takes in, without waiting, what arrived on the descriptor and what earlier calls read
    // along: whether the window's content changed since the last pixels (or the capture cannot
    // go on, which the next grab says). Never throws.
    virtual bool hasChanged() { return false; }
    // Whether a grab now would give pixels only because the pointer moved over the window or
    // changed its shape, the window's content being as it was in the last pixels (it asks where
    // the pointer is; the next grab still gives those pixels). False when the content changed
    // too, when nothing changed, and from a source that cannot tell. Never throws: a capture
    // that cannot go on says so on the next grab.
    virtual bool onlyPointerChanged() { return false; }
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
