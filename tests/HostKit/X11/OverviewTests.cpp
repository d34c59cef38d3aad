// OverviewTests.cpp
//
// The overview's X11 reads on the test desktop: the RandR monitors as displays (the screen split
// in two with `xrandr --setmonitor`, undone afterwards), desktop switches seen on the root, and
// thumbnails of real windows: one too large to read whole, one partly covered, windows in turn
// through one kept segment, and through captures kept from one thumbnail to the next (their
// pixels, a covered window, how few stay and for how long), and whether a window is uncovered.
// A connection the server closes leaves the process running. A streamed window's pictures show
// the pointer where it is and in its current shape.
#include "Support/PlatformTestSupport.hpp"
#include "HostKit/X11/RandrDisplayLayout.hpp"
#include "HostKit/X11/TestWindows.hpp"
#include "HostKit/X11/DesktopChanges.hpp"
#include "HostKit/X11/KeptCaptures.hpp"
#include "HostKit/Core/SpikeError.hpp"
#include "HostKit/Encoders/TurboJpegPngEncoder.hpp"
#include "HostKit/X11/Connection.hpp"
#include "HostKit/X11/ThreadConnections.hpp"
#include "HostKit/X11/Uncovered.hpp"
#include "HostKit/X11/WindowCapture.hpp"
#include "HostKit/Overview/BgraAreaScale.hpp"
#include "HostKit/Overview/ThumbnailCapture.hpp"
#include "HostKit/Platform/MonotonicClock.hpp"
#include "Support/FakeNanosClock.hpp"
#include "Tools/TestPattern.hpp"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <X11/cursorfont.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

namespace skarvo {
namespace {

class X11OverviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        driver = test::DesktopDriver::open();
        SKARVO_REQUIRE_SERVICE(driver.has_value(), "an X display (DISPLAY) with an EWMH window manager");
    }
    std::optional<test::DesktopDriver> driver;

    // A window of this process that the server fills with one colour (0xRRGGBB), at a place the
    // window manager keeps, and kept at its size however large (a minimum-size hint); once shown.
    Window plainWindow(int x, int y, unsigned width, unsigned height, unsigned long colour) {
        Display* display = driver->display();
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, width, height, 0, 0, colour);
        XStoreName(display, window, "Plain");
        setMinimumSize(window, width, height, x, y);
        XMapWindow(display, window);
        XSync(display, False);
        windows.push_back(window);
        EXPECT_TRUE(test::eventually([&] { return shownAt(window, width, height); }, std::chrono::seconds(10)));
        return window;
    }
    // The test pattern's picture 0 in a window of its own process, kCoveredWidth × kCoveredHeight,
    // its lower right covered by a magenta window of ours until the screen shows it so; none,
    // with the failure said, when that did not come about.
    static constexpr int kCoveredWidth = 640;
    static constexpr int kCoveredHeight = 480;
    std::optional<Window> coveredPattern() {
        pattern = test::ChildProcess::start({test::programBesideTests("skarvo-test-pattern"),
                                             std::to_string(kCoveredWidth) + "x" + std::to_string(kCoveredHeight), "0",
                                             "Covered"});
        const std::optional<std::string> id = pattern ? pattern->readLine(std::chrono::seconds(10)) : std::nullopt;
        if (!id || pattern->readLine(std::chrono::seconds(10)) != "ready") {
            ADD_FAILURE() << "the pattern window did not come";
            return std::nullopt;
        }
        const auto covered = static_cast<Window>(std::stoul(*id));
        Display* display = driver->display();
        Window child = 0;
        int left = 0, top = 0;
        if (!XTranslateCoordinates(display, covered, DefaultRootWindow(display), 0, 0, &left, &top, &child)) {
            ADD_FAILURE() << "the pattern window has no place on the screen";
            return std::nullopt;
        }
        plainWindow(left + kCoveredWidth / 3, top + kCoveredHeight / 3, kCoveredWidth, kCoveredHeight, 0xff00ff);
        const auto onScreen = [&](int x, int y) {
            XImage* pixel = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
            const unsigned long value = pixel ? XGetPixel(pixel, 0, 0) & 0xffffff : 0;
            if (pixel)
                XDestroyImage(pixel);
            return value;
        };
        if (!test::eventually(
                [&] { return onScreen(left + kCoveredWidth * 3 / 4, top + kCoveredHeight * 3 / 4) == 0xff00ff; })) {
            ADD_FAILURE() << "the pattern is not covered on the screen";
            return std::nullopt;
        }
        return covered;
    }
    std::optional<test::ChildProcess> pattern;

    void setMinimumSize(Window window, unsigned width, unsigned height, int x = 0, int y = 0) {
        XSizeHints* hints = XAllocSizeHints();
        hints->flags = PMinSize | USPosition;
        hints->x = x;
        hints->y = y;
        hints->min_width = static_cast<int>(width);
        hints->min_height = static_cast<int>(height);
        XSetWMNormalHints(driver->display(), window, hints);
        XFree(hints);
    }
    bool shownAt(Window window, unsigned width, unsigned height) {
        XWindowAttributes attributes;
        return XGetWindowAttributes(driver->display(), window, &attributes) && attributes.map_state == IsViewable &&
               attributes.width == static_cast<int>(width) && attributes.height == static_cast<int>(height);
    }
    void TearDown() override {
        if (driver) {
            for (const Window window : windows)
                XDestroyWindow(driver->display(), window);
            XSync(driver->display(), False);
            // The window manager lets go of them before the next test: the server gives the next
            // connection the same window ids, and a manager still holding an old window would
            // take a new one for it (keeping its size, say).
            EXPECT_TRUE(test::eventually([&] { return !managesAnyOf(windows); }, std::chrono::seconds(10)))
                << "the window manager still manages a destroyed window";
        }
    }
    bool managesAnyOf(const std::vector<Window>& destroyed) {
        Display* display = driver->display();
        Atom actual = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST", False), 0,
                               4096, False, XA_WINDOW, &actual, &format, &items, &after, &data) != Success)
            return false;
        bool found = false;
        if (data && format == 32) {
            const auto* managed = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long index = 0; index < items && !found; ++index)
                found = std::find(destroyed.begin(), destroyed.end(), managed[index]) != destroyed.end();
        }
        if (data)
            XFree(data);
        return found;
    }

    std::vector<Window> windows;
    std::shared_ptr<MonotonicClock> clock = std::make_shared<MonotonicClock>();
    ThumbnailCapture thumbnails{std::make_shared<X11WindowCaptureFactory>("", clock),
                                std::make_shared<TurboJpegPngEncoder>(), nullptr, clock};
};

