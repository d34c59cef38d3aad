// WindowCapture.cpp
#include "HostKit/X11/WindowCapture.hpp"

#include "HostKit/Core/SpikeError.hpp"
#include "HostKit/X11/Uncovered.hpp"

#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

namespace skarvo {
namespace {

// Grabs in a row that found a shown window's pixmap and could not read it before the capture
// gives up on the window. One or two happen when a resize replaces the pixmap between naming
// and reading it.
constexpr int kUnreadableGrabs = 5;

// The longest a new capture waits for its window's client to paint the parts that were covered
// or off the screen.
constexpr std::chrono::milliseconds kPaintingWait{400};

struct DamageReports {
    int type; // of a DamageNotify event on this connection
    Damage damage;
    Window window;
};

Bool isPaintingEvent(Display*, XEvent* event, XPointer reports) {
    const auto& of = *reinterpret_cast<const DamageReports*>(reports);
    if (event->type == Expose)
        return event->xexpose.window == of.window;
    return event->type == of.type && reinterpret_cast<XDamageNotifyEvent*>(event)->damage == of.damage;
}

struct ImageDestroyer {
    void operator()(XImage* image) const { XDestroyImage(image); }
};

} // namespace

X11WindowCapture::X11WindowCapture(std::string displayName, std::shared_ptr<const NanosClock> clock,
                                   std::shared_ptr<X11SharedSegments> segments, bool screenWhenUncovered)
    : displayName_(std::move(displayName)), clock_(std::move(clock)), segments_(std::move(segments)),
      screenWhenUncovered_(screenWhenUncovered) {}

X11WindowCapture::~X11WindowCapture() { forget(); }

PlaneSize X11WindowCapture::open(const WindowHandle& window) {
    if (connection_ && !connection_->broken()) {
        // Kept from a window before: its connection, extensions and segment serve this one too.
        if (static_cast<Window>(window.windowID) == window_ && stillFollowing()) {
            // Still redirected, its pixmap named and kept up to date by the server since the last
            // picture: read again, with nothing to wait for.
            dirty_ = true;
            return PlaneSize{static_cast<double>(width_), static_cast<double>(height_)};
        }
        leaveWindow();
        return follow(static_cast<Window>(window.windowID));
    }
    forget();
    connect();
    if (!connection_)
        throw SpikeError::failed("the X display " + displayName_ + " does not answer");
    Display* display = connection_->display();
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    Bool pixmaps = False;
    if (!XCompositeQueryExtension(display, &eventBase, &errorBase) ||
        !XDamageQueryExtension(display, &damageEvent_, &errorBase) ||
        !XFixesQueryExtension(display, &fixesEvent_, &errorBase))
        throw SpikeError::unavailable("window capture (Composite, DAMAGE and XFIXES)");
    // Without MIT-SHM the pixels come through the connection itself: slower, but they come.
    sharesMemory_ = XShmQueryVersion(display, &major, &minor, &pixmaps) != 0;
    return follow(static_cast<Window>(window.windowID));
}

PlaneSize X11WindowCapture::switchWindow(const WindowHandle& window) {
    if (!connection_)
        throw SpikeError::windowGone(window.windowID);
    forget();
    connect();
    if (!connection_)
        throw SpikeError::windowGone(window.windowID);
    return follow(static_cast<Window>(window.windowID));
}

void X11WindowCapture::connect() {
    connection_.reset();
    if (std::optional<X11Connection> opened = X11Connection::open(displayName_))
        connection_.emplace(std::move(*opened));
}

PlaneSize X11WindowCapture::follow(Window window) {
    Display* display = connection_->display();
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        throw SpikeError::windowGone(static_cast<std::uint32_t>(window));
    window_ = window;
    visual_ = attributes.visual;
    depth_ = attributes.depth;
    width_ = attributes.width;
    height_ = attributes.height;
    cursor_.reset(); // the shape may have changed while no one listened
    dirty_ = true;
    gone_ = false;
    unreadable_ = 0;
    if (screenWhenUncovered_ && attributes.map_state == IsViewable &&
        attributes.visual == DefaultVisual(display, DefaultScreen(display)) &&
        attributes.depth == DefaultDepth(display, DefaultScreen(display)) &&
        x11Uncovered(connection_->xcb(), static_cast<xcb_window_t>(window))) {
        // The screen shows the whole window as it is: it is read from there, which spares the
        // server a pixmap of its size made, filled and freed again for one picture.
        fromScreen_ = true;
        XSelectInput(display, window, StructureNotifyMask);
        XFixesSelectCursorInput(display, connection_->root(), XFixesDisplayCursorNotifyMask);
        pixmap_ = window;
        pixmapWidth_ = width_;
        pixmapHeight_ = height_;
        needsPixmap_ = false;
        return PlaneSize{static_cast<double>(width_), static_cast<double>(height_)};
    }
    // The painting is watched from before the redirection, so that its order tells whose it is:
    // what the server draws while redirecting comes before the window's Expose events, what its
    // client paints in answer after them.
    XSelectInput(display, window, StructureNotifyMask | ExposureMask);
    const Damage painting = XDamageCreate(display, window, XDamageReportRawRectangles);
    // Automatic redirection keeps the window on screen as before (the server still composites
    // it) while giving it a pixmap that stays whole when covered or off-screen.
    XCompositeRedirectWindow(display, window, CompositeRedirectAutomatic);
    damage_ = XDamageCreate(display, window, XDamageReportNonEmpty);
    // A new pointer shape (a text cursor over a field) changes the picture without damage.
    XFixesSelectCursorInput(display, connection_->root(), XFixesDisplayCursorNotifyMask);
    needsPixmap_ = true;
    if (attributes.map_state == IsViewable) {
        // The pixmap is named in the same batch, and asking its size is the round trip after
        // which every exposure of the redirection has come in. It stays the window's while the
        // client paints into it; a resize or an unmap meanwhile has it named again on the grab.
        pixmap_ = XCompositeNameWindowPixmap(display, window);
        Window root = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        if (XGetGeometry(display, pixmap_, &root, &x, &y, &width, &height, &border, &depth)) {
            pixmapWidth_ = static_cast<int>(width);
            pixmapHeight_ = static_cast<int>(height);
            needsPixmap_ = false;
        } else {
            pixmap_ = 0; // unmapped in between: naming failed, and the grab finds it hidden
        }
    } else {
        XSync(display, False);
    }
    awaitPainting(painting);
    XDamageDestroy(display, painting);
    XSelectInput(display, window, StructureNotifyMask);
    cursor_.reset(); // the shape may have changed while no one listened
    return PlaneSize{static_cast<double>(width_), static_cast<double>(height_)};
}

void X11WindowCapture::awaitPainting(Damage painting) {
    // The new pixmap starts as a copy of the screen where the window is, which shows whatever
    // covered it (or nothing, off the screen); the server exposes those parts of the window, and
    // its client paints them. Until it has, the window's pixels are not its own: the parts
    // exposed are awaited in the raw damage the painting makes, for a while at most (a client
    // that does not answer keeps the copy). Damage reported before the window's first Expose is
    // not the client's: the damage object's first report of what was shown, and the server's own
    // drawing while redirecting. Everything after it is, however soon it comes (a client quick
    // to answer may have painted before the batch's round trip returned).
    Display* display = connection_->display();
    Region unpainted = XCreateRegion();
    const auto deadline = std::chrono::steady_clock::now() + kPaintingWait;
    DamageReports reports{damageEvent_ + XDamageNotify, painting, window_};
    XEvent event;
    bool exposed = false;
    for (;;) {
        while (XCheckIfEvent(display, &event, isPaintingEvent, reinterpret_cast<XPointer>(&reports))) {
            if (event.type == Expose) {
                XRectangle area{static_cast<short>(event.xexpose.x), static_cast<short>(event.xexpose.y),
                                static_cast<unsigned short>(event.xexpose.width),
                                static_cast<unsigned short>(event.xexpose.height)};
                XUnionRectWithRegion(&area, unpainted, unpainted);
                exposed = true;
                continue;
            }
            if (!exposed)
                continue;
            XRectangle area = reinterpret_cast<const XDamageNotifyEvent&>(event).area;
            Region painted = XCreateRegion();
            XUnionRectWithRegion(&area, painted, painted);
            XSubtractRegion(unpainted, painted, unpainted);
            XDestroyRegion(painted);
        }
        // The exposures all came before the round trip that ended the batch: none, none to await.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (XEmptyRegion(unpainted) || left.count() <= 0 || connection_->broken())
            break;
        pollfd wait{ConnectionNumber(display), POLLIN, 0};
        if (XPending(display) == 0)
            ::poll(&wait, 1, static_cast<int>(left.count()));
        XPending(display); // reads what arrived into the queue
    }
    XDestroyRegion(unpainted);
}

void X11WindowCapture::forget() {
    if (!connection_)
        return;
    releaseImage();
    leaveWindow();
    connection_.reset(); // closes the display
}

bool X11WindowCapture::stillFollowing() {
    try {
        drainEvents();
    } catch (const std::exception&) {
        return false;
    }
    // A window mapped again or resized since has a new pixmap, whose parts its client may not have
    // painted yet: that one is followed anew, waiting for the painting.
    // One read from the screen is not followed: whether it is still uncovered is asked again.
    return window_ && pixmap_ && !fromScreen_ && !gone_ && !hidden_ && !needsPixmap_;
}

void X11WindowCapture::keepAtMost(std::size_t bytes) {
    if (!image_)
        return;
    const std::size_t held =
        shm_.shmaddr ? shmBytes_ : static_cast<std::size_t>(image_->bytes_per_line) * static_cast<std::size_t>(image_->height);
    if (held > bytes && connection_)
        releaseImage();
}

void X11WindowCapture::leaveWindow() {
    if (!connection_)
        return;
    Display* display = connection_->display();
    releasePixmap();
    if (damage_)
        XDamageDestroy(display, damage_);
    damage_ = 0;
    if (window_) {
        if (!fromScreen_)
            XCompositeUnredirectWindow(display, window_, CompositeRedirectAutomatic);
        XSelectInput(display, window_, NoEventMask);
    }
    window_ = 0;
    fromScreen_ = false;
    // What is still queued was of the window left (its damage, its structure, the pointer's
    // shape meanwhile): none of it may count for the next window.
    XSync(display, True);
    dirty_ = true;
    noticed_ = false;
    needsPixmap_ = true;
    gone_ = false;
    hidden_ = false;
    unreadable_ = 0;
    pointerX_ = -1;
    pointerY_ = -1;
    pointerShown_ = false;
    pointerChanged_ = false;
    pointerAway_ = false;
    pointerKnown_ = false;
    cursor_.reset();
}

SpikeError X11WindowCapture::tooLarge(int width, int height) const {
    return SpikeError::tooLarge(static_cast<std::uint32_t>(window_), width, height, kMaxReadBytes);
}

void X11WindowCapture::checkConnection() const {
    if (connection_->broken())
        throw SpikeError::failed("the capture's connection to the X display " + displayName_ + " broke");
}

void X11WindowCapture::drainEvents() {
    checkConnection();
    Display* display = connection_->display();
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == damageEvent_ + XDamageNotify) {
            dirty_ = true;
            noticed_ = true;
            continue;
        }
        if (event.type == fixesEvent_ + XFixesCursorNotify) {
            pointerChanged_ = true;
            cursor_.reset(); // another shape: its image is asked for again
            continue;
        }
        switch (event.type) {
        case ConfigureNotify:
            if (event.xconfigure.window == window_ &&
                (event.xconfigure.width != width_ || event.xconfigure.height != height_)) {
                width_ = event.xconfigure.width;
                height_ = event.xconfigure.height;
                needsPixmap_ = true;
                dirty_ = true;
                noticed_ = true;
            }
            break;
        case MapNotify:
            needsPixmap_ = true; // a mapped window has a new pixmap
            dirty_ = true;
            noticed_ = true;
            break;
        case UnmapNotify:
            needsPixmap_ = true; // an unmapped one has none
            dirty_ = true;
            noticed_ = true;
            hidden_ = true;
            break;
        case DestroyNotify:
            if (event.xdestroywindow.window == window_)
                gone_ = true;
            break;
        default: break;
        }
    }
    // The damage so far is taken as seen: the next report means new changes.
    if (dirty_ && damage_)
        XDamageSubtract(display, damage_, None, None);
}

