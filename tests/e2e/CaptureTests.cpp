// CaptureTests.cpp
//
// The real capture pipeline end to end: the host engine over the test desktop (Xvfb with
// openbox) captures a window of the pattern client, encodes it with x264 or x265 and streams it
// to the command-line phone, which decodes every packet with libavcodec. Each decoded picture
// names its own picture number in its top strip, so the test rebuilds what the window showed
// and measures the luma PSNR of the whole picture against it.
#include "HostFixture.hpp"

#include "HostKit/Assembly/DesktopServices.hpp"
#include "HostKit/Fakes/Services/FakeDesktopServices.hpp"
#include "Support/PlatformTestSupport.hpp"
#include "HostKit/X11/TestWindows.hpp"
#include "HostKit/X11/WindowSystem.hpp"
#include "HostKit/Platform/HostLog.hpp"
#include "Tools/TestPattern.hpp"
#include "tools/skarvo-phone/VideoDecoder.hpp"

#include <X11/Xlib.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <sstream>

namespace skarvo::e2e {
namespace {

using namespace std::chrono_literals;

// What a decoded picture must reach against the window it shows. The pattern is smooth apart
// from the number strip; at the rates asked here both encoders reach well above 35 dB.
constexpr double kMatchingDecibels = 32.0;

struct Received {
    VideoPacket packet;
    std::optional<DecodedPicture> picture;
    std::optional<std::uint32_t> number; // read from the picture's strip
    double psnr = 0;                     // against the pattern of that number
};

class CaptureEndToEnd : public HostFixture, public ::testing::WithParamInterface<VideoCodec> {
protected:
    void SetUp() override {
        driver = test::DesktopDriver::open();
        SKARVO_REQUIRE_SERVICE(driver.has_value(), "an X display (DISPLAY) with an EWMH window manager");
        display = XOpenDisplay(nullptr);
        services = x11SessionServices();
        services.injectors = std::make_shared<FakeInputInjectorFactory>();
        HostFixture::SetUp();
        pair(phone);
    }
    void TearDown() override {
        HostFixture::TearDown();
        pattern.reset();
        if (display)
            XCloseDisplay(display);
    }

    // The pattern client with one window of `width` × `height` animating at `fps`; `noisy`:
    // every picture covered in noise, for any bitrate to be spent on it.
    bool openPattern(int width, int height, int fps, bool noisy = false) {
        std::vector<std::string> arguments{test::programBesideTests("skarvo-test-pattern"),
                                           std::to_string(width) + "x" + std::to_string(height), std::to_string(fps),
                                           "Pattern"};
        if (noisy)
            arguments.push_back("noise");
        pattern = test::ChildProcess::start(arguments);
        if (!pattern)
            return false;
        const std::optional<std::string> id = pattern->readLine(10s);
        const std::optional<std::string> ready = pattern->readLine(10s);
        if (!id || ready != "ready")
            return false;
        window = static_cast<std::uint32_t>(std::stoul(*id));
        // The pointer, drawn into the pictures, goes to a corner where no test puts the window.
        const Window root = DefaultRootWindow(display);
        XWarpPointer(display, None, root, 0, 0, 0, 0, DisplayWidth(display, DefaultScreen(display)) - 1,
                     DisplayHeight(display, DefaultScreen(display)) - 1);
        XSync(display, False);
        return test::eventually([&] { return reader.window(window).has_value(); });
    }
    void signalPattern(int signal) { ::kill(pattern->pid(), signal); }
    void moveResize(int x, int y, unsigned width, unsigned height) {
        XMoveResizeWindow(display, window, x, y, width, height);
        XSync(display, False);
    }

    StreamRequest request(std::int64_t fps = 30, std::int64_t kbps = 6000) const {
        return StreamRequest{window, fps, kbps, GetParam(), StreamScale::native};
    }

    // Receives for `duration`, decoding every video packet; stream descriptions are collected.
    std::vector<Received> receive(PhoneClient& client, std::chrono::milliseconds duration) {
        std::vector<Received> received;
        const auto deadline = Clock::now() + duration;
        while (Clock::now() < deadline) {
            std::optional<PhoneClient::Arrival> arrival = client.receiveAny(deadline);
            if (!arrival)
                break;
            if (const auto* message = std::get_if<ControlMessage>(&*arrival)) {
                if (const auto* started = std::get_if<ControlMessage::StreamStarted>(&message->value))
                    descriptions.push_back(started->info);
                if (const auto* ended = std::get_if<ControlMessage::StreamEnded>(&message->value))
                    ends.push_back(ended->reason);
                continue;
            }
            const Frame& frame = std::get<Frame>(*arrival);
            if (frame.kind != FrameKind::Video)
                continue;
            Received one;
            one.packet = VideoPacket::fromPayload(frame.payload);
            if (!decoder || decoder->codec() != one.packet.codec)
                decoder = std::make_unique<CodecDecoder>(one.packet.codec);
            one.picture = decoder->decoder.decode(one.packet);
            if (one.picture && measuresPictures) {
                const DecodedPicture& picture = *one.picture;
                one.number = test::TestPattern::readNumber([&](int x, int y) { return picture.lumaAt(x, y); });
                if (one.number)
                    one.psnr = VideoDecoder::lumaPSNR(picture, patternLuma(*one.number, picture.width, picture.height));
            }
            received.push_back(std::move(one));
        }
        return received;
    }

