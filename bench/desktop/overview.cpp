// overview.cpp
//
// bench_overview: what the phone's window overview costs on the desktop (DISPLAY).
//
// - Catalogue load: the whole overview of 60 windows (one window listing, the placement pass,
//   the RandR displays, every entry), beside the bare window listing it starts from
//   (X11WindowSystem::windows) as the yardstick: the ratio is what the overview adds.
// - Thumbnail: one 480-pixel thumbnail of a 1920 × 1080 window, covered by the others, as the
//   host makes them (its captures kept between thumbnails, so after the first one the window is
//   still redirected: a grab through shared memory, scaling, JPEG at quality 60), beside
//   ImageMagick's `import -window <id> -resize 480x270 -quality 60` of the same window when
//   `import` is on the PATH (process start included, so the ratio flatters ImageMagick less than
//   it looks). The yardstick runs in process, alternating with ours round by round: the
//   window read through shared memory into a kept segment, scaled with the host's own scaler and
//   encoded with the same JPEG encoder, and its steps apart; gdk-pixbuf's bilinear scale of the
//   same picture is timed apart, outside the thumbnails' times.
// - Thumbnail steps: where one thumbnail's time goes, through the same capture factory as the
//   host's: a bare X connection opened and closed (what a capture of its own pays first), the
//   capture's open (connection, redirection and waiting for the window's repaint where it
//   needs one), the grab, the area scale, the JPEG and the capture's close; and a thumbnail of a
//   window that no kept capture follows any more, which is redirected anew and its repaint
//   awaited (covered as it is), then with the window raised so that nothing covers it (read
//   from the screen).
// - The covered window's first thumbnail has a yardstick of its own, since reading a covered
//   window that nothing redirects gives what covers it: the plain way to its own pixels, in
//   process and alternating with ours round by round, the same steps in its time as ours
//   (leaving the small window taken in turns, which nothing covers, as ours leaves it;
//   redirection, its repaint awaited as ours awaits it, the pixmap read through shared memory,
//   the host's scaler, the same JPEG encoder; its unredirection timed apart, as ours lets go of
//   a window outside its thumbnail), its steps apart, and the opening of each (leaving the last
//   window, redirection, the repaint awaited, the grab) side by side, with the slowest; both
//   thumbnails are decoded and compared with each other and with the window's gradient (PSNR,
//   mean absolute difference), to show that both are the window's own pixels. Before it, the
//   captures of the first thumbnails close, so that none keeps the window redirected.
//
// The windows belong to a child process (the host never lists its own windows), which paints
// the large one with a gradient.
//
//   bench_overview [count]   (default 100 loads and 50 thumbnails)
#include "HostKit/X11/RandrDisplayLayout.hpp"
#include "HostKit/Encoders/TurboJpegPngEncoder.hpp"
#include "HostKit/Platform/UnavailableApps.hpp"
#include "HostKit/X11/KeptCaptures.hpp"
#include "HostKit/X11/WindowCapture.hpp"
#include "HostKit/X11/WindowSystem.hpp"
#include "HostKit/Overview/BgraAreaScale.hpp"
#include "HostKit/Overview/OverviewCatalog.hpp"
#include "HostKit/Overview/ThumbnailCapture.hpp"
#include "HostKit/Platform/MonotonicClock.hpp"
#include "HostKit/Windows/SystemWindowCatalog.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <poll.h>
#include <signal.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace skarvo;

constexpr int kWindows = 60;

double millisSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The child: 59 small windows and one 1920 × 1080 window with a gradient; prints the large
// window's id, then waits to be killed.
[[noreturn]] void runWindows(int output) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        std::_Exit(1);
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    Window large = 0;
    for (int index = 0; index < kWindows; ++index) {
        const bool isLarge = index == 0;
        const unsigned width = isLarge ? 1920 : 400;
        const unsigned height = isLarge ? 1080 : 300;
        const int x = 20 + index * 8, y = 20 + index * 6;
        const Window window = XCreateSimpleWindow(display, root, x, y, width, height, 0, BlackPixel(display, screen),
                                                  WhitePixel(display, screen));
        // Placed where asked, each small one over the large one and the last on top of all: the
        // window manager's own placement may put the large one against the screen's corner, under
        // its own windows there, and then it never comes to the front.
        XSizeHints placed{};
        placed.flags = USPosition | PPosition;
        placed.x = x;
        placed.y = y;
        XSetWMNormalHints(display, window, &placed);
        const std::string title = "Bench window " + std::to_string(index);
        XStoreName(display, window, title.c_str());
        XSelectInput(display, window, ExposureMask);
        XMapWindow(display, window);
        if (isLarge)
            large = window;
    }
    XSync(display, False);
    const std::string line = std::to_string(large) + "\n";
    [[maybe_unused]] const ssize_t written = ::write(output, line.data(), line.size());
    GC gc = XCreateGC(display, root, 0, nullptr);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != Expose || event.xexpose.window != large || event.xexpose.count != 0)
            continue;
        for (int x = 0; x < 1920; x += 8) {
            XSetForeground(display, gc, static_cast<unsigned long>((x * 255 / 1920) << 16 | (255 - x * 255 / 1920) << 8 | 96));
            XFillRectangle(display, large, gc, x, 0, 8, 1080);
        }
        XFlush(display);
    }
}

