// X11WindowCapture.hpp
//
// Reads one X window's pixels for the capture pipeline, on the pipeline's capture thread with a
// display connection of its own. The window is redirected off-screen (XComposite), so its own
// pixmap holds its content even while covered or partly off the screen; the pixmap is read
// through shared memory (XShm), and only after XDamage said the content changed. The pixmap is
// named again after every ConfigureNotify (a resize gives the window a new one). A minimised
// window is unmapped and has no pixmap (naming it fails): it gives no pictures until it is
// shown again. The pointer's image (XFixes) is drawn into the picture where it covers the window.
#pragma once

#include "HostKit/Linux/X11Connection.hpp"
#include "HostKit/Platform/WindowCaptureSource.hpp"
#include "HostKit/Video/PictureConversion.hpp"
#include "StreamCore/Wire/NanosClock.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>

#include <memory>
#include <optional>
#include <string>

namespace skarvo {

class X11WindowCapture final : public WindowCaptureSource {
public:
    X11WindowCapture(std::string displayName, std::shared_ptr<const NanosClock> clock);
    ~X11WindowCapture() override;
    X11WindowCapture(const X11WindowCapture&) = delete;
    X11WindowCapture& operator=(const X11WindowCapture&) = delete;

    PlaneSize open(const WindowHandle& window) override;
    void setPictureSize(PictureSize size) override { pictureSize_ = size; }
    std::optional<CapturedPicture> grab() override;
    bool isHidden() const override { return hidden_; }
    PlaneSize switchWindow(const WindowHandle& window) override;

private:
    void connect();
    PlaneSize follow(Window window);
    void forget();
    void drainEvents();
    bool namePixmap();
    void releasePixmap();
    bool ensureImage(int width, int height);
    void releaseImage();
    void drawCursor(int width, int height);

    std::string displayName_;
    std::shared_ptr<const NanosClock> clock_;
    std::optional<X11Connection> connection_;
    int damageEvent_ = 0;
    Window window_ = 0;
    Damage damage_ = 0;
    Pixmap pixmap_ = 0;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    int width_ = 0; // of the window and its pixmap
    int height_ = 0;
    bool dirty_ = true;       // changed since the last picture
    bool needsPixmap_ = true; // the pixmap must be named (again)
    bool gone_ = false;
    bool hidden_ = false;     // no pixmap to read: minimised or unmapped
    XImage* image_ = nullptr;
    XShmSegmentInfo shm_{};
    PictureSize pictureSize_;
    PictureConversion conversion_;
};

class X11WindowCaptureFactory final : public WindowCaptureSourceFactory {
public:
    X11WindowCaptureFactory(std::string displayName, std::shared_ptr<const NanosClock> clock)
        : displayName_(std::move(displayName)), clock_(std::move(clock)) {}
    std::unique_ptr<WindowCaptureSource> make() override {
        return std::make_unique<X11WindowCapture>(displayName_, clock_);
    }

private:
    std::string displayName_;
    std::shared_ptr<const NanosClock> clock_;
};

} // namespace skarvo
