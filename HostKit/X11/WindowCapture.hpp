// WindowCapture.hpp
//
// Reads one X window's pixels for the capture pipeline, on the pipeline's capture thread with a
// display connection of its own. The window is redirected off-screen (XComposite), so its own
// pixmap holds its content even while covered or partly off the screen; the pixmap is read
// through shared memory (XShm) where the server can attach ours, and with plain XGetImage where
// it cannot (no MIT-SHM, or the server in another IPC namespace: a container, a forwarded
// display); only after XDamage said the content changed, or the pointer moved over the window
// or changed its shape. The pixmap is named again after every ConfigureNotify (a resize gives
// the window a new one). A minimised window is unmapped and has no pixmap (naming it fails): it
// gives no pictures until it is shown again. Parts of the window that were covered or off the
// screen when it was redirected are awaited until its client painted them (briefly), so that
// even the first picture is the window's own. A shown window that cannot be read either way a
// few times in a row ends the capture. The pointer's image (XFixes) is drawn into the pixels
// where it covers the window; the image is asked for again only when the shape changed. The
// pixels go up as BGRA at the window's own size; fitting them
// into a stream picture is the pipeline's. A window of more pixels than are read at once ends
// the capture, at once when its ConfigureNotify tells of the new size, before the server is asked
// anything more; one picture of it can still be read in bands (grabInBands). A connection that
// breaks ends the capture too. The connection's descriptor tells the pipeline when events came
// in, so that a change is read as soon as its damage arrives (hasChanged). Given kept segments
// (X11SharedSegments), the capture reads into one of them and gives it back when it closes,
// instead of making its own.
#pragma once

#include "HostKit/X11/Connection.hpp"
#include "HostKit/X11/SharedSegments.hpp"
#include "HostKit/Platform/WindowCaptureSource.hpp"
#include "StreamCore/Wire/NanosClock.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace skarvo {

class SpikeError;

class X11WindowCapture final : public WindowCaptureSource {
public:
    // With `screenWhenUncovered`, a window that nothing covers when it is opened, lying wholly on
    // the screen, is read from the screen instead of being redirected (for one picture: such a
    // capture does not follow its changes).
    X11WindowCapture(std::string displayName, std::shared_ptr<const NanosClock> clock,
                     std::shared_ptr<X11SharedSegments> segments = nullptr, bool screenWhenUncovered = false);
    ~X11WindowCapture() override;
    X11WindowCapture(const X11WindowCapture&) = delete;
    X11WindowCapture& operator=(const X11WindowCapture&) = delete;

    PlaneSize open(const WindowHandle& window) override;
    std::optional<CapturedWindow> grab() override;
    bool grabInBands(std::size_t maxBandBytes, const BandTaker& take) override;
    bool isHidden() const override { return hidden_; }
    int changeDescriptor() const override;
    bool hasChanged() override;
    bool onlyPointerChanged() override;
    PlaneSize switchWindow(const WindowHandle& window) override;
    // A capture opened again keeps its connection, extensions and segment; opened again on the
    // window it follows, still shown at the same size, it reads that window's pixmap again
    // without redirecting it anew. These serve captures kept between thumbnails:
    // Whether the next open can use the connection kept so far.
    bool connected() const { return connection_ && !connection_->broken(); }
    // The window followed since the last open; 0 for none.
    std::uint32_t window() const { return static_cast<std::uint32_t>(window_); }
    // Frees the pixels read last when they hold more than `bytes`. Never throws.
    void keepAtMost(std::size_t bytes);

private:
    void connect();
    PlaneSize follow(Window window);
    void awaitPainting(Damage painting);
    void forget();
    void leaveWindow();
    bool stillFollowing();
    void drainEvents();
    void checkConnection() const;
    SpikeError tooLarge(int width, int height) const;
    bool namePixmap();
    void releasePixmap();
    bool ensureImage(int width, int height);
    bool attachedOurs();
    bool readPixmap();
    void releaseImage();
    void notePointer();
    void notePointer(xcb_query_pointer_reply_t* reply); // takes the reply
    void drawCursor(int width, int height);

    std::string displayName_;
    std::shared_ptr<const NanosClock> clock_;
    std::shared_ptr<X11SharedSegments> segments_; // kept between captures, when given
    std::optional<X11Connection> connection_;
    int damageEvent_ = 0;
    int fixesEvent_ = 0;
    bool sharesMemory_ = true; // MIT-SHM works with this server; false once it did not
    bool screenWhenUncovered_ = false;
    bool fromScreen_ = false; // the window is read from the screen, not redirected: pixmap_ is the window
    Window window_ = 0;
    Damage damage_ = 0;
    Pixmap pixmap_ = 0;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    int width_ = 0; // of the window and its pixmap
    int height_ = 0;
    int pixmapWidth_ = 0; // of the named pixmap, which keeps its size while named
    int pixmapHeight_ = 0;
    bool dirty_ = true;       // changed since the last picture
    bool noticed_ = false;    // a change came in since the last grab began
    bool needsPixmap_ = true; // the pixmap must be named (again)
    bool gone_ = false;
    bool hidden_ = false;     // no pixmap to read: minimised or unmapped
    int unreadable_ = 0;      // shown, named, and yet not read: grabs in a row
    XImage* image_ = nullptr; // shared (shm_) or, without MIT-SHM, Xlib's own
    XShmSegmentInfo shm_{};
    std::size_t shmBytes_ = 0;
    bool shmAttached_ = false; // the server attached shm_ and reads into it
    // The pointer as the latest pixels show it, in window coordinates: a move or a new shape
    // over the window makes new ones.
    int pointerX_ = -1;
    int pointerY_ = -1;
    bool pointerShown_ = false;
    bool pointerChanged_ = false;
    bool pointerAway_ = false; // this grab's pointer query found it too far from the window to show
    bool pointerKnown_ = false; // this grab asked where the pointer is
    int pointerNowX_ = 0;       // where it said, in window coordinates
    int pointerNowY_ = 0;
    struct CursorFree {
        void operator()(XFixesCursorImage* image) const { XFree(image); }
    };
    std::unique_ptr<XFixesCursorImage, CursorFree> cursor_; // the pointer's shape, until it changes
};

class X11WindowCaptureFactory final : public WindowCaptureSourceFactory {
public:
    // With `segments`, the captures it makes share those kept segments (thumbnails: many
    // captures of one picture each); without, each capture makes its own (streams: one long
    // capture, whose segment goes when it ends).
    X11WindowCaptureFactory(std::string displayName, std::shared_ptr<const NanosClock> clock,
                            std::shared_ptr<X11SharedSegments> segments = nullptr)
        : displayName_(std::move(displayName)), clock_(std::move(clock)), segments_(std::move(segments)) {}
    std::unique_ptr<WindowCaptureSource> make() override {
        return std::make_unique<X11WindowCapture>(displayName_, clock_, segments_);
    }

private:
    std::string displayName_;
    std::shared_ptr<const NanosClock> clock_;
    std::shared_ptr<X11SharedSegments> segments_;
};

} // namespace skarvo