    // Receives until a second passes without a picture after some came (the window's refinement
    // over), or 10 s pass.
    std::vector<Received> receiveUntilStill(PhoneClient& client) {
        std::vector<Received> still;
        const auto until = Clock::now() + 10s;
        while (Clock::now() < until) {
            std::vector<Received> more = receive(client, 1000ms);
            if (more.empty() && !still.empty())
                break;
            std::move(more.begin(), more.end(), std::back_inserter(still));
        }
        return still;
    }

    // Receives until `enough` holds for what arrived, or `timeout` passes.
    std::vector<Received> receiveUntil(PhoneClient& client, std::chrono::milliseconds timeout,
                                       const std::function<bool(const std::vector<Received>&)>& enough) {
        std::vector<Received> received;
        const auto deadline = Clock::now() + timeout;
        while (!enough(received) && Clock::now() < deadline) {
            std::vector<Received> more = receive(client, 250ms);
            std::move(more.begin(), more.end(), std::back_inserter(received));
        }
        return received;
    }

    static std::vector<std::uint8_t> patternLuma(std::uint32_t number, int width, int height) {
        RgbImage image;
        image.width = width;
        image.height = height;
        image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const auto rgb = test::TestPattern::rgb(x, y, number);
                std::copy(rgb.begin(), rgb.end(),
                          image.pixels.begin() + (static_cast<std::ptrdiff_t>(y) * width + x) * 3);
            }
        return image.luma();
    }

    // The stream statistics the host reported after the first `skipped` of them.
    std::vector<HostStreamStats> statsSince(std::size_t skipped) {
        std::vector<HostStreamStats> found;
        std::size_t index = 0;
        for (const Recorded& recorded : events())
            if (const auto* stats = recorded.event.as<HostEvent::Stats>())
                if (index++ >= skipped)
                    found.push_back(stats->stats);
        return found;
    }

    std::string statsText(std::size_t skipped) {
        std::string text;
        for (const HostStreamStats& stats : statsSince(skipped))
            text += "\n  " + std::to_string(stats.framesPerSecond) + " fps " + std::to_string(stats.megabitsPerSecond) +
                    " Mbit/s dropped " + std::to_string(stats.droppedFrames) + " target " +
                    (stats.targetKbps ? std::to_string(*stats.targetKbps) : std::string("none"));
        return text;
    }

    // When the host said the streamed window left the screen, if that is its latest word.
    std::optional<Clock::time_point> offScreenSince() {
        std::optional<Clock::time_point> since;
        for (const Recorded& recorded : events())
            if (const auto* visibility = recorded.event.as<HostEvent::WindowVisibilityChanged>())
                since = visibility->isOnScreen ? std::nullopt : std::optional<Clock::time_point>(recorded.at);
        return since;
    }

    // The pictures that decoded and show a readable number.
    static std::vector<const Received*> matched(const std::vector<Received>& received) {
        std::vector<const Received*> found;
        for (const Received& one : received)
            if (one.number)
                found.push_back(&one);
        return found;
    }
    // How many pictures show the window's pattern. A window just shown again may be captured
    // before its client has painted all of it, so the first pictures are not held to the mark.
    static std::size_t showing(const std::vector<Received>& received) {
        const std::vector<const Received*> pictures = matched(received);
        return static_cast<std::size_t>(std::count_if(pictures.begin(), pictures.end(), [](const Received* one) {
            return one->psnr >= kMatchingDecibels;
        }));
    }
    static double lowestPSNR(const std::vector<const Received*>& pictures) {
        double lowest = 1000;
        for (const Received* one : pictures)
            lowest = std::min(lowest, one->psnr);
        return lowest;
    }

    struct CodecDecoder {
        explicit CodecDecoder(VideoCodec codec) : decoder(codec), codecValue(codec) {}
        VideoCodec codec() const { return codecValue; }
        VideoDecoder decoder;
        VideoCodec codecValue;
    };

