// tap_to_picture.cpp
//
// bench_tap_to_picture: what a user feels, from a tap on the phone to the first video packet
// whose decoded picture shows what the tap changed, on the desktop (DISPLAY). The real host
// engine (the desktop's windows, capture, x264 and XTest input) and the command-line phone run
// in this process, over loopback TLS. A window of this program's own, mid-grey, paints a square
// around every point pressed, in a grey of its own for each press; the phone decodes every
// packet and looks for that grey beside the point (the pointer, drawn into the pictures, covers
// the point itself). Taps come at random moments after the stream has gone quiet, at random
// points of the window.
//
// Floor, in the same run and taking turns with the taps: an XTest press on the same window from
// this program's own connection until the window has the press, then, once the host has sent
// that change, one shared-memory read of the window's pixmap, one BGRA → NV12 conversion into a
// buffer kept, and x264 alone (the host's encoder class, its own instance at the stream's size,
// rate and bitrate) on that picture after the picture before it. The ratios divide the taps'
// p50 and p95 by the floor's.
//
// Also shown: the input side A/B, tap sent → the window's ButtonPress against the floor's XTest
// press → ButtonPress taken in turn with it, the tap's in two hops (→ the session's strand hands
// the press to its injector, stamped by a wrapper around the host's injectors; → the window has
// it), and the floor's press after a pointer query too (the round trip a poster asking first
// would make); the press → the packet, split by the packet's own stamps (pixels read, encoded)
// and its arrival; where the slow taps (over 1.5 times the p50) lose their time, part by part
// against every tap's, and whether a later packet than the first after the tap showed them; and
// the slowest taps part by part, with their packets' size and kind.
// The stream counts as started once the host answered that it started it and its first picture
// came (a freshly mapped window may take a while); a start that failed prints what the host
// answered.
//
//   bench_tap_to_picture [taps] [fps...]   (default 60 taps per size at 30 and 60 pictures/s;
//                                           run it on two cores: taskset -c 0,1 ...)
#include "HostKit/Assembly/DesktopServices.hpp"
#include "HostKit/Assembly/HostEngine.hpp"
#include "bench/desktop/LoopbackHost.hpp"
#include "HostKit/Assembly/UnavailableServices.hpp"
#include "HostKit/Encoders/X264VideoEncoder.hpp"
#include "HostKit/Platform/InputInjector.hpp"
#include "HostKit/Video/PictureConversion.hpp"
#include "StreamCore/Json/JsonCoding.hpp"
#include "SecureLink/Stores/InMemorySecretStore.hpp"
#include "tools/skarvo-phone/PhoneClient.hpp"
#include "tools/skarvo-phone/VideoDecoder.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xcomposite.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace skarvo;
using Clock = std::chrono::steady_clock;

constexpr int kSquare = 96;       // the side of the square a press paints
constexpr int kLook = 36;         // where the phone looks: this far up and left of the point
constexpr int kBackground = 128;  // the window's grey
// Each press paints the next of these greys; none is close to the background or its neighbours.
constexpr int kGreys[] = {20, 230, 60, 190, 90, 250, 40, 170};

double millis(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// The luma a grey shows as in the stream (BT.709 limited range: the same for every matrix).
int lumaOf(int grey) { return 16 + (grey * 219 + 127) / 255; }

// The window that paints where it is pressed: this program run again with --window, a process
// of its own (the host never streams its own windows). It says its window on its output, then
// every press it had once it has painted it; it ends when its input closes.
int runWindow(int wantedWidth, int wantedHeight) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const auto grey = [](int level) {
        return static_cast<unsigned long>(level) << 16 | static_cast<unsigned long>(level) << 8 |
               static_cast<unsigned long>(level);
    };
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(wantedWidth),
                                              static_cast<unsigned>(wantedHeight), 0, 0, grey(kBackground));
    XStoreName(display, window, "bench_tap_to_picture");
    XClassHint hint{const_cast<char*>("bench_tap_to_picture"), const_cast<char*>("BenchTap")};
    XSetClassHint(display, window, &hint);
    XSelectInput(display, window, ExposureMask | StructureNotifyMask | ButtonPressMask);
    XMapRaised(display, window);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == Expose)
            break;
    }
    GC gc = XCreateGC(display, window, 0, nullptr);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &rootX, &rootY, &child);
    XSync(display, False);
    std::printf("window %lu %d %d %d %d\n", window, attributes.width, attributes.height, rootX, rootY);
    std::fflush(stdout);
    unsigned presses = 0;
    for (;;) {
        if (XPending(display) == 0) {
            pollfd wait[2] = {{ConnectionNumber(display), POLLIN, 0}, {0, POLLIN, 0}};
            ::poll(wait, 2, -1);
            if (wait[1].revents)
                break; // the bench closed our input
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != ButtonPress || event.xbutton.window != window)
            continue;
        const auto at = Clock::now();
        const int level = kGreys[presses++ % std::size(kGreys)];
        XSetForeground(display, gc, grey(level));
        XFillRectangle(display, window, gc, event.xbutton.x - kSquare / 2, event.xbutton.y - kSquare / 2, kSquare, kSquare);
        XSync(display, False);
        std::printf("press %lld %d %d %d\n", static_cast<long long>(at.time_since_epoch().count()), event.xbutton.x,
                    event.xbutton.y, level);
        std::fflush(stdout);
    }
    XFreeGC(display, gc);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return 0;
}