WindowHandle handle(Window window) { return WindowHandle{static_cast<std::uint32_t>(window), 1, PlaneRect{}, "", "", 0}; }

// The thumbnail's pixels as RGB.
std::vector<std::uint8_t> decoded(const OverviewImage& image) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(image.pixelWidth * image.pixelHeight * 3));
    tjhandle decoder = tjInitDecompress();
    const int failed = tjDecompress2(decoder, image.data.data(), image.data.size(), rgb.data(),
                                     static_cast<int>(image.pixelWidth), 0, static_cast<int>(image.pixelHeight), TJPF_RGB, 0);
    tjDestroy(decoder);
    EXPECT_EQ(failed, 0);
    return rgb;
}

TEST_F(X11OverviewTest, RandrMonitorsAreTheDisplays) {
    RandrDisplayLayout layout;
    const std::vector<HostDisplay> whole = layout.displays();
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_TRUE(whole[0].isMain);
    ASSERT_EQ(std::system("xrandr --setmonitor skarvo-a 1000/264x1440/381+0+0 screen >/dev/null && "
                          "xrandr --setmonitor skarvo-b 1560/412x1440/381+1000+0 none >/dev/null"),
              0);
    const std::vector<HostDisplay> split = layout.displays();
    [[maybe_unused]] const int undone =
        std::system("xrandr --delmonitor skarvo-a >/dev/null 2>&1; xrandr --delmonitor skarvo-b >/dev/null 2>&1");
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[0].name, "skarvo-a");
    EXPECT_EQ(split[0].frame, (PlaneRect{0, 0, 1000, 1440}));
    EXPECT_EQ(split[1].name, "skarvo-b");
    EXPECT_EQ(split[1].frame, (PlaneRect{1000, 0, 1560, 1440}));
    EXPECT_NE(split[0].id, split[1].id);
    EXPECT_EQ(split[0].isMain + split[1].isMain, 1) << "one main display";
    EXPECT_EQ(layout.displays().size(), 1u) << "back to one";
}