    std::optional<test::DesktopDriver> driver;
    Display* display = nullptr;
    X11WindowSystem reader;
    std::optional<test::ChildProcess> pattern;
    std::uint32_t window = 0;
    std::unique_ptr<CodecDecoder> decoder;
    std::vector<StreamInfo> descriptions;
    std::vector<StreamEnd> ends; // the reasons of the streamEnded messages received
    // Reading the number and measuring the PSNR of every picture is slow; a test of the link's
    // pace turns it off, so that the phone reads as fast as a phone would.
    bool measuresPictures = true;
    TestPhone phone = makePhone("Capture phone");
};

TEST_P(CaptureEndToEnd, DecodedPicturesShowTheWindowAtItsExactSizeAlsoWhenCoveredOrOffScreen) {
    ASSERT_TRUE(openPattern(320, 240, 20));
    std::unique_ptr<PhoneClient> client = connect(phone);
    client->send(ControlMessage{ControlMessage::StartStream{request()}});
    std::vector<Received> received = receive(*client, 1500ms);
    ASSERT_FALSE(descriptions.empty()) << "no streamStarted";
    EXPECT_EQ(descriptions[0].pixelWidth, 320);
    EXPECT_EQ(descriptions[0].pixelHeight, 240);
    EXPECT_EQ(descriptions[0].codec, GetParam());
    ASSERT_GE(received.size(), 5u);
    const VideoPacket& first = received.front().packet;
    EXPECT_EQ(VideoDecoder::checkFirstPacket(first), std::nullopt);
    for (std::size_t index = 1; index < received.size(); ++index)
        EXPECT_EQ(received[index].packet.seq, received[index - 1].packet.seq + 1) << "seq leaves no gap";
    for (const Received& one : received) {
        ASSERT_TRUE(one.picture) << "packet " << one.packet.seq << " gave no picture";
        EXPECT_EQ(one.picture->width, 320);
        EXPECT_EQ(one.picture->height, 240);
    }
    std::vector<const Received*> pictures = matched(received);
    ASSERT_GE(pictures.size(), received.size() / 2) << "most pictures show a readable number";
    EXPECT_GE(lowestPSNR(pictures), kMatchingDecibels);
    std::set<std::uint32_t> numbers;
    for (const Received* one : pictures)
        numbers.insert(*one->number);
    EXPECT_GE(numbers.size(), 5u) << "the animation comes through";

    // Half covered by another window, then half off the screen: the picture still shows the
    // whole window.
    const unsigned long cover = driver->openOwnWindow("Cover", 400, 300);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    Window child = 0;
    int rootX = 0, rootY = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &rootX, &rootY, &child);
    XMoveWindow(display, cover, rootX + 160, rootY);
    XRaiseWindow(display, cover);
    XSync(display, False);
    receive(*client, 300ms);
    pictures = matched(received = receive(*client, 1000ms));
    ASSERT_GE(pictures.size(), 3u);
    EXPECT_GE(lowestPSNR(pictures), kMatchingDecibels) << "covered";
    driver->close(cover);

    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    XMoveWindow(display, window, screenWidth - 160, 100);
    XSync(display, False);
    receive(*client, 300ms);
    pictures = matched(received = receive(*client, 1000ms));
    ASSERT_GE(pictures.size(), 3u);
    EXPECT_GE(lowestPSNR(pictures), kMatchingDecibels) << "half off-screen";
    client->send(ControlMessage{ControlMessage::StopStream{}});
}

TEST_P(CaptureEndToEnd, AKeyframeRequestGivesAPictureADecoderCanStartFrom) {
    ASSERT_TRUE(openPattern(256, 192, 20));
    std::unique_ptr<PhoneClient> client = connect(phone);
    client->send(ControlMessage{ControlMessage::StartStream{request()}});
    std::vector<Received> received = receive(*client, 800ms);
    ASSERT_FALSE(received.empty());
    client->send(ControlMessage{ControlMessage::RequestKeyframe{}});
    received = receive(*client, 800ms);
    const auto keyframe = std::find_if(received.begin(), received.end(),
                                       [](const Received& one) { return one.packet.isKeyframe; });
    ASSERT_NE(keyframe, received.end()) << "no keyframe after the request";
    EXPECT_EQ(VideoDecoder::checkFirstPacket(keyframe->packet), std::nullopt);
    // A fresh decoder starts at that keyframe and decodes everything after it.
    VideoDecoder fresh(GetParam());
    for (auto one = keyframe; one != received.end(); ++one)
        EXPECT_TRUE(fresh.decode(one->packet)) << "packet " << one->packet.seq;
}