// When the session handed the last press to its injector: the host's injectors, each wrapped
// so that a press is stamped as the session's strand applies it, then passed on as it came.
struct SessionStamps {
    std::atomic<Clock::rep> pressApplied{0};
};

class StampedInjector final : public InputInjector {
public:
    StampedInjector(std::shared_ptr<InputInjector> inner, std::shared_ptr<SessionStamps> stamps)
        : inner_(std::move(inner)), stamps_(std::move(stamps)) {}
    void apply(const InputEvent& event) override {
        if (event.kind() == InputEvent::Kind::mouseDown)
            stamps_->pressApplied = Clock::now().time_since_epoch().count();
        inner_->apply(event);
    }
    void deliver(const KeyCombo& combo, RouteAnswer answer) override { inner_->deliver(combo, std::move(answer)); }
    void unavailableShortcuts(const std::vector<KeyCombo>& combos, UnavailableAnswer answer) override {
        inner_->unavailableShortcuts(combos, std::move(answer));
    }
    void currentKeyboardLayoutID(LayoutAnswer answer) override { inner_->currentKeyboardLayoutID(std::move(answer)); }
    void refreshFrame(bool force) override { inner_->refreshFrame(force); }
    void retarget(std::uint32_t windowID) override { inner_->retarget(windowID); }

private:
    std::shared_ptr<InputInjector> inner_;
    std::shared_ptr<SessionStamps> stamps_;
};

class StampedInjectors final : public InputInjectorFactory {
public:
    StampedInjectors(std::shared_ptr<InputInjectorFactory> inner, std::shared_ptr<SessionStamps> stamps)
        : inner_(std::move(inner)), stamps_(std::move(stamps)) {}
    std::shared_ptr<InputInjector> make(std::uint32_t windowID, std::int32_t pid, const PlaneRect& frame,
                                        CaptureGeometryProvider geometry) override {
        return std::make_shared<StampedInjector>(inner_->make(windowID, pid, frame, std::move(geometry)), stamps_);
    }

private:
    std::shared_ptr<InputInjectorFactory> inner_;
    std::shared_ptr<SessionStamps> stamps_;
};

// The bench's side of that window.
class TapWindow {
public:
    struct Press {
        Clock::time_point at; // when the window had the event
        int x = 0, y = 0;
        int grey = 0;
    };