bool X11WindowCapture::onlyPointerChanged() {
    if (!connection_ || connection_->broken())
        return false;
    try {
        drainEvents();
        // Pixels still dirty with nothing noticed since the last grab began were marked so by
        // the pointer: a grab that reads clears them, and one that cannot names the pixmap again.
        if (gone_ || hidden_ || needsPixmap_ || noticed_)
            return false; // the content changed, or the grab has more to do than the pointer
        notePointer(); // marks the pixels dirty when the pointer moved over the window
        // The window's repaint may have come in with the answer (a press follows the move by a
        // millisecond): then the picture is read now, not after a hold that nothing would end,
        // since what is read already no longer makes the descriptor readable.
        drainEvents();
        return dirty_ && !noticed_;
    } catch (const std::exception&) {
        return false;
    }
}

int X11WindowCapture::changeDescriptor() const {
    return connection_ ? ConnectionNumber(connection_->display()) : -1;
}

bool X11WindowCapture::hasChanged() {
    if (!connection_)
        return false;
    if (connection_->broken())
        return true; // the grab says so
    try {
        drainEvents(); // reads what the socket holds without waiting for more
    } catch (const std::exception&) {
        return true;
    }
    return noticed_ || gone_;
}

bool X11WindowCapture::namePixmap() {
    Display* display = connection_->display();
    releasePixmap();
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window_, &attributes)) {
        gone_ = true;
        return false;
    }
    hidden_ = attributes.map_state != IsViewable;
    if (hidden_)
        return false; // minimised: nothing to read until it is shown again
    width_ = attributes.width;
    height_ = attributes.height;
    if (fromScreen_) {
        // Shown again or resized since it was found uncovered: still read from the screen.
        pixmap_ = window_;
        pixmapWidth_ = width_;
        pixmapHeight_ = height_;
        needsPixmap_ = false;
        return true;
    }
    pixmap_ = XCompositeNameWindowPixmap(display, window_);
    // Naming fails with BadMatch (swallowed by the connection) when the window went unmapped in
    // between; the pixmap then does not exist, which asking for its size shows.
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(display, pixmap_, &root, &x, &y, &width, &height, &border, &depth)) {
        pixmap_ = 0;
        hidden_ = true;
        return false;
    }
    needsPixmap_ = false;
    pixmapWidth_ = static_cast<int>(width);
    pixmapHeight_ = static_cast<int>(height);
    return true;
}