TEST_P(CaptureEndToEnd, AStillWindowIsRefinedAndAMinimisedOneEndsItsStream) {
    // A window too big for its first picture at this rate to be good: refinement has work to do.
    ASSERT_TRUE(openPattern(640, 480, 20));
    signalPattern(SIGUSR1); // the window holds its picture
    std::unique_ptr<PhoneClient> client = connect(phone);
    client->send(ControlMessage{ControlMessage::StartStream{request(30, 100)}});
    // Refinement ends on its own (good enough, no more gain, or 120 refreshes): the pictures stop.
    std::vector<Received> still = receiveUntilStill(*client);
    std::vector<const Received*> pictures = matched(still);
    ASSERT_GE(pictures.size(), 2u) << "the still picture was encoded again";
    EXPECT_LE(still.size(), 1u + 120u + 2u) << "at most 120 refreshes of one still picture";
    const std::uint32_t shown = *pictures.back()->number;
    const auto first = std::find_if(pictures.begin(), pictures.end(),
                                    [&](const Received* one) { return one->number == shown; });
    EXPECT_GE(pictures.back()->psnr, (*first)->psnr + 3.0)
        << "refined from " << (*first)->psnr << " dB to " << pictures.back()->psnr << " dB";
    for (const Received& one : still)
        EXPECT_TRUE(one.picture) << "packet " << one.packet.seq << " gave no picture";

    // Animated, then minimised: nothing is left to stream, so the stream ends and no picture
    // follows. Streamed again, the window is restored and its pictures come.
    signalPattern(SIGUSR2);
    ASSERT_FALSE(receive(*client, 500ms).empty()) << "the animation streams";
    driver->minimise(window);
    measuresPictures = false; // the phone reads fast now, to catch up with the pictures made before
    receiveUntil(*client, 10s, [&](const std::vector<Received>&) { return !ends.empty(); });
    ASSERT_EQ(ends, std::vector<StreamEnd>{StreamEnd::windowMinimized}) << "the stream went on with nothing to show";
    EXPECT_TRUE(receive(*client, 1000ms).empty()) << "no picture after the stream ended";
    EXPECT_TRUE(pings(*client, 9)) << "the host goes on answering";

    measuresPictures = true;
    descriptions.clear();
    client->send(ControlMessage{ControlMessage::StartStream{request()}});
    const std::vector<Received> shownAgain =
        receiveUntil(*client, 10s, [](const std::vector<Received>& received) { return showing(received) >= 3; });
    ASSERT_FALSE(descriptions.empty()) << "no streamStarted";
    EXPECT_GE(showing(shownAgain), 3u) << "pictures of the minimised window once it is streamed again";
    EXPECT_TRUE(reader.window(window) && reader.window(window)->isOnScreen) << "restored";
    client->send(ControlMessage{ControlMessage::StopStream{}});
}

TEST_P(CaptureEndToEnd, AResizeLetterboxesUntilTheNewSizeTakesOverAndAnUndoneOneRebuildsNothing) {
    ASSERT_TRUE(openPattern(320, 240, 20));
    std::unique_ptr<PhoneClient> client = connect(phone);
    client->send(ControlMessage{ControlMessage::StartStream{request()}});
    receive(*client, 600ms);
    ASSERT_EQ(descriptions.size(), 1u);

    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    XResizeWindow(display, window, 400, 240);
    XSync(display, False);
    XResizeWindow(display, window, 320, 240);
    XSync(display, False);
    receive(*client, 700ms);
    EXPECT_EQ(descriptions.size(), 1u) << "a size undone within 0.3 s rebuilds nothing";

    const auto changed = Clock::now();
    XResizeWindow(display, window, 480, 240);
    XSync(display, False);
    std::vector<Received> between = receive(*client, 150ms);
    // Until the first picture of the new size, however long a busy machine takes to make it.
    std::vector<Received> after = receiveUntil(*client, 10s, [](const std::vector<Received>& received) {
        return std::any_of(received.begin(), received.end(),
                           [](const Received& one) { return one.picture && one.picture->width == 480; });
    });
    ASSERT_EQ(descriptions.size(), 2u);
    EXPECT_EQ(descriptions[1].pixelWidth, 480);
    EXPECT_EQ(descriptions[1].pixelHeight, 240);
    for (const Received& one : between) {
        if (one.picture) {
            EXPECT_EQ(one.picture->width, 320) << "the old size, letterboxed, until the debounce";
        }
    }
    const auto newSize = std::find_if(after.begin(), after.end(), [](const Received& one) {
        return one.picture && one.picture->width == 480;
    });
    ASSERT_NE(newSize, after.end());
    EXPECT_TRUE(newSize->packet.isKeyframe);
    EXPECT_GE(Clock::now() - changed, 300ms);
}

// Set in the child that runs a test again in an IPC namespace of its own.
constexpr const char* kOwnIpcNamespace = "SKARVO_TEST_OWN_IPC_NAMESPACE";