TEST_F(X11OverviewTest, ADesktopSwitchIsSeenOnTheRoot) {
    std::shared_ptr<X11DesktopChanges> changes = X11DesktopChanges::make();
    std::atomic<int> seen{0};
    std::unique_ptr<DesktopChanges::Observation> observation = changes->observe([&] { ++seen; });
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the watcher selects its events
    ASSERT_EQ(std::system("wmctrl -s 1"), 0);
    EXPECT_TRUE(test::eventually([&] { return seen.load() >= 1; }));
    observation.reset();
    const int before = seen.load();
    ASSERT_EQ(std::system("wmctrl -s 0"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(seen.load(), before) << "no callback once the observation ended";
}

TEST_F(X11OverviewTest, AWindowTooLargeToReadWholeIsThumbnailedFromBandsAndNotStreamed) {
    // 288 MB of pixels, more than one read takes; its thumbnail is read in bands.
    const Window large = plainWindow(0, 0, 9000, 8000, 0x2060a0);
    // The read's own time limit is the unit tests' (on their clock); here it may take as long as a
    // slow or sanitized build needs, on a clock that stands still.
    ThumbnailCapture patient{std::make_shared<X11WindowCaptureFactory>("", clock),
                             std::make_shared<TurboJpegPngEncoder>(), nullptr, std::make_shared<FakeNanosClock>(1000)};
    const OverviewImage image = patient.capture(handle(large), 480);
    ASSERT_EQ((std::vector<std::int64_t>{image.pixelWidth, image.pixelHeight}), (std::vector<std::int64_t>{480, 427}));
    const std::vector<std::uint8_t> rgb = decoded(image);
    const std::size_t centre = static_cast<std::size_t>((213 * 480 + 240) * 3);
    EXPECT_NEAR(rgb[centre], 0x20, 4);
    EXPECT_NEAR(rgb[centre + 1], 0x60, 4);
    EXPECT_NEAR(rgb[centre + 2], 0xa0, 4);

    // Streaming it ends at the first picture, with its size in the reason.
    X11WindowCapture capture("", clock);
    capture.open(handle(large));
    try {
        capture.grab();
        ADD_FAILURE() << "a window of 9000 × 8000 pixels was read whole";
    } catch (const SpikeError& error) {
        EXPECT_EQ(error.kind(), SpikeError::Kind::tooLarge);
        EXPECT_NE(std::string(error.what()).find("9000 × 8000"), std::string::npos) << error.what();
    }
}

TEST_F(X11OverviewTest, AStreamedWindowThatGrowsTooLargeEndsItsCapture) {
    const Window window = plainWindow(0, 0, 400, 300, 0x808080);
    X11WindowCapture capture("", clock);
    capture.open(handle(window));
    ASSERT_TRUE(test::eventually([&] { return capture.grab().has_value(); }));
    setMinimumSize(window, 9000, 8000);
    XResizeWindow(driver->display(), window, 9000, 8000);
    XSync(driver->display(), False);
    std::string reason;
    std::optional<SpikeError::Kind> kind;
    EXPECT_TRUE(test::eventually([&] {
        try {
            capture.grab();
        } catch (const SpikeError& error) {
            reason = error.what();
            kind = error.kind();
            return true;
        }
        return false;
    }, std::chrono::seconds(10)));
    EXPECT_NE(reason.find("9000 × 8000"), std::string::npos) << reason;
    EXPECT_EQ(kind, SpikeError::Kind::tooLarge) << "a stream would restart its capture in vain";
}

// Where a streamed picture shows the pointer: the pixels that differ from the window's own grey,
// as their bounding box and as a mask of the area around (x, y).
struct DrawnPointer {
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
    std::vector<bool> mask; // 64 × 64 pixels from (x − 32, y − 32)
};
DrawnPointer drawnPointer(const CapturedWindow& captured, int x, int y) {
    DrawnPointer drawn;
    const BgraPixels& pixels = captured.pixels;
    const auto differs = [&](std::int64_t column, std::int64_t row) {
        const std::uint8_t* pixel = pixels.data + row * pixels.stride + column * 4;
        return pixel[0] != 0x80 || pixel[1] != 0x80 || pixel[2] != 0x80;
    };
    for (std::int64_t row = 0; row < pixels.size.height; ++row)
        for (std::int64_t column = 0; column < pixels.size.width; ++column)
            if (differs(column, row)) {
                drawn.left = std::min(drawn.left, static_cast<int>(column));
                drawn.right = std::max(drawn.right, static_cast<int>(column));
                drawn.top = std::min(drawn.top, static_cast<int>(row));
                drawn.bottom = std::max(drawn.bottom, static_cast<int>(row));
            }
    for (int row = y - 32; row < y + 32; ++row)
        for (int column = x - 32; column < x + 32; ++column)
            drawn.mask.push_back(column >= 0 && row >= 0 && column < pixels.size.width && row < pixels.size.height &&
                                 differs(column, row));
    return drawn;
}

// The pointer's image is kept between pictures: it still goes where the pointer is, and a new
// shape (another cursor on the window) is drawn as soon as it shows.
TEST_F(X11OverviewTest, AStreamedWindowShowsThePointerWhereItIsInItsCurrentShape) {
    Display* display = driver->display();
    const Window window = plainWindow(0, 0, 320, 240, 0x808080);
    X11WindowCapture capture("", clock);
    capture.open(handle(window));
    const auto pointerAt = [&](int x, int y) -> std::optional<DrawnPointer> {
        XWarpPointer(display, None, window, 0, 0, 0, 0, x, y);
        XSync(display, False);
        std::optional<DrawnPointer> drawn;
        // Pictures come while the pointer moved or changed; the one that shows it near (x, y) counts.
        test::eventually([&] {
            if (std::optional<CapturedWindow> captured = capture.grab()) {
                DrawnPointer one = drawnPointer(*captured, x, y);
                if (one.right >= 0 && std::abs((one.left + one.right) / 2 - x) < 24 &&
                    std::abs((one.top + one.bottom) / 2 - y) < 24)
                    drawn = std::move(one);
            }
            return drawn.has_value();
        });
        return drawn;
    };
    const Cursor arrow = XCreateFontCursor(display, XC_left_ptr);
    const Cursor cross = XCreateFontCursor(display, XC_fleur);
    XDefineCursor(display, window, arrow);
    XSync(display, False);

    const std::optional<DrawnPointer> first = pointerAt(100, 80);
    ASSERT_TRUE(first) << "the pointer at (100, 80) is drawn there";
    const std::optional<DrawnPointer> moved = pointerAt(220, 160);
    ASSERT_TRUE(moved) << "moved to (220, 160), it is drawn there";
    EXPECT_GT(moved->left, first->right) << "and only there";
    EXPECT_EQ(moved->mask, first->mask) << "in the same shape";

    XDefineCursor(display, window, cross);
    XSync(display, False);
    std::optional<DrawnPointer> reshaped;
    test::eventually([&] {
        if (std::optional<CapturedWindow> captured = capture.grab())
            if (DrawnPointer one = drawnPointer(*captured, 220, 160); one.right >= 0 && one.mask != first->mask)
                reshaped = std::move(one);
        return reshaped.has_value();
    });
    EXPECT_TRUE(reshaped) << "another cursor on the window is drawn in its own shape";

    XUndefineCursor(display, window);
    XFreeCursor(display, arrow);
    XFreeCursor(display, cross);
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, DisplayWidth(display, DefaultScreen(display)) - 1,
                 DisplayHeight(display, DefaultScreen(display)) - 1);
    XSync(display, False);
}

// The capture holds back a picture of the pointer alone for a moment after a quiet spell (the
// press of a tap follows its pointer move); it has to tell that apart from the window's own change.
TEST_F(X11OverviewTest, APointerMovedAloneIsToldApartFromTheWindowsOwnChange) {
    Display* display = driver->display();
    const Window window = plainWindow(0, 0, 320, 240, 0x808080);
    const auto away = [&] {
        XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0,
                     DisplayWidth(display, DefaultScreen(display)) - 1, DisplayHeight(display, DefaultScreen(display)) - 1);
        XSync(display, False);
    };
    away();
    X11WindowCapture capture("", clock);
    capture.open(handle(window));
    ASSERT_TRUE(test::eventually([&] { return capture.grab().has_value(); }));
    ASSERT_TRUE(test::eventually([&] { return !capture.grab().has_value(); })) << "the window settles";
    EXPECT_FALSE(capture.onlyPointerChanged()) << "nothing changed";

    XWarpPointer(display, None, window, 0, 0, 0, 0, 100, 80);
    XSync(display, False);
    EXPECT_TRUE(capture.onlyPointerChanged()) << "the pointer alone moved over the window";
    EXPECT_TRUE(capture.onlyPointerChanged()) << "asked again before a grab";
    EXPECT_TRUE(capture.grab().has_value()) << "and the grab still gives its picture";
    EXPECT_FALSE(capture.onlyPointerChanged()) << "nothing since that picture";

    // The server's fill is damage that reaches the capture's connection before the sync returns.
    XWarpPointer(display, None, window, 0, 0, 0, 0, 160, 120);
    const GC gc = XCreateGC(display, window, 0, nullptr);
    XSetForeground(display, gc, 0x204060);
    XFillRectangle(display, window, gc, 10, 10, 40, 40);
    XFreeGC(display, gc);
    XSync(display, False);
    EXPECT_FALSE(capture.onlyPointerChanged()) << "the window's content changed with the pointer";
    EXPECT_TRUE(capture.grab().has_value());

    away();
    EXPECT_TRUE(capture.onlyPointerChanged()) << "the pointer leaving takes its image out of the picture";
    EXPECT_TRUE(capture.grab().has_value());
    EXPECT_FALSE(capture.onlyPointerChanged()) << "a pointer away from the window changes nothing";
}