    bool open(int width, int height) {
        int input[2], output[2];
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        std::string flag = "--window", w = std::to_string(width), h = std::to_string(height);
        char* arguments[] = {self.data(), flag.data(), w.data(), h.data(), nullptr};
        const int spawned = posix_spawn(&child_, self.c_str(), &actions, nullptr, arguments, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        input_ = input[1];
        output_ = fdopen(output[0], "r");
        if (spawned != 0 || !output_)
            return false;
        unsigned long id = 0;
        if (std::fscanf(output_, " window %lu %d %d %d %d", &id, &width_, &height_, &rootX_, &rootY_) != 5)
            return false;
        window_ = static_cast<Window>(id);
        reader_ = std::thread([this] {
            long long at = 0;
            Press press;
            while (std::fscanf(output_, " press %lld %d %d %d", &at, &press.x, &press.y, &press.grey) == 4) {
                press.at = Clock::time_point(Clock::duration(at));
                {
                    const std::lock_guard<std::mutex> guard(lock_);
                    presses_.push_back(press);
                }
                changed_.notify_all();
            }
        });
        return true;
    }
    ~TapWindow() {
        if (input_ >= 0)
            ::close(input_); // the window goes
        if (reader_.joinable())
            reader_.join();
        if (output_)
            std::fclose(output_);
        if (child_ > 0) {
            int status = 0;
            ::waitpid(child_, &status, 0);
        }
    }

    // The next press the window had, once it has painted it; none after `wait`.
    std::optional<Press> nextPress(std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> guard(lock_);
        if (!changed_.wait_for(guard, wait, [&] { return !presses_.empty(); }))
            return std::nullopt;
        Press press = presses_.front();
        presses_.pop_front();
        ++taken_;
        return press;
    }
    // The grey the next press paints (every press so far taken).
    int nextGrey() const { return kGreys[taken_ % std::size(kGreys)]; }

    Window window() const { return window_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int rootX() const { return rootX_; }
    int rootY() const { return rootY_; }

private:
    pid_t child_ = 0;
    int input_ = -1;
    FILE* output_ = nullptr;
    std::thread reader_;
    Window window_ = 0;
    int width_ = 0, height_ = 0, rootX_ = 0, rootY_ = 0;
    unsigned taken_ = 0;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Press> presses_;
};

// The floor's parts: XTest on a connection of its own, the pixmap read through shared memory
// into an image kept, the conversion into a buffer kept, and an encoder of its own.
class Floor {
public:
    Floor(const TapWindow& target, std::int64_t fps, std::int64_t kbps)
        : size_{target.width() & ~1, target.height() & ~1}, encoder_(size_, fps, fps, kbps, false),
          converted_(std::make_shared<std::vector<std::uint8_t>>(VideoPicture::byteCount(size_))),
          interval_(1'000'000'000 / fps) {
        display_ = XOpenDisplay(nullptr);
        window_ = target.window();
        XCompositeRedirectWindow(display_, window_, CompositeRedirectAutomatic);
        pixmap_ = XCompositeNameWindowPixmap(display_, window_);
        const int screen = DefaultScreen(display_);
        image_ = XShmCreateImage(display_, DefaultVisual(display_, screen),
                                 static_cast<unsigned>(DefaultDepth(display_, screen)), ZPixmap, nullptr, &shm_,
                                 static_cast<unsigned>(target.width()), static_cast<unsigned>(target.height()));
        shm_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line * image_->height), IPC_CREAT | 0600);
        shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
        shm_.readOnly = False;
        XShmAttach(display_, &shm_);
        XSync(display_, False);
        shmctl(shm_.shmid, IPC_RMID, nullptr);
    }
    Floor(const Floor&) = delete;
    Floor& operator=(const Floor&) = delete;
    ~Floor() {
        XShmDetach(display_, &shm_);
        XSync(display_, False);
        image_->data = nullptr;
        XDestroyImage(image_);
        shmdt(shm_.shmaddr);
        XFreePixmap(display_, pixmap_);
        XCompositeUnredirectWindow(display_, window_, CompositeRedirectAutomatic);
        XCloseDisplay(display_);
    }

    // Presses at (rootX, rootY) on the screen; the press is sent when this returns.
    Clock::time_point press(int rootX, int rootY) {
        XTestFakeMotionEvent(display_, DefaultScreen(display_), rootX, rootY, CurrentTime);
        const Clock::time_point sent = Clock::now();
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XFlush(display_);
        return sent;
    }
    // The same after asking the server where the pointer is, as the host's poster does before a
    // press (one round trip).
    Clock::time_point pressAfterQuery(int rootX, int rootY) {
        const Clock::time_point sent = Clock::now();
        Window root = 0, child = 0;
        int x = 0, y = 0, windowX = 0, windowY = 0;
        unsigned mask = 0;
        XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &x, &y, &windowX, &windowY, &mask);
        XTestFakeMotionEvent(display_, DefaultScreen(display_), rootX, rootY, CurrentTime);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XFlush(display_);
        return sent;
    }
    void release() {
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XFlush(display_);
    }

    // Reads, converts and encodes the window as it is now: the three parts' milliseconds.
    struct Parts {
        double grab = 0, convert = 0, encode = 0;
    };
    Parts picture() {
        Parts parts;
        auto start = Clock::now();
        XShmGetImage(display_, pixmap_, image_, 0, 0, AllPlanes);
        parts.grab = millis(Clock::now() - start);
        start = Clock::now();
        std::uint8_t* luma = converted_->data();
        PictureConversion::bgraToNv12(reinterpret_cast<const std::uint8_t*>(image_->data), image_->bytes_per_line,
                                      size_.width, size_.height, luma, luma + size_.width * size_.height, size_.width);
        parts.convert = millis(Clock::now() - start);
        start = Clock::now();
        encoder_.encode(VideoPicture{size_, converted_}, stamp_, false);
        stamp_ += interval_;
        parts.encode = millis(Clock::now() - start);
        return parts;
    }

private:
    PictureSize size_;
    X264VideoEncoder encoder_;
    std::shared_ptr<std::vector<std::uint8_t>> converted_;
    std::uint64_t interval_;
    std::uint64_t stamp_ = 0;
    Display* display_ = nullptr;
    Window window_ = 0;
    Pixmap pixmap_ = 0;
    XImage* image_ = nullptr;
    XShmSegmentInfo shm_{};
};