// A display server that cannot attach this process's shared memory (another IPC namespace, as
// in a container or over a forwarded display): the pixels come through the connection instead,
// and the stream shows the window as ever. The host runs in a child of the test in an IPC
// namespace of its own (unshare), the display stays outside.
TEST_P(CaptureEndToEnd, AServerThatCannotAttachOurSharedMemoryStillShowsTheWindow) {
    if (!std::getenv(kOwnIpcNamespace)) {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
        std::vector<char> self(4096);
        const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
        ASSERT_GT(length, 0);
        std::vector<std::string> arguments{"unshare", "--ipc", "--", std::string(self.data(), static_cast<std::size_t>(length)),
                                           filter};
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::setenv(kOwnIpcNamespace, "1", 1);
        pid_t child = 0;
        const int spawned = ::posix_spawnp(&child, "unshare", nullptr, nullptr, argv.data(), environ);
        ::unsetenv(kOwnIpcNamespace);
        ASSERT_EQ(spawned, 0) << "unshare could not be started";
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the test in its own IPC namespace failed (its output is above)";
        return;
    }
    ASSERT_TRUE(openPattern(320, 240, 20));
    std::unique_ptr<PhoneClient> client = connect(phone);
    client->send(ControlMessage{ControlMessage::StartStream{request()}});
    std::vector<Received> received = receive(*client, 1500ms);
    ASSERT_GE(received.size(), 5u) << "pictures come without shared memory";
    for (const Received& one : received)
        ASSERT_TRUE(one.picture) << "packet " << one.packet.seq << " gave no picture";
    const std::vector<const Received*> pictures = matched(received);
    ASSERT_GE(pictures.size(), received.size() / 2) << "most pictures show a readable number";
    EXPECT_GE(lowestPSNR(pictures), kMatchingDecibels);
    client->send(ControlMessage{ControlMessage::StopStream{}});
}

// A still window, its refinement over: the pointer moving across it makes new pictures (the
// pointer is drawn into them), as damage to the window would.
TEST_P(CaptureEndToEnd, ThePointerMovingOverAStillWindowMakesNewPictures) {
    measuresPictures = false;
    ASSERT_TRUE(openPattern(320, 240, 20));
    signalPattern(SIGUSR1); // the window holds its picture
    std::unique_ptr<PhoneClient> client = connect(phone);
    client->send(ControlMessage{ControlMessage::StartStream{request(30, 2000)}});
    // Refinement ends on its own: the pictures stop.
    std::vector<Received> still = receiveUntilStill(*client);
    ASSERT_FALSE(still.empty());
    ASSERT_TRUE(receive(*client, 500ms).empty()) << "the still window's pictures stopped";

    const std::uint64_t lastStill = still.back().packet.captureNanos;
    for (int step = 0; step < 20; ++step) {
        XWarpPointer(display, None, window, 0, 0, 0, 0, 20 + step * 12, 40 + step * 8);
        XSync(display, False);
        std::this_thread::sleep_for(50ms);
    }
    const std::vector<Received> moved = receive(*client, 1000ms);
    EXPECT_GE(std::count_if(moved.begin(), moved.end(),
                            [&](const Received& one) { return one.packet.captureNanos > lastStill; }),
              5)
        << "pictures while the pointer moved over the window";
    // Back in the corner, off the window: one more picture without it, then none.
    const Window root = DefaultRootWindow(display);
    XWarpPointer(display, None, root, 0, 0, 0, 0, DisplayWidth(display, DefaultScreen(display)) - 1,
                 DisplayHeight(display, DefaultScreen(display)) - 1);
    XSync(display, False);
    receive(*client, 1500ms); // the pointer's leaving, and its refinement
    EXPECT_TRUE(receive(*client, 500ms).empty()) << "a pointer off the window makes no pictures";
    client->send(ControlMessage{ControlMessage::StopStream{}});
}

// A window that changes ten times a second, streamed at up to 60 with a 2 Mbit/s target: the
// encoder spends about the target (it used to spread it over 60 pictures a second and spend a
// sixth). Whatever the encoders' libraries would say goes nowhere: only the host's own log
// lines reach standard error.
TEST_P(CaptureEndToEnd, AWindowChangingTenTimesASecondGetsTheTargetBitrateAndOnlyOurLinesReachStandardError) {
    constexpr std::int64_t kTargetKbps = 2000;
    measuresPictures = false;
    ASSERT_TRUE(openPattern(960, 540, 10, true));
    std::unique_ptr<PhoneClient> client = connect(phone);
    testing::internal::CaptureStderr();
    client->send(ControlMessage{ControlMessage::StartStream{request(60, kTargetKbps)}});
    const std::vector<Received> received = receive(*client, 12000ms);
    client->send(ControlMessage{ControlMessage::StopStream{}});
    receive(*client, 500ms);
    const std::string standardError = testing::internal::GetCapturedStderr();
    ASSERT_GE(received.size(), 30u);
    // From 5 s on: the encoder has settled (HEVC takes the window's own rate after 3 s). Six
    // seconds, because the encoders keep a one-second buffer: over four, a full or an empty buffer
    // alone moves the rate by a quarter.
    const std::uint64_t from = received.front().packet.encodedNanos + 5'000'000'000;
    const std::uint64_t until = from + 6'000'000'000;
    std::uint64_t bytes = 0;
    for (const Received& one : received)
        if (one.packet.encodedNanos >= from && one.packet.encodedNanos < until)
            bytes += one.packet.payload.size();
    const double kbps = static_cast<double>(bytes) * 8.0 / 1000.0 / 6.0;
    const auto keyframes = std::count_if(received.begin(), received.end(),
                                         [](const Received& one) { return one.packet.isKeyframe; });
    // Printed for the figures kept beside the target (the assertion below only bounds them).
    std::printf("measured %.0f kbit/s for a %lld kbit/s target; %zu pictures, %td keyframes\n", kbps,
                static_cast<long long>(kTargetKbps), received.size(), keyframes);
    // x264 lands within a fifth of the target. x265's rate control keeps its peak at the target
    // and spends what a window this plain needs, moving from second to second with what it
    // shows (1.1 to 2.7 Mbit/s in one second, 1.55 to 2.26 over the six), and its encoder is only
    // replaced once it spends a quarter too little. A bitrate that was not applied is off by far
    // more: the default, or the target spread over the requested 60 pictures instead of 10.
    const double tolerance = GetParam() == VideoCodec::h264 ? 0.2 : 0.3;
    EXPECT_NEAR(kbps, static_cast<double>(kTargetKbps), tolerance * kTargetKbps);

    std::istringstream lines(standardError);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.rfind("skarvo[", 0), 0u) << "not a line of ours: " << line;
}