TEST_F(X11OverviewTest, AConnectionTheServerClosesEndsItsUserAndNotTheProcess) {
    // The server closes a client's connection when another client kills it by one of its resources.
    const auto kill = [&](X11Connection& connection) {
        const Pixmap resource = XCreatePixmap(connection.display(), connection.root(), 1, 1, 24);
        XSync(connection.display(), False);
        XKillClient(driver->display(), resource);
        XSync(driver->display(), False);
        XWindowAttributes attributes;
        XGetWindowAttributes(connection.display(), connection.root(), &attributes); // finds the break
    };
    std::optional<X11Connection> connection = X11Connection::open("");
    ASSERT_TRUE(connection);
    EXPECT_FALSE(connection->broken());
    kill(*connection);
    EXPECT_TRUE(connection->broken());
    connection.reset();

    // A thread's connection that broke is replaced by a new one on the next call.
    X11ThreadConnections connections("");
    X11Connection* first = connections.current();
    ASSERT_NE(first, nullptr);
    kill(*first);
    ASSERT_TRUE(first->broken());
    X11Connection* second = connections.current();
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->broken());
    XWindowAttributes attributes;
    EXPECT_TRUE(XGetWindowAttributes(second->display(), second->root(), &attributes));
}

// How closely a thumbnail shows the test pattern's own picture 0 of width × height, scaled the
// same way: the PSNR of its colours, in dB.
double psnrAgainstPattern(const OverviewImage& image, int width, int height) {
    std::vector<std::uint8_t> own(static_cast<std::size_t>(width * height * 4));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto rgb = test::TestPattern::rgb(x, y, 0);
            std::uint8_t* pixel = own.data() + (y * width + x) * 4;
            pixel[0] = rgb[2];
            pixel[1] = rgb[1];
            pixel[2] = rgb[0];
        }
    const auto toWidth = static_cast<int>(image.pixelWidth);
    const auto toHeight = static_cast<int>(image.pixelHeight);
    const std::vector<std::uint8_t> scaled = bgraAreaScaled(BgraPixels{own.data(), width * 4, PictureSize{width, height}},
                                                            PictureSize{toWidth, toHeight});
    const std::vector<std::uint8_t> rgb = decoded(image);
    double squared = 0;
    std::size_t count = 0;
    for (int y = 0; y < toHeight; ++y)
        for (int x = 0; x < toWidth; ++x)
            for (int channel = 0; channel < 3; ++channel) {
                const double difference = double(rgb[static_cast<std::size_t>((y * toWidth + x) * 3 + channel)]) -
                                          double(scaled[static_cast<std::size_t>((y * toWidth + x) * 4 + 2 - channel)]);
                squared += difference * difference;
                ++count;
            }
    return 10 * std::log10(255.0 * 255.0 / std::max(squared / double(count), 1e-9));
}