void X11WindowCapture::releasePixmap() {
    if (pixmap_ && connection_ && !fromScreen_)
        XFreePixmap(connection_->display(), pixmap_);
    pixmap_ = 0;
}

bool X11WindowCapture::ensureImage(int width, int height) {
    if (image_ && image_->width == width && image_->height == height)
        return true;
    Display* display = connection_->display();
    if (image_ && shm_.shmaddr && shmAttached_) {
        // The segment the server already reads into serves any size it holds: a resize, or the
        // next window of a kept capture, then costs neither a new segment nor touching its pages.
        XImage* resized = XShmCreateImage(display, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr, &shm_,
                                          static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (resized && resized->bits_per_pixel == 32 &&
            static_cast<std::size_t>(resized->bytes_per_line) * static_cast<std::size_t>(height) <= shmBytes_) {
            image_->data = nullptr;
            XDestroyImage(image_);
            resized->data = shm_.shmaddr;
            image_ = resized;
            return true;
        }
        if (resized) {
            resized->data = nullptr;
            XDestroyImage(resized);
        }
    }
    releaseImage();
    if (!sharesMemory_)
        return true; // XGetImage makes the image on the first read
    image_ = XShmCreateImage(display, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr, &shm_,
                             static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!image_ || image_->bits_per_pixel != 32) {
        // Left to XGetImage, which says the same of a window it cannot read as 32-bit pixels.
        if (image_) {
            image_->data = nullptr;
            XDestroyImage(image_);
        }
        image_ = nullptr;
        sharesMemory_ = false;
        return true;
    }
    const std::size_t bytes = static_cast<std::size_t>(image_->bytes_per_line) * static_cast<std::size_t>(height);
    if (std::optional<X11SharedSegments::Segment> kept = segments_ ? segments_->take(bytes) : std::nullopt) {
        // Already marked for removal and attached here; the server attaches it again below.
        shm_.shmid = kept->id;
        shm_.shmaddr = image_->data = kept->address;
        shm_.readOnly = False;
        shmBytes_ = kept->bytes;
        shmAttached_ = XShmAttach(display, &shm_) != 0 && attachedOurs();
        if (!shmAttached_) {
            releaseImage();
            sharesMemory_ = false;
        }
        return true;
    }
    shm_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    void* address = shm_.shmid < 0 ? reinterpret_cast<void*>(-1) : shmat(shm_.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        if (shm_.shmid >= 0)
            shmctl(shm_.shmid, IPC_RMID, nullptr);
        XDestroyImage(image_);
        image_ = nullptr;
        shm_ = XShmSegmentInfo{};
        sharesMemory_ = false;
        return true;
    }
    shm_.shmaddr = image_->data = static_cast<char*>(address);
    shm_.readOnly = False;
    shmBytes_ = bytes;
    const bool attached = XShmAttach(display, &shm_) != 0 && attachedOurs();
    shmAttached_ = attached;
    shmctl(shm_.shmid, IPC_RMID, nullptr); // freed once both sides detach
    if (!attached) {
        releaseImage();
        sharesMemory_ = false;
    }
    return true;
}

bool X11WindowCapture::attachedOurs() {
    // A server in another IPC namespace (a container, a forwarded display) knows the segment's
    // id as another segment or as none: attaching fails (an error the connection swallows), or
    // attaches a stranger's memory, and then every read lands there. A pixel put through the
    // segment into a pixmap of the server's, and read back through the connection, shows which.
    Display* display = connection_->display();
    constexpr std::uint32_t kMark = 0x00a5c3e1;
    std::memcpy(shm_.shmaddr, &kMark, sizeof kMark);
    const Pixmap probe = XCreatePixmap(display, window_, 1, 1, static_cast<unsigned>(depth_));
    GC gc = XCreateGC(display, probe, 0, nullptr);
    XShmPutImage(display, probe, gc, image_, 0, 0, 0, 0, 1, 1, False);
    XImage* back = XGetImage(display, probe, 0, 0, 1, 1, AllPlanes, ZPixmap);
    const bool ours = back && (XGetPixel(back, 0, 0) & 0x00ffffff) == kMark;
    if (back)
        XDestroyImage(back);
    XFreeGC(display, gc);
    XFreePixmap(display, probe);
    XSync(display, False);
    return ours;
}

bool X11WindowCapture::readPixmap() {
    Display* display = connection_->display();
    if (sharesMemory_ && image_ && XShmGetImage(display, pixmap_, image_, 0, 0, AllPlanes))
        return true;
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(display, pixmap_, &root, &x, &y, &width, &height, &border, &depth))
        return false; // the pixmap went away under us (unmapped, resized)
    if (sharesMemory_) {
        // The pixmap is there and shared memory did not read it: this server cannot use ours.
        releaseImage();
        sharesMemory_ = false;
    }
    if (image_ && image_->width == static_cast<int>(width) && image_->height == static_cast<int>(height))
        return XGetSubImage(display, pixmap_, 0, 0, width, height, AllPlanes, ZPixmap, image_, 0, 0) != nullptr;
    releaseImage();
    image_ = XGetImage(display, pixmap_, 0, 0, width, height, AllPlanes, ZPixmap);
    if (image_ && image_->bits_per_pixel != 32)
        releaseImage();
    return image_ != nullptr;
}