// The phone's side: a session streaming one window, decoding every packet.
class Viewer {
public:
    Viewer(PhoneClient& client, VideoCodec codec) : client_(client), decoder_(codec) {}

    // Receives until a packet's picture shows `luma` at (x, y) (within a few steps); when it
    // arrived, or none after `wait`.
    std::optional<Clock::time_point> until(int x, int y, int luma, std::chrono::milliseconds wait) {
        const auto deadline = Clock::now() + wait;
        while (Clock::now() < deadline) {
            const std::optional<Clock::time_point> arrived = next(deadline);
            if (arrived && latest_ && std::abs(latest_->lumaAt(x, y) - luma) <= 12)
                return arrived;
        }
        return std::nullopt;
    }
    // Receives until no packet came for `quiet`, or `most` passed.
    void drain(std::chrono::milliseconds quiet, std::chrono::milliseconds most = std::chrono::milliseconds(5000)) {
        const auto end = Clock::now() + most;
        while (Clock::now() < end)
            if (!next(std::min(end, Clock::now() + quiet)))
                return;
    }
    // The luma the latest picture shows at (x, y).
    std::optional<int> lumaAt(int x, int y) const {
        if (!latest_ || x < 0 || y < 0 || x >= latest_->width || y >= latest_->height)
            return std::nullopt;
        return latest_->lumaAt(x, y);
    }
    bool started() const { return started_; }
    int packets() const { return packets_; }
    // Asks for the stream until the host answers that it started it, then waits for its first
    // picture: a freshly mapped window's first picture may come a good while after the start.
    // A refusal (the host's window list may not have the window yet) is asked again after a
    // pause, at most `tries` times; a stream that started is never asked for again. What the
    // host said is kept for the report.
    bool start(const StreamRequest& request, int tries, std::chrono::seconds answer, std::chrono::seconds firstPicture) {
        for (int attempt = 0; attempt < tries && !started_; ++attempt) {
            const int refused = refusals_;
            client_.send(ControlMessage{ControlMessage::StartStream{request}});
            const auto deadline = Clock::now() + answer;
            while (!started_ && refusals_ == refused && Clock::now() < deadline)
                next(std::min(deadline, Clock::now() + std::chrono::milliseconds(100)));
            if (!started_ && refusals_ == refused)
                return false; // no answer at all: asking again would not help
            if (!started_)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        const auto deadline = Clock::now() + firstPicture;
        while (started_ && !ended_ && packets_ == 0 && Clock::now() < deadline)
            next(std::min(deadline, Clock::now() + std::chrono::milliseconds(100)));
        return packets_ > 0;
    }
    // Packets received so far, for telling which one showed a change.
    int packetCount() const { return packets_; }
    const std::vector<std::string>& answers() const { return answers_; }
    // The last packet's stamps: the host's clock is this process's steady clock.
    struct PacketFacts {
        Clock::time_point captured, encoded, arrived;
        bool keyframe = false;
        std::size_t bytes = 0;
    };
    const PacketFacts& lastPacket() const { return last_; }

private:
    // The next video packet's arrival (decoded into latest_), or none by the deadline.
    std::optional<Clock::time_point> next(Clock::time_point deadline) {
        for (;;) {
            keepAlive();
            std::optional<PhoneClient::Arrival> arrival =
                client_.receiveAny(std::min(deadline, Clock::now() + std::chrono::seconds(1)));
            if (!arrival) {
                if (Clock::now() >= deadline)
                    return std::nullopt;
                continue;
            }
            const Clock::time_point at = Clock::now();
            if (const auto* message = std::get_if<ControlMessage>(&*arrival)) {
                if (std::holds_alternative<ControlMessage::StreamStarted>(message->value))
                    started_ = true;
                else if (std::holds_alternative<ControlMessage::StreamEnded>(message->value))
                    ended_ = true;
                else if (std::holds_alternative<ControlMessage::Error>(message->value))
                    ++refusals_;
                if (!std::holds_alternative<ControlMessage::Pong>(message->value) && answers_.size() < 40)
                    answers_.push_back(encodeJsonText(*message));
                continue;
            }
            const Frame& frame = std::get<Frame>(*arrival);
            if (frame.kind != FrameKind::Video)
                continue;
            ++packets_;
            const VideoPacket packet = VideoPacket::fromPayload(frame.payload);
            last_ = PacketFacts{Clock::time_point(std::chrono::nanoseconds(packet.captureNanos)),
                                Clock::time_point(std::chrono::nanoseconds(packet.encodedNanos)), at,
                                packet.isKeyframe, packet.payload.size()};
            if (std::optional<DecodedPicture> picture = decoder_.decode(packet))
                latest_ = std::move(picture);
            return at;
        }
    }
    // The host closes a phone silent for a while.
    void keepAlive() {
        if (Clock::now() - lastPing_ < std::chrono::seconds(1))
            return;
        client_.sendPing(++pings_);
        lastPing_ = Clock::now();
    }

    PhoneClient& client_;
    VideoDecoder decoder_;
    std::optional<DecodedPicture> latest_;
    PacketFacts last_;
    bool started_ = false;
    bool ended_ = false;
    int packets_ = 0;
    std::vector<std::string> answers_; // the host's messages but its pongs, the first 40
    int refusals_ = 0;
    std::uint32_t pings_ = 0;
    Clock::time_point lastPing_ = Clock::now();
};

struct Row {
    std::vector<double> taps, tapToPress, pressToPacket;
    std::vector<double> tapToSession, sessionToPress; // the input side's two hops
    std::vector<double> floorQueriedPress;            // the floor's press after a pointer query
    // Where each tap's time went after the press, from the stamps of the packet that showed it:
    // the press → the host had read the pixels (the wait for the tick and the change's notice,
    // and the grab), → the packet encoded (conversion, x264 and the hop between), → the phone
    // had it (sending, TLS, the phone's read); its size and whether it was a keyframe.
    struct After {
        double tap = 0, toSession = 0, sessionToPress = 0, pressToCaptured = 0, captureToEncoded = 0,
               encodedToArrived = 0;
        bool keyframe = false;
        std::size_t bytes = 0;
        int nth = 1; // the packet that showed it, counted from the first after the tap
    };
    std::vector<After> after;
    std::vector<double> floors, floorPress, floorGrab, floorConvert, floorEncode;
    int lost = 0;
};

// A point of the window whose looked-at pixel does not show `luma` now (so that only the tap's
// own change can show it), well inside the window.
std::optional<std::pair<int, int>> pickPoint(std::mt19937& random, const TapWindow& window, const Viewer& viewer,
                                            int luma) {
    for (int tries = 0; tries < 50; ++tries) {
        const int x = kSquare + static_cast<int>(random() % static_cast<unsigned>(window.width() - 2 * kSquare));
        const int y = kSquare + static_cast<int>(random() % static_cast<unsigned>(window.height() - 2 * kSquare));
        const std::optional<int> now = viewer.lumaAt(x - kLook, y - kLook);
        if (now && std::abs(*now - luma) > 30)
            return std::make_pair(x, y);
    }
    return std::nullopt;
}

Row measure(PhoneClient& client, TapWindow& window, std::int64_t fps, std::int64_t kbps, int taps, std::mt19937& random,
            SessionStamps& stamps) {
    Row row;
    Viewer viewer(client, VideoCodec::h264);
    // The host streams the window once its window manager has taken it and the host lists it.
    const StreamRequest request{static_cast<std::uint32_t>(window.window()), fps, kbps, VideoCodec::h264,
                                StreamScale::native};
    if (!viewer.start(request, 20, std::chrono::seconds(5), std::chrono::seconds(20))) {
        std::printf("  FAILED: the stream did not start (%s; %d packets); the host said:%s\n",
                    viewer.started() ? "the host started it, and no picture came in 20 s" : "the host did not start it",
                    viewer.packets(), viewer.answers().empty() ? " nothing" : "");
        for (const std::string& answer : viewer.answers())
            std::printf("    %s\n", answer.c_str());
        row.lost = taps;
        return row;
    }
    viewer.drain(std::chrono::milliseconds(500), std::chrono::milliseconds(10000));
    Floor floor(window, fps, kbps);
    floor.picture(); // the floor's encoder starts with the window as it is
    const auto randomPause = [&] {
        // Quiet first (the host refines a still picture for a while), then a random moment
        // against the capture's tick.
        viewer.drain(std::chrono::milliseconds(200));
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 100'000));
    };
    for (int tap = 0; tap < taps; ++tap) {
        // The phone's tap.
        randomPause();
        const int grey = window.nextGrey();
        const std::optional<std::pair<int, int>> point = pickPoint(random, window, viewer, lumaOf(grey));
        if (!point) {
            ++row.lost;
            continue;
        }
        const auto [x, y] = *point;
        const double fx = (x + 0.5) / window.width(), fy = (y + 0.5) / window.height();
        stamps.pressApplied = 0;
        const int packetsBefore = viewer.packetCount();
        const Clock::time_point sent = Clock::now();
        client.send(ControlMessage{ControlMessage::Input{InputEvent::mouseDown(fx, fy, MouseButton::left, 1)}});
        client.send(ControlMessage{ControlMessage::Input{InputEvent::mouseUp(fx, fy, MouseButton::left)}});
        const std::optional<Clock::time_point> shown =
            viewer.until(x - kLook, y - kLook, lumaOf(grey), std::chrono::milliseconds(3000));
        const std::optional<TapWindow::Press> press = window.nextPress(std::chrono::milliseconds(100));
        if (!shown || !press || press->grey != grey) {
            ++row.lost;
            while (window.nextPress(std::chrono::milliseconds(0))) {
            }
            continue;
        }
        row.taps.push_back(millis(*shown - sent));
        row.tapToPress.push_back(millis(press->at - sent));
        row.pressToPacket.push_back(millis(*shown - press->at));
        Row::After tapParts;
        if (const Clock::rep applied = stamps.pressApplied.load(); applied != 0) {
            const Clock::time_point at{Clock::duration(applied)};
            row.tapToSession.push_back(millis(at - sent));
            row.sessionToPress.push_back(millis(press->at - at));
            tapParts.toSession = row.tapToSession.back();
            tapParts.sessionToPress = row.sessionToPress.back();
        }
        const Viewer::PacketFacts& packet = viewer.lastPacket();
        tapParts.tap = row.taps.back();
        tapParts.pressToCaptured = millis(packet.captured - press->at);
        tapParts.captureToEncoded = millis(packet.encoded - packet.captured);
        tapParts.encodedToArrived = millis(packet.arrived - packet.encoded);
        tapParts.keyframe = packet.keyframe;
        tapParts.bytes = packet.bytes;
        tapParts.nth = viewer.packetCount() - packetsBefore;
        row.after.push_back(tapParts);

        // The floor's press, on the window as it is now.
        randomPause();
        floor.picture(); // the picture before the press, as the stream's encoder had it
        const int floorGrey = window.nextGrey();
        const std::optional<std::pair<int, int>> floorPoint = pickPoint(random, window, viewer, lumaOf(floorGrey));
        if (!floorPoint)
            continue;
        // Every other floor press asks where the pointer is first, as the host's poster does.
        const bool queried = tap % 2 == 1;
        const int floorX = window.rootX() + floorPoint->first, floorY = window.rootY() + floorPoint->second;
        const Clock::time_point pressed = queried ? floor.pressAfterQuery(floorX, floorY) : floor.press(floorX, floorY);
        const std::optional<TapWindow::Press> floorPress = window.nextPress(std::chrono::milliseconds(3000));
        floor.release();
        if (!floorPress)
            continue;
        // The host streams the change; once it has, the parts run alone.
        viewer.until(floorPoint->first - kLook, floorPoint->second - kLook, lumaOf(floorGrey), std::chrono::milliseconds(3000));
        viewer.drain(std::chrono::milliseconds(200));
        const Floor::Parts parts = floor.picture();
        const double pressMillis = millis(floorPress->at - pressed);
        if (queried) {
            row.floorQueriedPress.push_back(pressMillis);
            continue; // the floor's sum stays that of the plain press
        }
        row.floorPress.push_back(pressMillis);
        row.floorGrab.push_back(parts.grab);
        row.floorConvert.push_back(parts.convert);
        row.floorEncode.push_back(parts.encode);
        row.floors.push_back(pressMillis + parts.grab + parts.convert + parts.encode);
    }
    client.send(ControlMessage{ControlMessage::StopStream{}});
    viewer.drain(std::chrono::milliseconds(300));
    return row;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--window")
        return runWindow(std::atoi(argv[2]), std::atoi(argv[3]));
    const int taps = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    std::vector<std::int64_t> rates;
    for (int index = 2; index < argc; ++index)
        rates.push_back(std::atoi(argv[index]));
    if (rates.empty())
        rates = {30, 60};
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_tap_to_picture: needs a desktop (DISPLAY)\n");
        return 1;
    }
    XInitThreads();
    int xtestEvent = 0, xtestError = 0, major = 0, minor = 0;
    {
        Display* probe = XOpenDisplay(nullptr);
        const bool hasXTest = probe && XTestQueryExtension(probe, &xtestEvent, &xtestError, &major, &minor);
        if (probe) {
            // The pointer starts away from every window of the bench.
            XWarpPointer(probe, None, DefaultRootWindow(probe), 0, 0, 0, 0, DisplayWidth(probe, DefaultScreen(probe)) - 1,
                         DisplayHeight(probe, DefaultScreen(probe)) - 1);
            XCloseDisplay(probe);
        }
        if (!hasXTest) {
            std::fprintf(stderr, "bench_tap_to_picture: the display has no XTest\n");
            return 1;
        }
    }