TEST_F(X11OverviewTest, ACoveredWindowsThumbnailShowsItsOwnContent) {
    // The pointer away from the pattern and the window over it.
    Display* display = driver->display();
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 2559, 1439);
    const std::optional<Window> covered = coveredPattern();
    ASSERT_TRUE(covered);

    const OverviewImage image = thumbnails.capture(handle(*covered), 320);
    ASSERT_EQ((std::vector<std::int64_t>{image.pixelWidth, image.pixelHeight}), (std::vector<std::int64_t>{320, 240}));
    EXPECT_GT(psnrAgainstPattern(image, kCoveredWidth, kCoveredHeight), 28.0)
        << "the thumbnail matches the covered window's own content";
}

// Thumbnails in turn read into the segment the previous one gave back (marked for removal, and
// attached again by the server on the next capture's connection), and each shows its own window,
// not what the one before left in the segment; a window of another size gets a segment of its own.
TEST_F(X11OverviewTest, ThumbnailsReuseAKeptSegmentAndShowTheirOwnWindow) {
    auto segments = std::make_shared<X11SharedSegments>();
    ThumbnailCapture kept{std::make_shared<X11WindowCaptureFactory>("", clock, segments),
                          std::make_shared<TurboJpegPngEncoder>(), nullptr, clock};
    XWarpPointer(driver->display(), None, DefaultRootWindow(driver->display()), 0, 0, 0, 0, 2559, 1439);
    struct Case {
        unsigned width, height;
        unsigned long colour;
        bool sameSegment; // as the thumbnail before
    };
    std::optional<int> previous;
    for (const Case& c : {Case{640, 480, 0xff0000, false}, Case{640, 480, 0x00ff00, true}, Case{640, 480, 0x0000ff, true},
                          Case{320, 200, 0xffff00, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " colour " + std::to_string(c.colour));
        const Window window = plainWindow(40, 40, c.width, c.height, c.colour);
        const OverviewImage image = kept.capture(handle(window), 160);
        const std::vector<std::uint8_t> rgb = decoded(image);
        const std::size_t middle = static_cast<std::size_t>((image.pixelHeight / 2 * image.pixelWidth + image.pixelWidth / 2) * 3);
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(rgb[middle + static_cast<std::size_t>(channel)], (c.colour >> (16 - 8 * channel)) & 0xff, 8)
                << "channel " << channel;
        // The capture gave its segment back: the next one of this size takes it.
        const std::optional<X11SharedSegments::Segment> segment = segments->take(std::size_t{c.width} * c.height * 4);
        ASSERT_TRUE(segment) << "no segment was kept";
        if (previous) {
            EXPECT_EQ(segment->id == *previous, c.sameSegment);
        }
        previous = segment->id;
        segments->give(*segment);
        XDestroyWindow(driver->display(), window);
        std::erase(windows, window);
    }
}

// Thumbnails through kept captures, one after another: the capture, its connection and its
// segment serve the next window whatever its size, and each thumbnail shows its own window,
// never what the one before left in the segment (a smaller window after a larger one: its
// corners too), whether it was read from the screen (uncovered) or redirected (partly covered,
// partly beyond the screen's edge); the same window again, repainted meanwhile, shows its new
// colour; one minimised since gives none, and its own content again once restored.
TEST_F(X11OverviewTest, KeptCapturesShowEachWindowsOwnPixelsFromOneToTheNext) {
    auto captures = std::make_shared<X11KeptCaptures>("", clock);
    ThumbnailCapture kept{captures, std::make_shared<TurboJpegPngEncoder>(), nullptr, clock};
    Display* display = driver->display();
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 2559, 1439);
    const Window large = plainWindow(40, 40, 640, 480, 0xff0000);
    const Window small = plainWindow(80, 80, 320, 200, 0x00ff00);
    // Partly beyond the screen's right edge: nothing covers it, and yet the screen does not show
    // all of it.
    const Window beyond = plainWindow(DisplayWidth(display, DefaultScreen(display)) - 160, 600, 320, 200, 0xff00ff);
    Window child = 0;
    int beyondLeft = 0, beyondTop = 0;
    ASSERT_TRUE(XTranslateCoordinates(display, beyond, DefaultRootWindow(display), 0, 0, &beyondLeft, &beyondTop, &child));
    ASSERT_GT(beyondLeft + 320, DisplayWidth(display, DefaultScreen(display))) << "the window manager kept it on the screen";
    const auto expectColour = [&](const OverviewImage& image, unsigned long colour) {
        const std::vector<std::uint8_t> rgb = decoded(image);
        for (const auto& [x, y] : {std::pair{image.pixelWidth / 2, image.pixelHeight / 2}, std::pair{std::int64_t{2}, std::int64_t{2}},
                                  std::pair{image.pixelWidth - 3, image.pixelHeight - 3}})
            for (int channel = 0; channel < 3; ++channel)
                EXPECT_NEAR(rgb[static_cast<std::size_t>((y * image.pixelWidth + x) * 3 + channel)],
                            (colour >> (16 - 8 * channel)) & 0xff, 8)
                    << "at " << x << "," << y << " channel " << channel;
    };
    struct Case {
        const char* what;
        Window window;
        unsigned long repaint; // the window's new colour, painted first; 0 for none
        unsigned long expected;
        std::int64_t width;
    };
    for (const Case& c : {Case{"large", large, 0, 0xff0000, 160}, Case{"small after large", small, 0, 0x00ff00, 160},
                          Case{"large again", large, 0, 0xff0000, 160}, Case{"large repainted", large, 0x0000ff, 0x0000ff, 160},
                          Case{"large repainted again", large, 0xffff00, 0xffff00, 160},
                          Case{"small again", small, 0, 0x00ff00, 80}, Case{"partly beyond the screen", beyond, 0, 0xff00ff, 160},
                          Case{"small after that", small, 0, 0x00ff00, 160}}) {
        SCOPED_TRACE(c.what);
        if (c.repaint) {
            XSetWindowBackground(display, c.window, c.repaint);
            XClearWindow(display, c.window);
            XSync(display, False);
        }
        const OverviewImage image = kept.capture(handle(c.window), c.width);
        EXPECT_EQ(image.pixelWidth, c.width);
        expectColour(image, c.expected);
        EXPECT_EQ(captures->idle(), 1u) << "one capture serves them all in turn";
    }
    driver->minimise(small);
    ASSERT_TRUE(test::eventually([&] {
        XWindowAttributes attributes;
        return XGetWindowAttributes(display, small, &attributes) && attributes.map_state != IsViewable;
    }));
    EXPECT_THROW(kept.capture(handle(small), 160), SpikeError) << "a minimised window shows no picture";
    XMapWindow(display, small);
    XSync(display, False);
    ASSERT_TRUE(test::eventually([&] { return shownAt(small, 320, 200); }));
    expectColour(kept.capture(handle(small), 160), 0x00ff00);
}