void X11WindowCapture::releaseImage() {
    if (!image_)
        return;
    if (!shm_.shmaddr) {
        XDestroyImage(image_); // frees Xlib's pixels with it
        image_ = nullptr;
        return;
    }
    XShmDetach(connection_->display(), &shm_);
    XSync(connection_->display(), False);
    image_->data = nullptr;
    XDestroyImage(image_);
    // Only a segment the server could read into is worth keeping: another one would fail the
    // next capture's probe just the same.
    if (segments_ && shmAttached_)
        segments_->give(X11SharedSegments::Segment{shm_.shmid, shm_.shmaddr, shmBytes_});
    else
        shmdt(shm_.shmaddr);
    image_ = nullptr;
    shm_ = XShmSegmentInfo{};
    shmBytes_ = 0;
    shmAttached_ = false;
}

std::optional<CapturedWindow> X11WindowCapture::grab() {
    if (!connection_)
        return std::nullopt;
    drainEvents();
    noticed_ = false; // this grab answers what was noticed so far
    if (gone_)
        throw SpikeError::windowGone(static_cast<std::uint32_t>(window_));
    // Grown past what can be read, as its ConfigureNotify said: ended before asking the server
    // anything, which may still be busy making the window's new pixmap of that size.
    if (static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4 > kMaxReadBytes)
        throw tooLarge(width_, height_);
    pointerAway_ = false; // not known until the pointer is asked for
    pointerKnown_ = false;
    // A change already known is read whatever the pointer did: its question goes out now and
    // its answer comes with the pixels', one round trip for both instead of one each.
    std::optional<xcb_query_pointer_cookie_t> pointerAsked;
    if (!hidden_ && !needsPixmap_) {
        if (dirty_)
            pointerAsked = xcb_query_pointer(connection_->xcb(), static_cast<xcb_window_t>(window_));
        else
            notePointer();
    }
    if (!dirty_)
        return std::nullopt;
    if (needsPixmap_ && !namePixmap()) {
        checkConnection();
        if (gone_)
            throw SpikeError::windowGone(static_cast<std::uint32_t>(window_));
        return std::nullopt;
    }
    const std::size_t bytes = static_cast<std::size_t>(pixmapWidth_) * static_cast<std::size_t>(pixmapHeight_) * 4;
    if (bytes > kMaxReadBytes) {
        if (pointerAsked)
            xcb_discard_reply(connection_->xcb(), pointerAsked->sequence);
        throw tooLarge(pixmapWidth_, pixmapHeight_);
    }
    ensureImage(pixmapWidth_, pixmapHeight_);
    const bool read = readPixmap();
    if (pointerAsked)
        notePointer(xcb_query_pointer_reply(connection_->xcb(), *pointerAsked, nullptr));
    if (!read) {
        checkConnection();
        needsPixmap_ = true; // name it again: a resize or an unmap may have taken it
        // Shown, named, and still not read, again and again: nothing will come of this window.
        if (++unreadable_ >= kUnreadableGrabs)
            throw SpikeError::failed("the pixels of window " + std::to_string(window_) + " cannot be read (" +
                                     std::to_string(unreadable_) + " tries)");
        return std::nullopt;
    }
    unreadable_ = 0;
    dirty_ = false;
    CapturedWindow captured;
    captured.capture = clock_->now();
    if (!pointerAway_)
        drawCursor(image_->width, image_->height);
    captured.pixels = BgraPixels{reinterpret_cast<const std::uint8_t*>(image_->data), image_->bytes_per_line,
                                 PictureSize{image_->width, image_->height}};
    captured.points = PlaneSize{static_cast<double>(image_->width), static_cast<double>(image_->height)};
    return captured;
}