    EngineExecutors executors;
    SessionServices services = x11SessionServices();
    auto stamps = std::make_shared<SessionStamps>();
    services.injectors = std::make_shared<StampedInjectors>(services.injectors, stamps);
    bench::LoopbackHost engine = bench::startLoopbackHost(executors, std::move(services));
    std::shared_ptr<HostServer>& server = engine.server;
    const std::uint16_t port = engine.port;
    const std::string& url = engine.invitation;
    InMemorySecretStore phoneStore;
    const LocalPeer peer = LocalPeer::loadOrCreate(phoneStore, "phone");
    const PhoneEndpoint endpoint{"127.0.0.1", port};
    KnownHost host;
    {
        PhoneClient pairing(peer, "Bench phone");
        host = pairing.pair(endpoint, PairingInvitation::fromURL(url), Date{800'000'000});
    }

    struct Size {
        int width, height;
        std::int64_t kbps;
    };
    const Size sizes[] = {{1280, 720, 6000}, {1920, 1080, 10000}};
    std::printf("cpus %u, %d taps per row, H.264\n", std::thread::hardware_concurrency(), taps);
    std::mt19937 random(7);
    int failures = 0;
    for (const Size& wanted : sizes) {
        TapWindow window;
        if (!window.open(wanted.width, wanted.height)) {
            std::fprintf(stderr, "bench_tap_to_picture: cannot open the display\n");
            return 1;
        }
        if (window.width() != wanted.width || window.height() != wanted.height) {
            std::printf("FAILED: window asked for %dx%d got %dx%d: row not measured\n", wanted.width, wanted.height,
                        window.width(), window.height());
            ++failures;
            continue;
        }
        for (const std::int64_t fps : rates) {
            PhoneClient client(peer, "Bench phone");
            client.reconnect(endpoint, host);
            const Row row = measure(client, window, fps, wanted.kbps, taps, random, *stamps);
            client.close();
            std::printf("\n%dx%d at %lld pictures/s: %zu taps (%d lost), %zu floors\n", wanted.width, wanted.height,
                        static_cast<long long>(fps), row.taps.size(), row.lost, row.floors.size());
            if (row.taps.empty() || row.floors.empty()) {
                ++failures;
                continue;
            }
            std::printf("  tap → picture   p50 %6.2f p95 %6.2f ms | tap → press p50 %5.2f p95 %5.2f | press → packet "
                        "p50 %6.2f p95 %6.2f\n",
                        percentile(row.taps, 0.5), percentile(row.taps, 0.95), percentile(row.tapToPress, 0.5),
                        percentile(row.tapToPress, 0.95), percentile(row.pressToPacket, 0.5),
                        percentile(row.pressToPacket, 0.95));
            std::printf("  floor           p50 %6.2f p95 %6.2f ms | XTest press p50 %5.2f + grab %5.2f + conversion "
                        "%5.2f + x264 %5.2f\n",
                        percentile(row.floors, 0.5), percentile(row.floors, 0.95), percentile(row.floorPress, 0.5),
                        percentile(row.floorGrab, 0.5), percentile(row.floorConvert, 0.5),
                        percentile(row.floorEncode, 0.5));
            // The input side, A/B: each tap is followed by a press of the floor's own, in turn.
            std::printf("  input side, p50 / p95 ms: tap sent → the window's ButtonPress %.2f / %.2f (→ the session "
                        "hands the press on %.2f / %.2f, → ButtonPress %.2f / %.2f) | the floor's XTest press → "
                        "ButtonPress %.2f / %.2f, after a pointer query %.2f / %.2f\n",
                        percentile(row.tapToPress, 0.5), percentile(row.tapToPress, 0.95),
                        percentile(row.tapToSession, 0.5), percentile(row.tapToSession, 0.95),
                        percentile(row.sessionToPress, 0.5), percentile(row.sessionToPress, 0.95),
                        percentile(row.floorPress, 0.5), percentile(row.floorPress, 0.95),
                        percentile(row.floorQueriedPress, 0.5), percentile(row.floorQueriedPress, 0.95));
            {
                std::vector<double> toCaptured, toEncoded, toArrived;
                for (const Row::After& parts : row.after) {
                    toCaptured.push_back(parts.pressToCaptured);
                    toEncoded.push_back(parts.captureToEncoded);
                    toArrived.push_back(parts.encodedToArrived);
                }
                std::printf("  after the press, p50 / p95 ms: → pixels read %.2f / %.2f; → encoded %.2f / %.2f; → at "
                            "the phone %.2f / %.2f\n",
                            percentile(toCaptured, 0.5), percentile(toCaptured, 0.95), percentile(toEncoded, 0.5),
                            percentile(toEncoded, 0.95), percentile(toArrived, 0.5), percentile(toArrived, 0.95));
                // The slowest twentieth of the taps, part by part.
                std::vector<Row::After> slowest = row.after;
                std::sort(slowest.begin(), slowest.end(),
                          [](const Row::After& one, const Row::After& other) { return one.tap > other.tap; });
                // Where the slow taps (over 1.5 times the p50) lose their time: each part's median among
                // them minus its median over every tap, and what their packets were.
                const double slowAbove = 1.5 * percentile(row.taps, 0.5);
                const auto rest = [](const Row::After& parts) {
                    return parts.tap - parts.toSession - parts.sessionToPress - parts.pressToCaptured -
                           parts.captureToEncoded - parts.encodedToArrived;
                };
                const auto partsOf = [&](bool slowOnly) {
                    std::vector<std::vector<double>> parts(6);
                    for (const Row::After& tap : row.after) {
                        if (slowOnly && tap.tap <= slowAbove)
                            continue;
                        const double values[] = {tap.toSession,        tap.sessionToPress,   tap.pressToCaptured,
                                                 tap.captureToEncoded, tap.encodedToArrived, rest(tap)};
                        for (std::size_t part = 0; part < parts.size(); ++part)
                            parts[part].push_back(values[part]);
                    }
                    return parts;
                };
                const std::vector<std::vector<double>> all = partsOf(false), slow = partsOf(true);
                int laterPacket = 0, keyframes = 0;
                for (const Row::After& tap : row.after)
                    if (tap.tap > slowAbove) {
                        laterPacket += tap.nth > 1;
                        keyframes += tap.keyframe;
                    }
                std::printf("  slow taps (over %.2f ms): %zu of %zu; shown by a later packet than the first after the "
                            "tap %d, by a keyframe %d; their median over every tap's, ms: to session %+.2f, to press "
                            "%+.2f, → pixels read %+.2f, → encoded %+.2f, → phone %+.2f, the phone's decode and check "
                            "%+.2f\n",
                            slowAbove, slow[0].size(), row.after.size(), laterPacket, keyframes,
                            percentile(slow[0], 0.5) - percentile(all[0], 0.5),
                            percentile(slow[1], 0.5) - percentile(all[1], 0.5),
                            percentile(slow[2], 0.5) - percentile(all[2], 0.5),
                            percentile(slow[3], 0.5) - percentile(all[3], 0.5),
                            percentile(slow[4], 0.5) - percentile(all[4], 0.5),
                            percentile(slow[5], 0.5) - percentile(all[5], 0.5));
                slowest.resize(std::max<std::size_t>(1, slowest.size() / 20));
                std::printf("  slowest taps (ms: tap = to session + to press + press → pixels read + → encoded + → "
                            "phone, rest is the phone's decode and check; the packet that showed it, counted from "
                            "the tap):\n");
                for (const Row::After& parts : slowest)
                    std::printf("    %6.2f = %5.2f + %5.2f + %6.2f + %6.2f + %5.2f  packet %d, %s %zu bytes\n", parts.tap,
                                parts.toSession, parts.sessionToPress, parts.pressToCaptured, parts.captureToEncoded,
                                parts.encodedToArrived, parts.nth, parts.keyframe ? "keyframe" : "delta", parts.bytes);
            }
            std::printf("  RATIO %dx%d at %lld/s tap / floor: p50 %.3f, p95 %.3f | tap p95 / p50 %.3f | tap → press minus "
                        "XTest press p50 %.2f ms\n",
                        wanted.width, wanted.height, static_cast<long long>(fps),
                        percentile(row.taps, 0.5) / percentile(row.floors, 0.5),
                        percentile(row.taps, 0.95) / percentile(row.floors, 0.95),
                        percentile(row.taps, 0.95) / percentile(row.taps, 0.5),
                        percentile(row.tapToPress, 0.5) - percentile(row.floorPress, 0.5));
            std::printf("  RATIO %dx%d at %lld/s input side A/B: tap sent → ButtonPress p50 %.2f p95 %.2f ms | XTest press → "
                        "ButtonPress p50 %.2f p95 %.2f ms | difference p50 %.2f ms\n",
                        wanted.width, wanted.height, static_cast<long long>(fps), percentile(row.tapToPress, 0.5),
                        percentile(row.tapToPress, 0.95), percentile(row.floorPress, 0.5),
                        percentile(row.floorPress, 0.95),
                        percentile(row.tapToPress, 0.5) - percentile(row.floorPress, 0.5));
            if (static_cast<std::size_t>(row.lost) > row.taps.size() / 10 + 1)
                ++failures;
        }
    }
    executors.runOnMain([&] { server->stop(); });
    executors.runOnMain([&] { server.reset(); });
    executors.stop();
    return failures == 0 ? 0 : 1;
}