// A covered window's thumbnail shows its own content through a kept capture as well: the first
// time (the capture kept from another window redirects it and waits for its painting) and again
// (its pixmap still followed).
TEST_F(X11OverviewTest, KeptCapturesShowACoveredWindowsOwnContentFirstAndAgain) {
    auto captures = std::make_shared<X11KeptCaptures>("", clock);
    ThumbnailCapture kept{captures, std::make_shared<TurboJpegPngEncoder>(), nullptr, clock};
    Display* display = driver->display();
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 2559, 1439);
    const Window other = plainWindow(1000, 40, 200, 100, 0x00ff00);
    kept.capture(handle(other), 100);
    const std::optional<Window> covered = coveredPattern();
    ASSERT_TRUE(covered);
    for (const char* time : {"first", "again"}) {
        SCOPED_TRACE(time);
        const OverviewImage image = kept.capture(handle(*covered), 320);
        ASSERT_EQ((std::vector<std::int64_t>{image.pixelWidth, image.pixelHeight}), (std::vector<std::int64_t>{320, 240}));
        EXPECT_GT(psnrAgainstPattern(image, kCoveredWidth, kCoveredHeight), 28.0) << "the thumbnail matches the covered window's own content";
    }
}

// Whether the screen shows all of a window, asked of windows in turn on one connection (so that
// the answers dropped once a window is found covered leave the next question's answers in step):
// a window under another that overlaps it, even with windows above both that do not; the window
// above it; one high up that nothing overlaps; a child of the covered window in its covered corner and one in its free
// corner; a window partly beyond the screen's edge; and, once the covering window is unmapped,
// the window under it and its corner child again.
TEST_F(X11OverviewTest, UncoveredIsAskedOfEveryWindowAboveAndTheAnswersStayInStep) {
    Display* display = driver->display();
    const Window under = plainWindow(200, 200, 300, 200, 0xff0000);
    const Window cornerChild = XCreateSimpleWindow(display, under, 250, 150, 40, 40, 0, 0, 0x00ff00);
    const Window freeChild = XCreateSimpleWindow(display, under, 5, 5, 20, 20, 0, 0, 0x0000ff);
    XMapWindow(display, cornerChild);
    XMapWindow(display, freeChild);
    const Window over = plainWindow(350, 300, 300, 200, 0xffff00);
    std::vector<Window> apart;
    for (int index = 0; index < 4; ++index)
        apart.push_back(plainWindow(1200 + index * 320, 200, 280, 200, 0x808080));
    const Window beyond = plainWindow(DisplayWidth(display, DefaultScreen(display)) - 150, 700, 300, 200, 0xff00ff);
    Window child = 0;
    int beyondLeft = 0, beyondTop = 0;
    ASSERT_TRUE(XTranslateCoordinates(display, beyond, DefaultRootWindow(display), 0, 0, &beyondLeft, &beyondTop, &child));
    ASSERT_GT(beyondLeft + 300, DisplayWidth(display, DefaultScreen(display))) << "the window manager kept it on the screen";
    const std::optional<X11Connection> connection = X11Connection::open("");
    ASSERT_TRUE(connection);
    struct Case {
        const char* what;
        Window window;
        bool uncovered;
    };
    const std::vector<Case> covering{{"under the one over it", under, false},
                                     {"the one over it", over, true},
                                     {"one high up with nothing over it", apart.back(), true},
                                     {"a child in the covered corner", cornerChild, false},
                                     {"a child in the free corner", freeChild, true},
                                     {"partly beyond the screen", beyond, false}};
    for (const bool reversed : {false, true}) {
        std::vector<Case> cases = covering;
        if (reversed)
            std::reverse(cases.begin(), cases.end());
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (reversed ? ", in reverse" : ""));
            EXPECT_EQ(x11Uncovered(connection->xcb(), static_cast<xcb_window_t>(c.window)), c.uncovered);
        }
    }
    XUnmapWindow(display, over);
    XSync(display, False);
    // The window manager's frame around it goes a moment later, when the manager has seen the
    // unmap and given the window back to the root: until then the frame still covers the window
    // under it.
    ASSERT_TRUE(test::eventually([&] {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, over, &root, &parent, &children, &count))
            return false;
        if (children)
            XFree(children);
        return parent == root;
    }));
    for (const Case& c : {Case{"under, nothing over it now", under, true}, Case{"its corner child now", cornerChild, true}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(x11Uncovered(connection->xcb(), static_cast<xcb_window_t>(c.window)), c.uncovered);
    }
}