// The phone stops reading while the window animates at a high rate: once the connection's
// buffers are full, the host drops pictures at its send gate instead of queueing them (a queue
// would grow until the connection's hard cap ends the session). When the phone reads again it
// gets what the buffers held, then a gap, then a keyframe it can start from.
// The send gate does not depend on the codec; H.264, the faster encoder, fills the link sooner.
class CaptureLinkEndToEnd : public CaptureEndToEnd {};

TEST_P(CaptureLinkEndToEnd, APhoneThatStopsReadingLosesPicturesAtTheHostInsteadOfAQueue) {
    measuresPictures = false;
    ASSERT_TRUE(openPattern(1280, 720, 60));
    std::unique_ptr<PhoneClient> client = connect(phone);
    client->send(ControlMessage{ControlMessage::StartStream{request(60, 30000)}});
    ASSERT_FALSE(receiveUntil(*client, 10s, [](const std::vector<Received>& received) { return !received.empty(); })
                     .empty());

    const std::size_t statsBefore = countOf(HostEvent::Kind::stats);
    bool dropped = false;
    // Filling the system's buffers takes a while at the pace of a slow (debug, loaded) build.
    for (std::uint32_t ping = 100; !dropped && ping < 116; ++ping) {
        // Only written, never read: the host hears the phone, so liveness does not end the session.
        client->send(ControlMessage{ControlMessage::Ping{ping, 1}});
        const std::size_t seen = countOf(HostEvent::Kind::stats);
        waitForCount(HostEvent::Kind::stats, seen + 1, 2500ms);
        for (const HostStreamStats& stats : statsSince(statsBefore))
            dropped = dropped || stats.droppedFrames > 0;
    }
    ASSERT_TRUE(dropped) << "no picture was dropped while the phone did not read" << statsText(statsBefore);

    // First what the connection's buffers held, then the gap: read until a few pictures after it.
    const auto seqGap = [](const std::vector<Received>& received) {
        return std::adjacent_find(received.begin(), received.end(), [](const Received& one, const Received& next) {
            return next.packet.seq != one.packet.seq + 1;
        });
    };
    std::vector<Received> after = receiveUntil(*client, 30s, [&](const std::vector<Received>& received) {
        return std::distance(seqGap(received), received.end()) > 5;
    });
    const auto gap = std::adjacent_find(after.begin(), after.end(), [](const Received& one, const Received& next) {
        return next.packet.seq != one.packet.seq + 1;
    });
    ASSERT_NE(gap, after.end()) << "the dropped pictures leave a gap in seq";
    EXPECT_TRUE(std::next(gap)->packet.isKeyframe) << "sending starts again at a keyframe";
    for (const Received& one : after)
        EXPECT_TRUE(one.picture) << "packet " << one.packet.seq << " gave no picture";
    EXPECT_TRUE(pings(*client, 7)) << "the session lives on";
}

// A window on another desktop paints nothing where the user looks: a stream of it shows its
// desktop first, and the pictures show the window. When the stream ends, the desktop shown and
// a window that was minimised go back, unless the user changed them meanwhile. The codec does
// not matter here.
class CaptureElsewhereEndToEnd : public CaptureEndToEnd {
protected:
    void SetUp() override {
        CaptureEndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Three desktops at least: the one shown, the window's and one the user goes to.
        desktopsBefore = driver->desktopCount();
        if (desktopsBefore.value_or(0) < 3) {
            driver->setDesktopCount(4);
            ASSERT_TRUE(test::eventually([&] { return driver->desktopCount() == 4u; })) << "the manager keeps 4 desktops";
        }
    }
    void TearDown() override {
        if (driver && driver->currentDesktop() != 0u) {
            driver->showDesktop(0);
            test::eventually([&] { return driver->currentDesktop() == 0u; });
        }
        if (driver && desktopsBefore && driver->desktopCount() != desktopsBefore)
            driver->setDesktopCount(static_cast<long>(*desktopsBefore));
        CaptureEndToEnd::TearDown();
    }

