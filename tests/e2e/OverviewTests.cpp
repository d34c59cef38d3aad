// OverviewTests.cpp
//
// The real host's window overview on the test desktop (Xvfb with openbox, four desktops) and
// the command-line phone's client: test windows on two desktops (one iconic, one covered), the
// screen split into two displays with `xrandr --setmonitor` (undone after each test), the list
// with its placements, ranks and displays, the changes a watching phone is sent, thumbnails of a
// window whose pixels the test can rebuild, and bringing windows forward.
#include "HostFixture.hpp"

#include "HostKit/Assembly/DesktopServices.hpp"
#include "HostKit/Fakes/Services/FakeDesktopServices.hpp"
#include "Support/PlatformTestSupport.hpp"
#include "HostKit/X11/TestWindows.hpp"
#include "HostKit/X11/WindowSystem.hpp"
#include "StreamCore/Overview/OverviewImage.hpp"
#include "Tools/TestPattern.hpp"

#include <X11/Xatom.h>
#include <libyuv/scale_argb.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

namespace skarvo::e2e {
namespace {

using namespace std::chrono_literals;

const OverviewWindow* find(const OverviewList& list, std::uint32_t id) {
    const auto found = std::find_if(list.windows.begin(), list.windows.end(),
                                    [&](const OverviewWindow& window) { return window.id == id; });
    return found == list.windows.end() ? nullptr : &*found;
}

// Runs a fixed command line of the test desktop's tools; true when it succeeded.
bool run(const char* command) { return std::system(command) == 0; }

class OverviewEndToEnd : public HostFixture {
protected:
    void SetUp() override {
        driver = test::DesktopDriver::open();
        SKARVO_REQUIRE_SERVICE(driver.has_value(), "an X display (DISPLAY) with an EWMH window manager");
        ASSERT_TRUE(run("wmctrl -s 0"));
        // Two displays side by side on the one screen.
        ASSERT_TRUE(run("xrandr --setmonitor skarvo-left 1280/338x1440/381+0+0 screen >/dev/null"));
        split = true;
        ASSERT_TRUE(run("xrandr --setmonitor skarvo-right 1280/338x1440/381+1280+0 none >/dev/null"));
        services = x11SessionServices();
        services.injectors = std::make_shared<FakeInputInjectorFactory>();
        HostFixture::SetUp();
        pair(phone);
    }

    void TearDown() override {
        HostFixture::TearDown();
        pattern.reset();
        if (split) {
            run("xrandr --delmonitor skarvo-left >/dev/null 2>&1");
            run("xrandr --delmonitor skarvo-right >/dev/null 2>&1");
        }
        run("wmctrl -s 0");
    }

    std::optional<test::TestWindows> open(const std::vector<std::string>& windows, const std::vector<std::string>& names) {
        std::optional<test::TestWindows> opened = test::TestWindows::open(windows);
        if (!opened)
            return std::nullopt;
        for (const std::string& name : names)
            if (!test::eventually([&] { return reader.window((*opened)[name]).has_value(); }))
                return std::nullopt;
        return opened;
    }

    // Activates the window as a pager would; true once it stands in front of all other
    // application windows. Docks and panels (the test desktop's tray panel) stay above every
    // application window whatever is activated, so they do not count, as for the host.
    bool bringToFront(std::uint32_t window) {
        driver->activate(window);
        return test::eventually([&] {
            for (const SystemWindow& onScreen : reader.windows(WindowSystem::Scope::onScreenOnly))
                if (onScreen.layer == SystemWindow::kNormalLayer)
                    return onScreen.id == window;
            return false;
        });
    }

    // Sets a window's title as its client would.
    void rename(std::uint32_t window, const std::string& title) {
        Display* display = driver->display();
        const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
        XStoreName(display, window, title.c_str());
        XSync(display, False);
    }

    static std::optional<OverviewList> askForList(PhoneClient& client, bool watch) {
        client.send(ControlMessage{ControlMessage::OverviewRequest{OverviewRequest{watch}}});
        const std::optional<ControlMessage> answer = receiveFirst(
            client, [](const ControlMessage& message) { return message.kind() == ControlMessage::Kind::overview; }, 10s);
        if (!answer)
            return std::nullopt;
        return std::get<ControlMessage::Overview>(answer->value).list;
    }