// What sits idle is bounded: at most the kept number of captures (more close as they come back,
// and one holding more pixels than kept lets them go), and none after the idle time; a thumbnail
// after that opens a new one.
TEST_F(X11OverviewTest, KeptCapturesAreFewAndCloseWhenIdle) {
    auto captures = std::make_shared<X11KeptCaptures>("", clock, 1, X11KeptCaptures::kLargestKept,
                                                      std::chrono::milliseconds(200));
    XWarpPointer(driver->display(), None, DefaultRootWindow(driver->display()), 0, 0, 0, 0, 2559, 1439);
    const Window first = plainWindow(40, 40, 320, 200, 0xff0000);
    const Window second = plainWindow(400, 40, 320, 200, 0x0000ff);
    {
        std::unique_ptr<WindowCaptureSource> one = captures->make();
        std::unique_ptr<WindowCaptureSource> two = captures->make();
        one->open(handle(first));
        two->open(handle(second));
        EXPECT_EQ(captures->idle(), 0u);
    }
    EXPECT_EQ(captures->idle(), 1u) << "one kept, the other closed";
    EXPECT_TRUE(test::eventually([&] { return captures->idle() == 0; })) << "closed once idle";
    ThumbnailCapture kept{captures, std::make_shared<TurboJpegPngEncoder>(), nullptr, clock};
    const std::vector<std::uint8_t> rgb = decoded(kept.capture(handle(second), 80));
    EXPECT_NEAR(rgb[(20 * 80 + 40) * 3 + 2], 0xff, 8) << "a new capture after the idle ones closed";
}

} // namespace
} // namespace skarvo