    // The pattern's window on desktop 1 while 0 is shown, minimised when `minimised`.
    void openElsewhere(bool minimised) {
        ASSERT_TRUE(openPattern(320, 240, 20));
        // Minimised where it is shown, then moved: a manager may not iconify a window it does
        // not show.
        if (minimised) {
            driver->minimise(window);
            ASSERT_TRUE(test::eventually([&] { return reader.window(window) && reader.window(window)->isMinimized; }))
                << "the window was not minimised";
        }
        driver->moveToDesktop(window, 1);
        ASSERT_TRUE(test::eventually([&] {
            const std::optional<SystemWindow> described = reader.window(window);
            return described && !described->isOnScreen && described->isMinimized == minimised;
        })) << "the window did not leave the desktop shown";
    }
    // Streams the window until its pictures show, then checks it is shown.
    void streamShown(PhoneClient& client) {
        client.send(ControlMessage{ControlMessage::StartStream{request()}});
        const std::vector<Received> received =
            receiveUntil(client, 10s, [](const std::vector<Received>& sofar) { return showing(sofar) >= 5; });
        ASSERT_FALSE(descriptions.empty()) << "no streamStarted";
        EXPECT_GE(showing(received), 5u) << "pictures of the window on the other desktop";
        EXPECT_EQ(driver->currentDesktop(), 1u) << "the window's desktop is shown";
        EXPECT_TRUE(reader.window(window) && reader.window(window)->isOnScreen);
        EXPECT_TRUE(ends.empty());
    }
    bool minimisedAgain() {
        const std::optional<SystemWindow> described = reader.window(window);
        return described && described->isMinimized;
    }

    std::optional<unsigned long> desktopsBefore;
};

TEST_P(CaptureElsewhereEndToEnd, AWindowOnAnotherDesktopIsShownAndStreamedAndTheDesktopGoesBack) {
    openElsewhere(false);
    std::unique_ptr<PhoneClient> client = connect(phone);
    streamShown(*client);
    client->send(ControlMessage{ControlMessage::StopStream{}});
    EXPECT_TRUE(test::eventually([&] { return driver->currentDesktop() == 0u; }))
        << "desktop " << driver->currentDesktop().value_or(99) << " is still shown";
    EXPECT_FALSE(minimisedAgain()) << "a window that was not minimised stays as it is";
}

TEST_P(CaptureElsewhereEndToEnd, AMinimisedWindowIsRestoredForTheStreamAndMinimisedAgain) {
    openElsewhere(true);
    std::unique_ptr<PhoneClient> client = connect(phone);
    streamShown(*client);
    client->send(ControlMessage{ControlMessage::StopStream{}});
    EXPECT_TRUE(test::eventually([&] { return minimisedAgain(); })) << "the window stays restored";
    EXPECT_TRUE(test::eventually([&] { return driver->currentDesktop() == 0u; }));
}

// The user goes to another desktop while the phone streams: they are left there, and the window,
// on a desktop nobody shows now, is minimised again all the same. The host asks for the desktop
// before it minimises the window, and the manager answers in that order, so once the window is
// minimised again a desktop request would have been carried out.
TEST_P(CaptureElsewhereEndToEnd, AUserWhoWentToAnotherDesktopMeanwhileIsLeftThere) {
    openElsewhere(true);
    std::unique_ptr<PhoneClient> client = connect(phone);
    streamShown(*client);
    driver->showDesktop(2);
    ASSERT_TRUE(test::eventually([&] { return driver->currentDesktop() == 2u; }));
    client->send(ControlMessage{ControlMessage::StopStream{}});
    ASSERT_TRUE(test::eventually([&] { return minimisedAgain(); })) << "the window stays restored";
    EXPECT_EQ(driver->currentDesktop(), 2u) << "the desktop the user went to";
}

// With bitrate adaptation on, the real encoder follows the controller's target.
class CaptureBitrateEndToEnd : public CaptureEndToEnd {
protected:
    void SetUp() override {
        configuration.adaptsBitrate = true;
        CaptureEndToEnd::SetUp();
    }

    static std::size_t medianPayload(const std::vector<Received>& received, std::uint64_t encodedFrom,
                                     std::uint64_t encodedUntil) {
        std::vector<std::size_t> sizes;
        for (const Received& one : received)
            if (!one.packet.isKeyframe && one.packet.encodedNanos >= encodedFrom && one.packet.encodedNanos < encodedUntil)
                sizes.push_back(one.packet.payload.size());
        if (sizes.empty())
            return 0;
        std::nth_element(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2), sizes.end());
        return sizes[sizes.size() / 2];
    }
};