bool X11WindowCapture::grabInBands(std::size_t maxBandBytes, const BandTaker& take) {
    if (!connection_)
        return false;
    drainEvents();
    if (gone_)
        throw SpikeError::windowGone(static_cast<std::uint32_t>(window_));
    if (!namePixmap()) {
        checkConnection();
        if (gone_)
            throw SpikeError::windowGone(static_cast<std::uint32_t>(window_));
        return false;
    }
    Display* display = connection_->display();
    const PictureSize whole{pixmapWidth_, pixmapHeight_};
    const std::int64_t rowBytes = whole.width * 4;
    const std::int64_t rows = std::max<std::int64_t>(1, static_cast<std::int64_t>(maxBandBytes) / rowBytes);
    for (std::int64_t top = 0; top < whole.height; top += rows) {
        const auto height = static_cast<unsigned>(std::min(rows, whole.height - top));
        XImage* band = XGetImage(display, pixmap_, 0, static_cast<int>(top), static_cast<unsigned>(whole.width), height,
                                 AllPlanes, ZPixmap);
        checkConnection();
        if (!band || band->bits_per_pixel != 32) {
            if (band)
                XDestroyImage(band);
            needsPixmap_ = true;
            throw SpikeError::failed("the pixels of window " + std::to_string(window_) + " cannot be read from row " +
                                     std::to_string(top));
        }
        const std::unique_ptr<XImage, ImageDestroyer> owned(band);
        take(BgraPixels{reinterpret_cast<const std::uint8_t*>(band->data), band->bytes_per_line,
                        PictureSize{whole.width, static_cast<std::int64_t>(height)}},
             top, whole);
    }
    return true;
}