// A JPEG decoded to RGB rows by gdk-pixbuf's loader; no pixels when it does not decode.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // width × 3 bytes a row
};

RgbPicture decodedJpeg(const Bytes& jpeg) {
    RgbPicture picture;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("jpeg", nullptr);
    if (!loader)
        return picture;
    const bool written = gdk_pixbuf_loader_write(loader, jpeg.data(), jpeg.size(), nullptr);
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf && gdk_pixbuf_get_n_channels(pixbuf) == 3 && !gdk_pixbuf_get_has_alpha(pixbuf)) {
        picture.width = gdk_pixbuf_get_width(pixbuf);
        picture.height = gdk_pixbuf_get_height(pixbuf);
        const guchar* rows = gdk_pixbuf_get_pixels(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        for (int row = 0; row < picture.height; ++row)
            picture.pixels.insert(picture.pixels.end(), rows + row * stride, rows + row * stride + picture.width * 3);
    }
    g_object_unref(loader);
    return picture;
}

// The large window's gradient as a thumbnail of it shows it: each 8-column stripe in its colour.
RgbPicture gradientThumbnail(int width, int height) {
    RgbPicture picture{width, height, {}};
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const int stripe = column * 1920 / width / 8 * 8;
            const int red = stripe * 255 / 1920;
            picture.pixels.insert(picture.pixels.end(), {static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(255 - red), 96});
        }
    return picture;
}

// How far apart two pictures of one size are: PSNR (dB, capped at 99) and the mean absolute
// difference of their samples; none when their sizes differ or one did not decode.
struct Difference {
    double psnr;
    double meanAbsolute;
};