// A phone that stops reading lets the connection's unsent bytes grow; the controller lowers its
// target for queueing, the pipeline hands it to the encoder, and the pictures made after that
// are smaller than before, and still decode.
TEST_P(CaptureBitrateEndToEnd, AStalledPhoneLowersTheTargetAndThePicturesShrink) {
    constexpr std::int64_t kCeilingKbps = 2000; // more than the moving pattern can fill at this size
    measuresPictures = false;
    ASSERT_TRUE(openPattern(640, 480, 30));
    std::unique_ptr<PhoneClient> client = connect(phone);
    client->send(ControlMessage{ControlMessage::StartStream{request(30, kCeilingKbps)}});
    const std::vector<Received> before = receive(*client, 2000ms);
    ASSERT_GE(before.size(), 5u);

    const bool logsTargets = HostLog::isEnabled(LogLevel::info);
    if (logsTargets)
        testing::internal::CaptureStderr();
    const std::size_t statsBefore = countOf(HostEvent::Kind::stats);
    std::optional<std::int64_t> lowered;
    for (std::uint32_t ping = 200; !lowered && ping < 206; ++ping) {
        client->send(ControlMessage{ControlMessage::Ping{ping, 1}});
        const std::size_t seen = countOf(HostEvent::Kind::stats);
        waitForCount(HostEvent::Kind::stats, seen + 1, 2500ms);
        for (const HostStreamStats& stats : statsSince(statsBefore))
            if (stats.targetKbps && *stats.targetKbps < kCeilingKbps)
                lowered = stats.targetKbps;
    }
    const std::string log = logsTargets ? testing::internal::GetCapturedStderr() : std::string();
    ASSERT_TRUE(lowered) << "the target stayed at the ceiling while the phone did not read" << statsText(statsBefore);
    const auto loweredBy = static_cast<std::uint64_t>(Clock::now().time_since_epoch().count());
    if (logsTargets) {
        EXPECT_NE(log.find("kbps queueing"), std::string::npos) << "lowered for queueing:\n" << log;
    }

    // What the connection's buffers held comes first; then pictures made at the lowered target,
    // counted from a second on, once the encoder's rate control has followed it.
    const std::uint64_t settledBy = loweredBy + 1'000'000'000;
    const std::vector<Received> after = receiveUntil(*client, 20s, [&](const std::vector<Received>& received) {
        return std::count_if(received.begin(), received.end(), [&](const Received& one) {
                   return !one.packet.isKeyframe && one.packet.encodedNanos >= settledBy;
               }) >= 10;
    });
    for (const Received& one : after)
        EXPECT_TRUE(one.picture) << "packet " << one.packet.seq << " gave no picture";
    const std::size_t sizeBefore = medianPayload(before, 0, UINT64_MAX);
    const std::size_t sizeAfter = medianPayload(after, settledBy, UINT64_MAX);
    const auto keyframes = [](const std::vector<Received>& received) {
        return std::count_if(received.begin(), received.end(), [](const Received& one) { return one.packet.isKeyframe; });
    };
    std::printf("pictures of %zu bytes before (%zu, %td keyframes), %zu after the target went to %lld kbit/s (%zu, %td "
                "keyframes)\n",
                sizeBefore, before.size(), keyframes(before), sizeAfter, static_cast<long long>(*lowered), after.size(),
                keyframes(after));
    ASSERT_GT(sizeAfter, 0u) << "no picture made after the target was lowered";
    EXPECT_LT(static_cast<double>(sizeAfter), 0.8 * static_cast<double>(sizeBefore))
        << "pictures of " << sizeBefore << " bytes before, " << sizeAfter << " at " << *lowered << " kbit/s";
}

INSTANTIATE_TEST_SUITE_P(H264, CaptureLinkEndToEnd, ::testing::Values(VideoCodec::h264),
                         [](const ::testing::TestParamInfo<VideoCodec>&) { return std::string("h264"); });
INSTANTIATE_TEST_SUITE_P(H264, CaptureElsewhereEndToEnd, ::testing::Values(VideoCodec::h264),
                         [](const ::testing::TestParamInfo<VideoCodec>&) { return std::string("h264"); });
INSTANTIATE_TEST_SUITE_P(H264, CaptureBitrateEndToEnd, ::testing::Values(VideoCodec::h264),
                         [](const ::testing::TestParamInfo<VideoCodec>&) { return std::string("h264"); });
INSTANTIATE_TEST_SUITE_P(Hevc, CaptureBitrateEndToEnd, ::testing::Values(VideoCodec::hevc),
                         [](const ::testing::TestParamInfo<VideoCodec>&) { return std::string("hevc"); });

INSTANTIATE_TEST_SUITE_P(BothCodecs, CaptureEndToEnd, ::testing::Values(VideoCodec::h264, VideoCodec::hevc),
                         [](const ::testing::TestParamInfo<VideoCodec>& codec) {
                             return codec.param == VideoCodec::h264 ? std::string("h264") : std::string("hevc");
                         });

} // namespace
} // namespace skarvo::e2e