void X11WindowCapture::notePointer() {
    notePointer(xcb_query_pointer_reply(connection_->xcb(),
                                        xcb_query_pointer(connection_->xcb(), static_cast<xcb_window_t>(window_)), nullptr));
}

void X11WindowCapture::notePointer(xcb_query_pointer_reply_t* reply) {
    const std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> owned(reply, &std::free);
    if (!reply || !reply->same_screen)
        return; // gone, or on another screen: not over this window
    const int x = reply->win_x;
    const int y = reply->win_y;
    pointerKnown_ = true;
    pointerNowX_ = x;
    pointerNowY_ = y;
    // A cursor image reaches at most this far from its hot spot; close to the window counts as
    // over it, since part of the image may lie inside.
    constexpr int kReach = 64;
    const bool near = x > -kReach && y > -kReach && x < width_ + kReach && y < height_ + kReach;
    const bool moved = x != pointerX_ || y != pointerY_;
    if ((near || pointerShown_) && (moved || pointerChanged_))
        dirty_ = true;
    pointerChanged_ = false;
    // Away from the window, no part of the cursor can show in its picture: the next picture is
    // taken without asking for the cursor's image and the window's place (two round trips of
    // the four a picture costs).
    pointerAway_ = !near;
    if (pointerAway_) {
        pointerX_ = x;
        pointerY_ = y;
        pointerShown_ = false;
    }
}