std::optional<Difference> differenceOf(const RgbPicture& one, const RgbPicture& other) {
    if (one.pixels.empty() || one.width != other.width || one.height != other.height ||
        one.pixels.size() != other.pixels.size())
        return std::nullopt;
    double squared = 0, absolute = 0;
    for (std::size_t index = 0; index < one.pixels.size(); ++index) {
        const double apart = double(one.pixels[index]) - double(other.pixels[index]);
        squared += apart * apart;
        absolute += std::abs(apart);
    }
    const double count = double(one.pixels.size());
    const double mse = squared / count;
    return Difference{mse > 0 ? std::min(99.0, 10 * std::log10(255.0 * 255.0 / mse)) : 99.0, absolute / count};
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return 1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        runWindows(pipeEnds[1]);
    }
    ::close(pipeEnds[1]);
    char text[64] = {};
    const ssize_t got = ::read(pipeEnds[0], text, sizeof text - 1);
    if (got <= 0) {
        std::fprintf(stderr, "bench_overview: the window client did not start (no DISPLAY?)\n");
        return 1;
    }
    const auto largeID = static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));

    auto system = std::make_shared<X11WindowSystem>();
    auto catalogue = std::make_shared<SystemWindowCatalog>(system);
    OverviewCatalog overview(system, std::make_shared<RandrDisplayLayout>(), catalogue, static_cast<std::int32_t>(::getpid()));
    // Wait until the manager lists every window and the large one shows.
    for (int attempt = 0; attempt < 200; ++attempt) {
        const std::optional<SystemWindow> large = system->window(largeID);
        if (system->windows(WindowSystem::Scope::all).size() >= kWindows && large && large->isOnScreen)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // painted

    std::vector<double> listing, loads;
    std::size_t listed = 0;
    for (int round = 0; round < count; ++round) {
        Clock::time_point start = Clock::now();
        listed = system->windows(WindowSystem::Scope::all).size();
        listing.push_back(millisSince(start));
        start = Clock::now();
        const OverviewSnapshot snapshot = overview.load();
        loads.push_back(millisSince(start));
        if (round == 0)
            std::printf("catalogue: %zu windows listed, %zu in the overview, %zu displays\n", listed,
                        snapshot.list.windows.size(), snapshot.list.displays.size());
    }
    std::printf("catalogue load: median %.3f ms; window listing alone %.3f ms; RATIO %.3f\n", median(loads),
                median(listing), median(loads) / median(listing));

    auto clock = std::make_shared<MonotonicClock>();
    // As the host makes them: the captures are kept between thumbnails.
    auto thumbnails = std::make_unique<ThumbnailCapture>(std::make_shared<X11KeptCaptures>("", clock),
                                                         std::make_shared<TurboJpegPngEncoder>(),
                                                         std::make_shared<UnavailableIconSource>(), clock);
    const std::optional<SystemWindow> large = system->window(largeID);
    if (!large) {
        std::fprintf(stderr, "bench_overview: the large window is not listed\n");
        ::kill(child, SIGKILL);
        return 1;
    }
    const WindowHandle handle = SystemWindowCatalog::handleFor(*large);
    std::vector<double> ours, inProcess;
    std::size_t bytes = 0;
    std::int64_t width = 0, height = 0;
    const int thumbnailCount = std::max(1, count / 2);
    Display* plainDisplay = XOpenDisplay(nullptr);
    TurboJpegPngEncoder plainEncoder;
    // The yardstick: the window read through shared memory into one segment kept from round to
    // round, the host's scaler, the same JPEG encoder. Its buffer stays warm whatever ours does
    // (a fresh 8 MB image each round costs about as much again as the rest, and whether malloc
    // hands out fresh pages for it depends on what this process freed before).
    XShmSegmentInfo segment{};
    XImage* whole = nullptr;
    if (plainDisplay) {
        whole = XShmCreateImage(plainDisplay, DefaultVisual(plainDisplay, DefaultScreen(plainDisplay)),
                                static_cast<unsigned>(DefaultDepth(plainDisplay, DefaultScreen(plainDisplay))), ZPixmap,
                                nullptr, &segment, 1920, 1080);
        segment.shmid = whole ? shmget(IPC_PRIVATE, static_cast<std::size_t>(whole->bytes_per_line) * 1080, IPC_CREAT | 0600) : -1;
        segment.shmaddr = whole->data = segment.shmid >= 0 ? static_cast<char*>(shmat(segment.shmid, nullptr, 0)) : nullptr;
        segment.readOnly = False;
        if (!segment.shmaddr || !XShmAttach(plainDisplay, &segment))
            whole = nullptr;
        XSync(plainDisplay, False);
        if (segment.shmid >= 0)
            shmctl(segment.shmid, IPC_RMID, nullptr);
    }
    std::vector<double> plainGrab, plainScale, plainEncode; // the yardstick's steps
    // The segment's picture scaled and encoded by the same encoder as ours, each step timed into
    // the given list. The yardsticks scale with the host's own scaler, so that a ratio compares the way to the
    // pixels and not two scalers; gdk-pixbuf's scale (which weighs every colour by its alpha) is
    // timed apart, outside the thumbnails' times.
    std::vector<double> pixbufScale;
    const auto hostScaledJpeg = [&](std::vector<double>& scaleSteps, std::vector<double>& encodeSteps) {
        Clock::time_point step = Clock::now();
        const std::vector<std::uint8_t> scaled = bgraAreaScaled(
            BgraPixels{reinterpret_cast<const std::uint8_t*>(whole->data), whole->bytes_per_line,
                       PictureSize{whole->width, whole->height}},
            PictureSize{480, 270});
        scaleSteps.push_back(millisSince(step));
        step = Clock::now();
        Bytes jpeg = plainEncoder.jpeg(PixelRows{scaled.data(), 480 * 4, 480, 270}, ThumbnailCapture::kJpegQuality);
        encodeSteps.push_back(millisSince(step));
        return jpeg;
    };
    // The same with gdk-pixbuf's scale.
    const auto plainScaledJpeg = [&](std::vector<double>& scaleSteps, std::vector<double>& encodeSteps) {
        Clock::time_point step = Clock::now();
        GdkPixbuf* source = gdk_pixbuf_new_from_data(reinterpret_cast<const guchar*>(whole->data), GDK_COLORSPACE_RGB,
                                                     TRUE, 8, whole->width, whole->height, whole->bytes_per_line,
                                                     nullptr, nullptr);
        GdkPixbuf* scaled = gdk_pixbuf_scale_simple(source, 480, 270, GDK_INTERP_BILINEAR);
        scaleSteps.push_back(millisSince(step));
        step = Clock::now();
        Bytes jpeg = plainEncoder.jpeg(PixelRows{gdk_pixbuf_get_pixels(scaled), gdk_pixbuf_get_rowstride(scaled), 480, 270},
                                       ThumbnailCapture::kJpegQuality);
        encodeSteps.push_back(millisSince(step));
        g_object_unref(scaled);
        g_object_unref(source);
        return jpeg;
    };
    const auto plainThumbnail = [&] {
        const Clock::time_point step = Clock::now();
        if (!whole || !XShmGetImage(plainDisplay, largeID, whole, 0, 0, AllPlanes))
            return false;
        plainGrab.push_back(millisSince(step));
        return !hostScaledJpeg(plainScale, plainEncode).empty();
    };
    for (int round = 0; round < thumbnailCount; ++round) {
        // Alternating who goes first, so a load that comes and goes falls on both alike.
        for (int turn = 0; turn < 2; ++turn) {
            const Clock::time_point start = Clock::now();
            if ((turn + round) % 2 == 0) {
                const OverviewImage image = thumbnails->capture(handle, 480);
                ours.push_back(millisSince(start));
                bytes = image.data.size();
                width = image.pixelWidth;
                height = image.pixelHeight;
            } else if (plainDisplay && plainThumbnail()) {
                inProcess.push_back(millisSince(start));
            }
        }
        if (whole) {
            std::vector<double> unused;
            plainScaledJpeg(pixbufScale, unused); // gdk-pixbuf's scale of the same picture, apart
        }
    }
    // Its captures close now, letting go of the large window: a capture kept from here would keep
    // it redirected, and the first thumbnails below would find it so and wait for nothing.
    thumbnails.reset();
    // Each step alone, through the host's kind of factory, medians over the same number of rounds.
    {
        auto stepCaptures = std::make_shared<X11KeptCaptures>("", clock);
        TurboJpegPngEncoder stepEncoder;
        std::vector<double> connection, opening, grabbing, scaling, encoding, closing;
        for (int round = 0; round < thumbnailCount; ++round) {
            Clock::time_point start = Clock::now();
            { const std::optional<X11Connection> bare = X11Connection::open(""); }
            connection.push_back(millisSince(start));
            start = Clock::now();
            std::unique_ptr<WindowCaptureSource> source = stepCaptures->make();
            source->open(handle);
            opening.push_back(millisSince(start));
            start = Clock::now();
            std::optional<CapturedWindow> captured = source->grab();
            if (!captured)
                captured = source->grab();
            grabbing.push_back(millisSince(start));
            if (!captured)
                break;
            start = Clock::now();
            const std::vector<std::uint8_t> scaled = bgraAreaScaled(captured->pixels, PictureSize{480, 270});
            scaling.push_back(millisSince(start));
            start = Clock::now();
            const Bytes jpeg = stepEncoder.jpeg(PixelRows{scaled.data(), 480 * 4, 480, 270}, ThumbnailCapture::kJpegQuality);
            encoding.push_back(millisSince(start));
            start = Clock::now();
            source.reset();
            closing.push_back(millisSince(start));
        }
        std::printf("thumbnail steps, median ms: bare connection %.3f; capture open %.3f; grab %.3f; scale %.3f; "
                    "JPEG %.3f; close %.3f\n",
                    median(connection), median(opening), median(grabbing), median(scaling), median(encoding),
                    median(closing));
    }
    // A window no kept capture follows: one capture kept, and a small window's thumbnail between
    // two of the large one, so that each of the large one's redirects it anew and waits for its
    // client's repaint of what is covered (its connection and segment are still kept).
    // Thumbnails through one kept capture, and the shown window other than the large one to take
    // turns with it.
    const auto keepingOne = [&](std::shared_ptr<X11KeptCaptures> captures) {
        return ThumbnailCapture(std::move(captures), std::make_shared<TurboJpegPngEncoder>(),
                                std::make_shared<UnavailableIconSource>(), clock);
    };
    const auto smallWindow = [&] {
        std::optional<WindowHandle> found;
        for (const SystemWindow& window : system->windows(WindowSystem::Scope::all))
            if (window.id != largeID && window.isOnScreen)
                found = SystemWindowCatalog::handleFor(window);
        return found;
    };
    // A window's frame: the root's child that holds it.
    const auto frameOf = [&](Window window) {
        Window root = 0, parent = 0, frame = window;
        Window* children = nullptr;
        unsigned childCount = 0;
        while (XQueryTree(plainDisplay, frame, &root, &parent, &children, &childCount)) {
            if (children)
                XFree(children);
            if (parent == root || parent == 0)
                break;
            frame = parent;
        }
        return frame;
    };
    // No shown window above the window's frame overlaps it.
    const auto onTop = [&](Window window) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned childCount = 0;
        if (!XQueryTree(plainDisplay, DefaultRootWindow(plainDisplay), &root, &parent, &children, &childCount))
            return false;
        const Window frame = frameOf(window);
        XWindowAttributes framed{};
        bool top = XGetWindowAttributes(plainDisplay, frame, &framed);
        bool above = false;
        for (unsigned index = 0; top && index < childCount; ++index) {
            if (children[index] == frame) {
                above = true;
                continue;
            }
            XWindowAttributes other{};
            if (!above || !XGetWindowAttributes(plainDisplay, children[index], &other) ||
                other.map_state != IsViewable || other.c_class != InputOutput)
                continue;
            top = other.x >= framed.x + framed.width || framed.x >= other.x + other.width ||
                  other.y >= framed.y + framed.height || framed.y >= other.y + other.height;
        }
        if (children)
            XFree(children);
        return top && above;
    };
    // Raised directly (the window manager may not bring a window forward on request), and waited
    // for until nothing covers it, `attempts` times 25 ms at most.
    const auto broughtToFront = [&](Window window, int attempts) {
        XRaiseWindow(plainDisplay, frameOf(window));
        XSync(plainDisplay, False);
        for (int attempt = 0; attempt < attempts && !onTop(window); ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return onTop(window);
    };
    // The plain way to that thumbnail does the same work, in process: it lets go of the window
    // it watched before as ours does (its events no longer asked for, and a round trip that drops
    // what it left queued); a raw DAMAGE object made, the window redirected (automatically) and
    // its pixmap named, in one batch ended by one round trip; then waited for until its client
    // repainted what the redirection exposed, as ours waits: the exposed parts gathered from the
    // Expose events, and the damage reported after the first of them (what came before is the
    // damage object's first report and the server's own drawing) subtracted from them, for
    // 400 ms at most; the pixmap read through shared memory into the kept segment, the host's
    // scaler, the same JPEG encoder; then, outside its time, the damage object and pixmap freed
    // and the window unredirected. (Reading the window itself, as the yardstick above does, gives
    // whatever covers it on a desktop without a compositor.)
    int damageEvent = 0, damageError = 0;
    const bool fairPossible = whole && XDamageQueryExtension(plainDisplay, &damageEvent, &damageError);
    std::vector<double> fairLeave, fairRedirect, fairWait, fairGrab, fairScale, fairEncode, fairRelease, fair;
    Bytes fairJpeg;
    // gdk-pixbuf weighs each colour by its alpha, and the server leaves the fourth byte of a
    // 24-bit window's pixels 0: made opaque first, or its thumbnail below comes out black.
    const auto madeOpaque = [&] {
        for (int row = 0; row < whole->height; ++row) {
            auto* pixel = reinterpret_cast<std::uint32_t*>(whole->data + static_cast<std::ptrdiff_t>(row) * whole->bytes_per_line);
            for (int column = 0; column < whole->width; ++column)
                pixel[column] |= 0xff000000u;
        }
    };
    // Timed as ours is: from letting go of the window before to the JPEG. Its release of this
    // window (unredirection and the round trip that drops what the window left queued) is timed
    // apart: ours lets go of a window when it opens the next one, outside this window's
    // thumbnail.
    const auto fairThumbnail = [&](Window before) -> std::optional<double> {
        const Clock::time_point start = Clock::now();
        Display* display = plainDisplay;
        const auto window = static_cast<Window>(largeID);
        Clock::time_point step = Clock::now();
        XSelectInput(display, before, NoEventMask);
        XSync(display, True);
        fairLeave.push_back(millisSince(step));
        step = Clock::now();
        XSelectInput(display, window, ExposureMask);
        const Damage painting = XDamageCreate(display, window, XDamageReportRawRectangles);
        XCompositeRedirectWindow(display, window, CompositeRedirectAutomatic);
        const Pixmap pixmap = XCompositeNameWindowPixmap(display, window);
        XSync(display, False);
        fairRedirect.push_back(millisSince(step));
        step = Clock::now();
        Region unpainted = XCreateRegion();
        const auto deadline = Clock::now() + std::chrono::milliseconds(400);
        bool exposed = false;
        for (;;) {
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                XRectangle area{};
                if (event.type == Expose && event.xexpose.window == window) {
                    area = XRectangle{static_cast<short>(event.xexpose.x), static_cast<short>(event.xexpose.y),
                                      static_cast<unsigned short>(event.xexpose.width),
                                      static_cast<unsigned short>(event.xexpose.height)};
                    XUnionRectWithRegion(&area, unpainted, unpainted);
                    exposed = true;
                } else if (event.type == damageEvent + XDamageNotify && exposed) {
                    area = reinterpret_cast<const XDamageNotifyEvent&>(event).area;
                    Region painted = XCreateRegion();
                    XUnionRectWithRegion(&area, painted, painted);
                    XSubtractRegion(unpainted, painted, unpainted);
                    XDestroyRegion(painted);
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (XEmptyRegion(unpainted) || left <= 0)
                break;
            pollfd readable{ConnectionNumber(display), POLLIN, 0};
            ::poll(&readable, 1, static_cast<int>(left));
        }
        XDestroyRegion(unpainted);
        fairWait.push_back(millisSince(step));
        step = Clock::now();
        const bool read = XShmGetImage(display, pixmap, whole, 0, 0, AllPlanes);
        fairGrab.push_back(millisSince(step));
        if (read)
            fairJpeg = hostScaledJpeg(fairScale, fairEncode);
        const double took = millisSince(start);
        step = Clock::now();
        XDamageDestroy(display, painting);
        XFreePixmap(display, pixmap);
        XCompositeUnredirectWindow(display, window, CompositeRedirectAutomatic);
        XSelectInput(display, window, NoEventMask);
        XSync(display, True); // its damage and exposures left behind go with it
        fairRelease.push_back(millisSince(step));
        return read ? std::optional<double>(took) : std::nullopt;
    };
    std::vector<double> unfollowed, unfollowedOpen, unfollowedGrab, unfollowedOpening;
    Bytes unfollowedJpeg, unredirectedJpeg;
    {
        auto onceCaptures = std::make_shared<X11KeptCaptures>("", clock, 1);
        ThumbnailCapture once = keepingOne(onceCaptures);
        // The small window taken in turns is one that comes to the front, so that nothing covers
        // it (one at the screen's edge may stay under the window manager's own windows): ours
        // reads it from the screen and redirects nothing, and on the large window's turn lets go
        // of it with a round trip, as the plain way does in its time. Covered, ours would let go
        // of a redirected window in its time, and the plain way of one it only watched.
        std::optional<WindowHandle> smallHandle;
        std::vector<SystemWindow> shown = system->windows(WindowSystem::Scope::all);
        std::reverse(shown.begin(), shown.end());
        for (const SystemWindow& window : shown)
            if (window.id != largeID && window.isOnScreen && window.name &&
                window.name->rfind("Bench window ", 0) == 0) {
                if (!smallHandle)
                    smallHandle = SystemWindowCatalog::handleFor(window);
                if (broughtToFront(static_cast<Window>(window.id), 40)) {
                    smallHandle = SystemWindowCatalog::handleFor(window);
                    break;
                }
            }
        if (smallHandle && !onTop(static_cast<Window>(smallHandle->windowID)))
            std::printf("no small window came to the front: ours lets go of a redirected window inside its "
                        "time, the plain way of a window it only watched\n");
        for (int round = 0; smallHandle && round < thumbnailCount; ++round) {
            // Ours and the plain way in turn, who goes first alternating; before each, the
            // kept capture is taken to the small window, so that neither finds the large one
            // still redirected, and the plain way watches the small window as ours does.
            for (int turn = 0; turn < 2; ++turn) {
                once.capture(*smallHandle, 480);
                const auto before = static_cast<Window>(smallHandle->windowID);
                const bool oursGoes = (turn + round) % 2 == 0;
                if (!oursGoes && fairPossible) {
                    XSelectInput(plainDisplay, before, StructureNotifyMask);
                    XSync(plainDisplay, False);
                }
                const Clock::time_point start = Clock::now();
                if (oursGoes) {
                    unfollowedJpeg = once.capture(handle, 480).data;
                    unfollowed.push_back(millisSince(start));
                } else if (fairPossible) {
                    if (const std::optional<double> took = fairThumbnail(before))
                        fair.push_back(*took);
                }
            }
            // Ours again, its opening (leaving the last window, redirection, waiting for the
            // repaint) and its grab apart, beside the plain way's steps of this round.
            once.capture(*smallHandle, 480);
            std::unique_ptr<WindowCaptureSource> source = onceCaptures->make();
            Clock::time_point start = Clock::now();
            source->open(handle);
            unfollowedOpen.push_back(millisSince(start));
            start = Clock::now();
            source->grab();
            unfollowedGrab.push_back(millisSince(start));
            unfollowedOpening.push_back(unfollowedOpen.back() + unfollowedGrab.back());
        }
        // What the yardstick above makes of the covered window when nothing redirects it.
        if (smallHandle && whole) {
            once.capture(*smallHandle, 480);
            std::vector<double> unused;
            if (XShmGetImage(plainDisplay, largeID, whole, 0, 0, AllPlanes)) {
                madeOpaque();
                unredirectedJpeg = plainScaledJpeg(unused, unused);
            }
        }
    }
    // The same with the large window raised to the front, so that nothing covers it: its
    // redirection exposes nothing, and nothing is waited for.
    std::vector<double> uncovered;
    if (plainDisplay) {
        if (!broughtToFront(static_cast<Window>(largeID), 200))
            std::fprintf(stderr, "bench_overview: the large window did not come to the front\n");
        else {
            ThumbnailCapture once = keepingOne(std::make_shared<X11KeptCaptures>("", clock, 1));
            const std::optional<WindowHandle> smallHandle = smallWindow();
            for (int round = 0; smallHandle && round < thumbnailCount; ++round) {
                once.capture(*smallHandle, 480);
                const Clock::time_point start = Clock::now();
                once.capture(handle, 480);
                uncovered.push_back(millisSince(start));
            }
        }
    }
    if (whole) {
        XShmDetach(plainDisplay, &segment);
        whole->data = nullptr;
        XDestroyImage(whole);
    }
    if (segment.shmaddr)
        shmdt(segment.shmaddr);
    if (plainDisplay)
        XCloseDisplay(plainDisplay);
    std::printf("thumbnail of %.0f x %.0f: %lld x %lld JPEG of %zu bytes, median %.3f ms (grab, scale, encode)\n",
                handle.frame.width, handle.frame.height, static_cast<long long>(width), static_cast<long long>(height),
                bytes, median(ours));
    if (!inProcess.empty())
        std::printf("in process (shared memory grab, the host's scaler, same JPEG encoder): median %.3f ms; RATIO ours / "
                    "in process %.3f\n",
                    median(inProcess), median(ours) / median(inProcess));
    if (!unfollowed.empty() && !inProcess.empty())
        std::printf("thumbnail of a window no kept capture follows (redirected anew): median %.3f ms; / in process %.3f\n",
                    median(unfollowed), median(unfollowed) / median(inProcess));
    if (!unfollowed.empty() && !fair.empty())
        std::printf("the same the plain way (the window before let go of, redirected, its repaint awaited, its pixmap "
                    "read through shared memory, the host's scaler, same JPEG encoder; its release apart): median %.3f "
                    "ms; RATIO ours / plain way %.3f\n",
                    median(fair), median(unfollowed) / median(fair));
    if (!unfollowed.empty() && !fair.empty())
        std::printf("  slowest of each: ours %.3f ms, plain way %.3f ms (the repaint is awaited 400 ms at most)\n",
                    *std::max_element(unfollowed.begin(), unfollowed.end()), *std::max_element(fair.begin(), fair.end()));
    if (!fair.empty())
        std::printf("  plain way's steps, median ms: leaving the window before (a round trip) %.3f; redirect, damage "
                    "and pixmap (one round trip) %.3f; waiting for the repaint %.3f; grab %.3f; scale %.3f; JPEG %.3f; "
                    "outside its time: release (unredirect and a round trip) %.3f\n",
                    median(fairLeave), median(fairRedirect), median(fairWait), median(fairGrab), median(fairScale),
                    median(fairEncode), median(fairRelease));
    if (!unfollowedOpening.empty() && !fair.empty()) {
        std::vector<double> plainOpening;
        for (std::size_t index = 0; index < fairGrab.size(); ++index)
            plainOpening.push_back(fairLeave[index] + fairRedirect[index] + fairWait[index] + fairGrab[index]);
        std::printf("  opening, median ms: ours (leaving the last window, redirection, waiting for the repaint) %.3f + "
                    "grab %.3f = %.3f; plain way (leaving the last window, redirection, waiting for the repaint) %.3f + "
                    "grab %.3f = %.3f\n",
                    median(unfollowedOpen), median(unfollowedGrab), median(unfollowedOpening),
                    median(fairLeave) + median(fairRedirect) + median(fairWait), median(fairGrab),
                    median(plainOpening));
        std::printf("  RATIO opening ours / plain way: median %.3f; slowest ours %.3f ms, plain way %.3f ms\n",
                    median(unfollowedOpening) / median(plainOpening),
                    *std::max_element(unfollowedOpening.begin(), unfollowedOpening.end()),
                    *std::max_element(plainOpening.begin(), plainOpening.end()));
    }
    if (!unfollowedJpeg.empty() && !fairJpeg.empty()) {
        // Both must show the window's own gradient, not the windows over it, or the ratio means nothing.
        const RgbPicture oursShown = decodedJpeg(unfollowedJpeg);
        const RgbPicture fairShown = decodedJpeg(fairJpeg);
        const RgbPicture gradient = gradientThumbnail(oursShown.width, oursShown.height);
        const std::optional<Difference> apart = differenceOf(oursShown, fairShown);
        const std::optional<Difference> oursOff = differenceOf(oursShown, gradient);
        const std::optional<Difference> fairOff = differenceOf(fairShown, gradient);
        const std::optional<Difference> plainOff = differenceOf(decodedJpeg(unredirectedJpeg), gradient);
        if (!apart || !oursOff || !fairOff)
            std::printf("  the two thumbnails cannot be compared (%d x %d and %d x %d)\n", oursShown.width,
                        oursShown.height, fairShown.width, fairShown.height);
        else {
            std::printf("  ours against the plain way's: PSNR %.1f dB, mean absolute difference %.2f; against the "
                        "window's gradient: ours %.1f dB (%.2f), plain way %.1f dB (%.2f)",
                        apart->psnr, apart->meanAbsolute, oursOff->psnr, oursOff->meanAbsolute, fairOff->psnr,
                        fairOff->meanAbsolute);
            if (plainOff)
                std::printf("; the first yardstick's grab of the window unredirected %.1f dB (%.2f)", plainOff->psnr,
                            plainOff->meanAbsolute);
            std::printf("\n");
            constexpr double kShowsTheWindow = 30; // dB against the gradient
            if (oursOff->psnr < kShowsTheWindow || fairOff->psnr < kShowsTheWindow)
                std::printf("  NOT COMPARABLE: %s does not show the window's own gradient\n",
                            oursOff->psnr < kShowsTheWindow ? "ours" : "the plain way");
        }
    }
    if (!uncovered.empty() && !inProcess.empty())
        std::printf("the same of the window brought to the front, nothing covering it: median %.3f ms; / in process %.3f\n",
                    median(uncovered), median(uncovered) / median(inProcess));
    if (!plainGrab.empty())
        std::printf("in process steps, median ms: grab %.3f; the host's scale %.3f; JPEG %.3f; apart: gdk-pixbuf's scale "
                    "of the same picture %.3f\n",
                    median(plainGrab), median(plainScale), median(plainEncode), median(pixbufScale));

    if (std::system("command -v import >/dev/null 2>&1") == 0) {
        // A folder of this run's own: runs side by side do not write one another's file.
        char folder[] = "/tmp/bench_overview.XXXXXX";
        if (!::mkdtemp(folder)) {
            std::fprintf(stderr, "bench_overview: no folder for the reference's thumbnail\n");
            ::kill(child, SIGKILL);
            return 1;
        }
        const std::string output = std::string(folder) + "/reference.jpg";
        std::vector<double> reference;
        const std::string command = "import -window " + std::to_string(largeID) +
                                    " -resize 480x270 -quality 60 " + output;
        const int referenceCount = std::max(1, thumbnailCount / 5);
        for (int round = 0; round < referenceCount; ++round) {
            const Clock::time_point start = Clock::now();
            if (std::system(command.c_str()) != 0)
                break;
            reference.push_back(millisSince(start));
        }
        std::remove(output.c_str());
        ::rmdir(folder);
        if (!reference.empty())
            std::printf("reference (ImageMagick import, process included): median %.3f ms; ours / reference %.3f\n",
                        median(reference), median(ours) / median(reference));
    } else {
        std::printf("reference skipped: ImageMagick's import is not on the PATH\n");
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return 0;
}