    // The change sets that arrive within `duration`.
    static std::vector<OverviewChanges> changesWithin(PhoneClient& client, std::chrono::milliseconds duration,
                                                      const std::function<bool(const OverviewChanges&)>& enough = {}) {
        std::vector<OverviewChanges> seen;
        const auto deadline = Clock::now() + duration;
        while (std::optional<ControlMessage> message = client.receive(deadline)) {
            if (const auto* changes = std::get_if<ControlMessage::OverviewChanges>(&message->value)) {
                seen.push_back(changes->changes);
                if (enough && enough(changes->changes))
                    break;
            }
        }
        return seen;
    }

    // The windows whose thumbnails arrive within `duration`, in order; stops early once `until`
    // has arrived.
    static std::vector<std::uint32_t> thumbnailsWithin(PhoneClient& client, std::chrono::milliseconds duration,
                                                       std::optional<std::uint32_t> until = std::nullopt) {
        std::vector<std::uint32_t> seen;
        const auto deadline = Clock::now() + duration;
        while (std::optional<PhoneClient::Arrival> arrival = client.receiveAny(deadline)) {
            const auto* frame = std::get_if<Frame>(&*arrival);
            if (!frame || frame->kind != FrameKind::Image)
                continue;
            const std::optional<OverviewImage> image = OverviewImage::fromPayload(frame->payload);
            const auto* window = image ? std::get_if<OverviewImage::Subject::Window>(&image->subject.value) : nullptr;
            if (!window)
                continue;
            seen.push_back(window->id);
            if (until && seen.back() == *until)
                break;
        }
        return seen;
    }

    static std::optional<WindowActivation> activation(PhoneClient& client, std::uint32_t window) {
        client.send(ControlMessage{ControlMessage::ActivateWindow{window}});
        const std::optional<ControlMessage> answer = receiveFirst(
            client, [](const ControlMessage& message) { return message.kind() == ControlMessage::Kind::windowActivated; },
            10s);
        if (!answer)
            return std::nullopt;
        return std::get<ControlMessage::WindowActivated>(answer->value).activation;
    }