void X11WindowCapture::drawCursor(int width, int height) {
    Display* display = connection_->display();
    if (!pointerKnown_) {
        // The first picture of a pixmap just named: the pointer was not asked for yet.
        xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(
            connection_->xcb(), xcb_query_pointer(connection_->xcb(), static_cast<xcb_window_t>(window_)), nullptr);
        const std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> owned(reply, &std::free);
        if (!reply || !reply->same_screen)
            return;
        pointerNowX_ = reply->win_x;
        pointerNowY_ = reply->win_y;
    }
    // The shape's image is kept until the server says the shape changed; where it goes comes
    // from this grab's pointer query. Two round trips a picture fewer while the pointer is over
    // the window, as it is while the window is used from the phone.
    if (!cursor_)
        cursor_.reset(XFixesGetCursorImage(display));
    const XFixesCursorImage* cursor = cursor_.get();
    if (!cursor)
        return;
    pointerX_ = pointerNowX_;
    pointerY_ = pointerNowY_;
    const int left = pointerNowX_ - cursor->xhot;
    const int top = pointerNowY_ - cursor->yhot;
    pointerShown_ = left < width && top < height && left + cursor->width > 0 && top + cursor->height > 0;
    for (int row = std::max(0, -top); row < cursor->height && top + row < height; ++row) {
        auto* line = reinterpret_cast<std::uint8_t*>(image_->data + (top + row) * image_->bytes_per_line);
        for (int column = std::max(0, -left); column < cursor->width && left + column < width; ++column) {
            // XFixes gives premultiplied ARGB, one pixel per unsigned long.
            const auto argb = static_cast<std::uint32_t>(cursor->pixels[row * cursor->width + column]);
            const std::uint32_t alpha = argb >> 24;
            if (alpha == 0)
                continue;
            std::uint8_t* pixel = line + (left + column) * 4;
            for (int channel = 0; channel < 3; ++channel) {
                const std::uint32_t source = (argb >> (8 * channel)) & 0xff;
                pixel[channel] = static_cast<std::uint8_t>(source + pixel[channel] * (255 - alpha) / 255);
            }
        }
    }
}

} // namespace skarvo