    std::optional<test::DesktopDriver> driver;
    X11WindowSystem reader;
    TestPhone phone = makePhone("Overview phone");
    std::optional<test::ChildProcess> pattern;
    bool split = false;
};

TEST_F(OverviewEndToEnd, TheListShowsPlacementsStackingAndDisplays) {
    const std::optional<test::TestWindows> windows =
        open({"name=covered|size=600x400|title=Covered|at=150,150", "name=front|size=900x700|title=Front|at=100,100",
              "name=right|size=500x400|title=Right|at=1500,200", "name=iconic|size=400x300|title=Iconic|iconic",
              "name=away|size=400x300|title=Away|desktop=1"},
             {"covered", "front", "right", "iconic", "away"});
    ASSERT_TRUE(windows) << "the test windows did not come up";
    driver->activate((*windows)["right"]);
    ASSERT_TRUE(bringToFront((*windows)["front"]));

    std::unique_ptr<PhoneClient> client = connect(phone);
    const std::optional<OverviewList> list = askForList(*client, false);
    ASSERT_TRUE(list) << "no overview";

    struct Expected { const char* name; WindowPlacement placement; bool ranked; };
    for (const Expected& expected : {Expected{"front", WindowPlacement::onScreen, true},
                                     Expected{"covered", WindowPlacement::onScreen, true},
                                     Expected{"right", WindowPlacement::onScreen, true},
                                     Expected{"iconic", WindowPlacement::minimized, false},
                                     Expected{"away", WindowPlacement::otherDesktop, false}}) {
        SCOPED_TRACE(expected.name);
        const OverviewWindow* window = find(*list, (*windows)[expected.name]);
        ASSERT_TRUE(window);
        EXPECT_EQ(window->placement, expected.placement);
        EXPECT_EQ(window->stackOrder.has_value(), expected.ranked);
        EXPECT_TRUE(window->tabTitles.empty());
    }
    // The ranks follow X's stacking, front first, without gaps.
    std::vector<std::uint32_t> stacked;
    for (const SystemWindow& window : reader.windows(WindowSystem::Scope::onScreenOnly))
        if (const OverviewWindow* listed = find(*list, window.id))
            stacked.push_back(listed->id);
    std::vector<std::uint32_t> ranked;
    std::vector<OverviewWindow> onScreen;
    for (const OverviewWindow& window : list->windows)
        if (window.stackOrder)
            onScreen.push_back(window);
    std::sort(onScreen.begin(), onScreen.end(),
              [](const OverviewWindow& a, const OverviewWindow& b) { return *a.stackOrder < *b.stackOrder; });
    for (std::size_t rank = 0; rank < onScreen.size(); ++rank) {
        EXPECT_EQ(*onScreen[rank].stackOrder, static_cast<std::int64_t>(rank));
        ranked.push_back(onScreen[rank].id);
    }
    EXPECT_EQ(ranked, stacked);
    EXPECT_EQ(find(*list, (*windows)["front"])->stackOrder, 0);

    // Two displays; each window names the one showing most of it.
    ASSERT_EQ(list->displays.size(), 2u);
    EXPECT_EQ(list->displays[0].name, "skarvo-left");
    EXPECT_EQ((std::vector<std::int64_t>{list->displays[1].x, list->displays[1].width}), (std::vector<std::int64_t>{1280, 1280}));
    EXPECT_EQ(std::count_if(list->displays.begin(), list->displays.end(), [](const OverviewDisplay& d) { return d.isMain; }), 1);
    EXPECT_EQ(find(*list, (*windows)["front"])->displayID, list->displays[0].id);
    EXPECT_EQ(find(*list, (*windows)["right"])->displayID, list->displays[1].id);
}

TEST_F(OverviewEndToEnd, AWatchingPhoneIsSentWhatChangedAndNothingElse) {
    const std::optional<test::TestWindows> windows =
        open({"name=front|size=700x500|title=Front|at=100,100", "name=away|size=400x300|title=Away|desktop=1"},
             {"front", "away"});
    ASSERT_TRUE(windows) << "the test windows did not come up";
    const std::uint32_t front = (*windows)["front"];
    const std::uint32_t away = (*windows)["away"];
    std::unique_ptr<PhoneClient> client = connect(phone);
    std::optional<OverviewList> list = askForList(*client, true);
    ASSERT_TRUE(list);
    ASSERT_TRUE(find(*list, front));

    // A reload that finds nothing new sends nothing.
    EXPECT_TRUE(changesWithin(*client, 2500ms).empty());

    rename(front, "Front renamed");
    std::vector<OverviewChanges> seen = changesWithin(*client, 5s, [&](const OverviewChanges& changes) {
        return std::any_of(changes.updated.begin(), changes.updated.end(),
                           [&](const OverviewWindow& window) { return window.id == front; });
    });
    ASSERT_FALSE(seen.empty());
    for (const OverviewChanges& changes : seen)
        list = list->applying(changes);
    EXPECT_EQ(find(*list, front)->title, "Front renamed");

    std::optional<test::TestWindows> late = open({"name=late|title=Late|size=300x200"}, {"late"});
    ASSERT_TRUE(late);
    const std::uint32_t lateID = (*late)["late"];
    seen = changesWithin(*client, 5s, [&](const OverviewChanges& changes) {
        return std::any_of(changes.added.begin(), changes.added.end(),
                           [&](const OverviewWindow& window) { return window.id == lateID; });
    });
    ASSERT_FALSE(seen.empty()) << "the new window is added";
    driver->close(lateID);
    seen = changesWithin(*client, 5s, [&](const OverviewChanges& changes) {
        return std::find(changes.removed.begin(), changes.removed.end(), lateID) != changes.removed.end();
    });
    ASSERT_FALSE(seen.empty()) << "the destroyed window is removed";

    // Another desktop: the windows change places at the switch.
    ASSERT_TRUE(run("wmctrl -s 1"));
    seen = changesWithin(*client, 3s, [&](const OverviewChanges& changes) {
        return std::any_of(changes.updated.begin(), changes.updated.end(), [&](const OverviewWindow& window) {
            return window.id == away && window.placement == WindowPlacement::onScreen;
        });
    });
    ASSERT_FALSE(seen.empty()) << "no reload after the desktop switch";
    ASSERT_TRUE(run("wmctrl -s 0"));
    changesWithin(*client, 2s);

    // watch false: one more full list, then no changes.
    list = askForList(*client, false);
    ASSERT_TRUE(list);
    rename(front, "Renamed again");
    EXPECT_TRUE(changesWithin(*client, 2500ms).empty());
}

// The window's pixels rebuilt from the pattern, scaled as a thumbnail, against the decoded JPEG.
double psnrAgainstPattern(const OverviewImage& image, int windowWidth, int windowHeight) {
    std::vector<std::uint8_t> reference(static_cast<std::size_t>(windowWidth * windowHeight * 4));
    for (int y = 0; y < windowHeight; ++y)
        for (int x = 0; x < windowWidth; ++x) {
            const auto rgb = test::TestPattern::rgb(x, y, 0);
            std::uint8_t* pixel = &reference[static_cast<std::size_t>((y * windowWidth + x) * 4)];
            pixel[0] = rgb[2];
            pixel[1] = rgb[1];
            pixel[2] = rgb[0];
            pixel[3] = 255;
        }
    const int width = static_cast<int>(image.pixelWidth);
    const int height = static_cast<int>(image.pixelHeight);
    std::vector<std::uint8_t> scaled(static_cast<std::size_t>(width * height * 4));
    libyuv::ARGBScale(reference.data(), windowWidth * 4, windowWidth, windowHeight, scaled.data(), width * 4, width,
                      height, libyuv::kFilterBilinear);
    std::vector<std::uint8_t> decoded(scaled.size());
    tjhandle decoder = tjInitDecompress();
    const int status = tjDecompress2(decoder, image.data.data(), image.data.size(), decoded.data(), width, width * 4,
                                     height, TJPF_BGRA, 0);
    tjDestroy(decoder);
    if (status != 0)
        return 0;
    double squared = 0;
    std::size_t count = 0;
    // The pattern's number strip and the window's edges (scaling blends them) are left out.
    for (int y = 4; y < height - 2; ++y)
        for (int x = 2; x < width - 2; ++x)
            for (int channel = 0; channel < 3; ++channel) {
                const std::size_t at = static_cast<std::size_t>((y * width + x) * 4 + channel);
                const double difference = double(decoded[at]) - double(scaled[at]);
                squared += difference * difference;
                ++count;
            }
    const double mse = squared / double(count);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST_F(OverviewEndToEnd, ThumbnailsDecodeFitAndShowTheWindow) {
    constexpr int kWidth = 800;
    constexpr int kHeight = 600;
    pattern = test::ChildProcess::start({test::programBesideTests("skarvo-test-pattern"),
                                         std::to_string(kWidth) + "x" + std::to_string(kHeight), "0", "Pattern"});
    ASSERT_TRUE(pattern);
    const std::optional<std::string> id = pattern->readLine(10s);
    ASSERT_TRUE(id && pattern->readLine(10s) == "ready");
    const auto window = static_cast<std::uint32_t>(std::stoul(*id));
    ASSERT_TRUE(test::eventually([&] { return reader.window(window).has_value(); }));
    // The pointer, drawn into captures, goes to a corner away from the window.
    Display* display = driver->display();
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 2559, 1439);
    XSync(display, False);

    std::unique_ptr<PhoneClient> client = connect(phone);
    ASSERT_TRUE(askForList(*client, false));
    struct Case { std::int64_t asked; std::int64_t width, height; };
    for (const Case& c : {Case{10, 64, 48}, Case{5000, 640, 480}, Case{480, 480, 360}}) {
        SCOPED_TRACE(c.asked);
        // Repeats and windows that do not exist are passed over.
        client->send(ControlMessage{ControlMessage::ThumbnailRequest{ThumbnailRequest{{window, 77, window, 78}, c.asked}}});
        std::optional<OverviewImage> thumbnail;
        const auto deadline = Clock::now() + 10s;
        while (!thumbnail) {
            std::optional<PhoneClient::Arrival> arrival = client->receiveAny(deadline);
            ASSERT_TRUE(arrival) << "no thumbnail";
            if (const auto* frame = std::get_if<Frame>(&*arrival); frame && frame->kind == FrameKind::Image)
                thumbnail = OverviewImage::fromPayload(frame->payload);
        }
        EXPECT_EQ(thumbnail->subject, OverviewImage::Subject::window(window));
        EXPECT_EQ(thumbnail->format, OverviewImage::Format::jpeg);
        EXPECT_EQ((std::vector<std::int64_t>{thumbnail->pixelWidth, thumbnail->pixelHeight}),
                  (std::vector<std::int64_t>{c.width, c.height}));
        int width = 0, height = 0, subsampling = 0, colours = 0;
        tjhandle decoder = tjInitDecompress();
        ASSERT_EQ(tjDecompressHeader3(decoder, thumbnail->data.data(), thumbnail->data.size(), &width, &height,
                                      &subsampling, &colours),
                  0);
        tjDestroy(decoder);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_GT(psnrAgainstPattern(*thumbnail, kWidth, kHeight), 28.0);
    }
}

// The longest a start, a stream's end or the host's stop may take where a window is too large to
// capture: reading one costs the X server and the host seconds, and none of them reads it.
constexpr std::chrono::milliseconds kPrompt{2000};

// Sends a stream start for `window`.
void askToStream(PhoneClient& client, std::uint32_t window) {
    client.send(ControlMessage{ControlMessage::StartStream{StreamRequest{window, 30, 4000, VideoCodec::h264, StreamScale::native}}});
}

// The phone's answer to a stream start: streamStarted or an error.
bool isStartAnswer(const ControlMessage& m) {
    return m.kind() == ControlMessage::Kind::streamStarted || m.kind() == ControlMessage::Kind::error;
}

long long millisSince(Clock::time_point start) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// 30000 × 20000 pixels (2.4 GB) and 16384 × 16384 (1 GiB): more than is read at once, and more
// than a thumbnail reads in bands. Read whole, the capture's connection broke and Xlib ended
// the process; read in bands, the X server and the host were busy for tens of seconds, also
// after the phone had gone, and a start or a stop waited behind it. The window manager keeps
// the sizes, which the client's hints fix.
TEST_F(OverviewEndToEnd, WindowsTooLargeToCaptureGetNoThumbnailAndAStartIsRefusedAtOnce) {
    const std::optional<test::TestWindows> windows =
        open({"name=huge|size=30000x20000|title=Huge", "name=big|size=16384x16384|title=Big",
              "name=small|size=400x300|title=Small|at=100,100"},
             {"huge", "big", "small"});
    ASSERT_TRUE(windows) << "the test windows did not come up";
    const std::uint32_t huge = (*windows)["huge"];
    const std::uint32_t big = (*windows)["big"];
    const std::uint32_t small = (*windows)["small"];
    std::unique_ptr<PhoneClient> client = connect(phone);
    ASSERT_TRUE(askForList(*client, false));
    client->send(ControlMessage{ControlMessage::ThumbnailRequest{ThumbnailRequest{{huge, big}, 480}}});
    // Each start is answered as a start that cannot capture, without waiting behind the thumbnails.
    for (const std::uint32_t window : {huge, big}) {
        SCOPED_TRACE(window == huge ? "30000 × 20000" : "16384 × 16384");
        const auto asked = Clock::now();
        askToStream(*client, window);
        const std::optional<ControlMessage> answer = receiveFirst(*client, isStartAnswer, 60s);
        const long long took = millisSince(asked);
        std::printf("[ huge windows ] startStream of %s answered after %lld ms\n", window == huge ? "30000x20000" : "16384x16384", took);
        ASSERT_TRUE(answer) << "the start was not answered";
        EXPECT_LT(took, kPrompt.count());
        const auto* error = std::get_if<ControlMessage::Error>(&answer->value);
        EXPECT_TRUE(error) << "a window that cannot be captured was announced";
        if (error) {
            EXPECT_EQ(error->error, HostError::streamFailed());
        }
    }
    // The host still makes thumbnails; none came of the large windows, asked for first.
    client->send(ControlMessage{ControlMessage::ThumbnailRequest{ThumbnailRequest{{huge, big, small}, 480}}});
    EXPECT_EQ(thumbnailsWithin(*client, 30s, small), std::vector<std::uint32_t>{small});

    // The phone goes; nothing of the large windows is left to wait for when the host stops.
    client.reset();
    ASSERT_TRUE(waitUntilNothingIsLeft());
    const auto stopping = Clock::now();
    onMain([&] { server->stop(); });
    onMain([&] {
        server.reset();
        services = unavailableSessionServices();
    });
    const long long stopTook = millisSince(stopping);
    std::printf("[ huge windows ] the host stopped after %lld ms\n", stopTook);
    EXPECT_LT(stopTook, kPrompt.count());
}

// A streamed window that grows past what can be captured ends its stream as soon as the host
// hears of the new size, instead of a frozen picture for as long as the X server is busy with
// the window's new pixmap.
TEST_F(OverviewEndToEnd, AStreamedWindowThatGrowsTooLargeEndsAtOnce) {
    std::optional<test::ChildProcess> grower = test::ChildProcess::start(
        {test::programBesideTests("skarvo-fit-window"), "size=400x300", "title=Grower", "at=100,100"});
    ASSERT_TRUE(grower);
    const std::optional<std::string> first = grower->readLine(10s);
    ASSERT_TRUE(first && first->starts_with("window ")) << first.value_or("(nothing)");
    const auto window = static_cast<std::uint32_t>(std::stoul(first->substr(7)));
    ASSERT_TRUE(test::eventually([&] { return reader.window(window).has_value(); }));
    std::unique_ptr<PhoneClient> client = connect(phone);
    askToStream(*client, window);
    const std::optional<ControlMessage> answer = receiveFirst(*client, isStartAnswer, 60s);
    ASSERT_TRUE(answer && answer->kind() == ControlMessage::Kind::streamStarted) << "the stream did not start";
    // A picture came: the capture runs.
    const auto picture = Clock::now() + 20s;
    bool pictured = false;
    while (!pictured) {
        const std::optional<PhoneClient::Arrival> arrival = client->receiveAny(picture);
        ASSERT_TRUE(arrival) << "no picture";
        pictured = std::holds_alternative<Frame>(*arrival) && std::get<Frame>(*arrival).kind == FrameKind::Video;
    }

    Display* display = driver->display();
    XSizeHints unconstrained{};
    XSetWMNormalHints(display, window, &unconstrained);
    const auto grown = Clock::now();
    // Just past what is read at once (8192 × 8192): the X server makes the window's new pixmap
    // whatever its size, and this one costs it 270 MB, not gigabytes.
    XResizeWindow(display, window, 8200, 8200);
    XSync(display, False);
    const std::optional<ControlMessage> ended = receiveFirst(
        *client, [](const ControlMessage& m) { return m.kind() == ControlMessage::Kind::streamEnded; }, 60s);
    const long long took = millisSince(grown);
    std::printf("[ huge windows ] a stream whose window grew to 8200x8200 ended after %lld ms\n", took);
    ASSERT_TRUE(ended) << "the stream did not end";
    EXPECT_EQ(std::get<ControlMessage::StreamEnded>(ended->value).reason, StreamEnd::captureFailed);
    // The X server's own work on the resize (the window's new pixmap, its client's painting) comes
    // first, and on a loaded machine takes seconds of its own.
    EXPECT_LT(took, 4 * kPrompt.count());
}

TEST_F(OverviewEndToEnd, AMinimisedWindowGivesNoThumbnailUntilItIsRestored) {
    const std::optional<test::TestWindows> windows =
        open({"name=iconic|size=400x300|title=Iconic|iconic", "name=shown|size=400x300|title=Shown|at=100,100"},
             {"iconic", "shown"});
    ASSERT_TRUE(windows) << "the test windows did not come up";
    const std::uint32_t iconic = (*windows)["iconic"];
    const std::uint32_t shown = (*windows)["shown"];
    std::unique_ptr<PhoneClient> client = connect(phone);
    ASSERT_TRUE(askForList(*client, false));

    // Both are captured at once (two may be in flight); only the shown window has pixels.
    client->send(ControlMessage{ControlMessage::ThumbnailRequest{ThumbnailRequest{{iconic, shown}, 480}}});
    std::vector<std::uint32_t> seen = thumbnailsWithin(*client, 10s, shown);
    ASSERT_EQ(seen, std::vector<std::uint32_t>{shown});
    // Asked again, the minimised window is tried once its second has passed, and still gives none.
    client->send(ControlMessage{ControlMessage::ThumbnailRequest{ThumbnailRequest{{iconic}, 480}}});
    EXPECT_TRUE(thumbnailsWithin(*client, 2500ms).empty());

    // Restored, the same window gives its thumbnail: it was the minimised state that gave none.
    driver->activate(iconic);
    ASSERT_TRUE(test::eventually([&] { return reader.window(iconic) && reader.window(iconic)->isOnScreen; }));
    client->send(ControlMessage{ControlMessage::ThumbnailRequest{ThumbnailRequest{{iconic}, 480}}});
    seen = thumbnailsWithin(*client, 10s, iconic);
    EXPECT_EQ(seen, std::vector<std::uint32_t>{iconic});
}

TEST_F(OverviewEndToEnd, ActivationBringsWindowsForwardAndAnswersGoneForDestroyedOnes) {
    const std::optional<test::TestWindows> windows =
        open({"name=covered|size=600x400|title=Covered|at=150,150", "name=front|size=900x700|title=Front|at=100,100",
              "name=iconic|size=400x300|title=Iconic|iconic"},
             {"covered", "front", "iconic"});
    ASSERT_TRUE(windows) << "the test windows did not come up";
    std::optional<test::TestWindows> doomed = open({"name=doomed|size=300x200|title=Doomed"}, {"doomed"});
    ASSERT_TRUE(doomed);
    ASSERT_TRUE(bringToFront((*windows)["front"]));
    std::unique_ptr<PhoneClient> client = connect(phone);
    const std::optional<OverviewList> list = askForList(*client, false);
    ASSERT_TRUE(list);
    ASSERT_TRUE(find(*list, (*doomed)["doomed"]));

    const std::optional<WindowActivation> covered = activation(*client, (*windows)["covered"]);
    ASSERT_TRUE(covered);
    EXPECT_EQ(covered->outcome, ActivationOutcome::frontmost);

    const std::uint32_t iconic = (*windows)["iconic"];
    const std::optional<WindowActivation> restored = activation(*client, iconic);
    ASSERT_TRUE(restored);
    EXPECT_TRUE(restored->outcome == ActivationOutcome::frontmost || restored->outcome == ActivationOutcome::onScreen)
        << rawValue(restored->outcome);
    EXPECT_TRUE(test::eventually([&] { return reader.window(iconic) && reader.window(iconic)->isOnScreen; }));

    driver->close((*doomed)["doomed"]);
    ASSERT_TRUE(test::eventually([&] { return !reader.window((*doomed)["doomed"]); }));
    const std::optional<WindowActivation> gone = activation(*client, (*doomed)["doomed"]);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->outcome, ActivationOutcome::windowGone);

    // Three quick requests: the second is dropped, the third answered after the first.
    for (const char* name : {"front", "covered", "iconic"})
        client->send(ControlMessage{ControlMessage::ActivateWindow{(*windows)[name]}});
    std::vector<std::uint32_t> answered;
    const auto deadline = Clock::now() + 10s;
    while (answered.size() < 2) {
        std::optional<ControlMessage> message = client->receive(deadline);
        ASSERT_TRUE(message) << "only " << answered.size() << " answers";
        if (const auto* activated = std::get_if<ControlMessage::WindowActivated>(&message->value))
            answered.push_back(activated->activation.windowID);
    }
    EXPECT_EQ(answered, (std::vector<std::uint32_t>{(*windows)["front"], (*windows)["iconic"]}));
    EXPECT_FALSE(receiveFirst(
        *client, [](const ControlMessage& message) { return message.kind() == ControlMessage::Kind::windowActivated; },
        1500ms))
        << "the dropped request is never answered";
}

} // namespace
} // namespace skarvo::e2e
