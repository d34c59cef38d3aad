// capture.cpp
//
// bench_capture: what one picture of a window costs from capture to encoded H.264 packet, on the
// desktop (DISPLAY), beside the floor of its parts and ffmpeg's grab-and-encode of the same
// window area, all in the same run. A window of this program's own shows desktop-like content
// that changes with every picture. Sizes: 1280×720, 1920×1080, and a 1919×1055 window (its
// picture is 1918×1054, the odd column and row cropped).
//
// Ours: the host's window capture (composite pixmap read through shared memory, pointer drawn
// in), the pipeline's conversion to NV12 into pooled pictures, and its x264 encoder with PSNR
// off, one picture after another, unthrottled: the window is repainted between pictures,
// outside the timing. Reported per picture: p50 and p95 of the whole (grab → packet) and of
// each part, and the process CPU per picture (the repainting's own CPU taken out).
//
// Floor: each part alone, in loops of its own over the same content: the pixmap read through
// shared memory and nothing else, the BGRA → NV12 conversion into one buffer kept, and x264
// alone on a converted picture. The ratio is ours ÷ the sum of the parts' p50.
//
// Reference: `ffmpeg -f x11grab` of the window's area on the screen with libx264 at the same
// preset and tune, converted to NV12 (-pix_fmt nv12, as ours encodes), no B-frames, the same
// size, rate and bitrate, as fast as it goes (-framerate 1000), while another connection
// repaints the window 30 times a second. ffmpeg runs twice, for a few and for `count` more
// pictures; the difference gives its wall time and CPU per picture without its start-up.
// Without ffmpeg on the PATH the reference is skipped, and said so.
//
// Teardown: a busy 2560×1440 window streamed through the host's pipeline for a while, then the
// last reference dropped as a session's strand drops it: the time the dropping thread is held,
// for both codecs, through the pipeline factory (taken down on its teardown thread) and, for
// comparison, for a pipeline destroyed where it is dropped.
//
//   bench_capture [count]   (default 300 pictures per size; run it on two cores:
//                            taskset -c 0,1 bench_capture)
#include "HostKit/Linux/SoftwareVideoEncoderFactory.hpp"
#include "HostKit/Linux/X11WindowCapture.hpp"
#include "HostKit/Linux/X264VideoEncoder.hpp"
#include "HostKit/Platform/MonotonicClock.hpp"
#include "HostKit/Video/PictureConversion.hpp"
#include "HostKit/Video/WindowCapturePipelineFactory.hpp"

#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace skarvo;

constexpr int kPictures = 8;       // distinct pictures the window cycles through
constexpr std::int64_t kFps = 30;  // the rate both encoders are told
constexpr const char* kPreset = "superfast"; // the host's x264 preset (High profile)

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

double cpuMillis(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

double processCpuMillis() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return cpuMillis(usage);
}

double threadCpuMillis() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Desktop-like content: soft gradients that move, and rows of dark "text" marks that shift with
// every picture, so that each picture differs all over as a scrolling page does.
std::vector<char> paintedPicture(int width, int height, int index) {
    std::vector<char> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            char* pixel = pixels.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                           static_cast<std::size_t>(x)) * 4;
            const bool mark = (y / 14) % 2 == 0 && ((x + 3 * y + 11 * index) % 9) < 3;
            const int base = mark ? 30 : 200;
            pixel[0] = static_cast<char>((base + (x + 4 * index) / 16) & 0xff);
            pixel[1] = static_cast<char>((base + (y + 2 * index) / 16) & 0xff);
            pixel[2] = static_cast<char>((base + (x + y) / 32) & 0xff);
            pixel[3] = 0;
        }
    return pixels;
}

struct BenchWindow {
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    int width = 0, height = 0;
    int rootX = 0, rootY = 0;
    std::vector<std::vector<char>> pictures;

    bool open(int wantedWidth, int wantedHeight) {
        display = XOpenDisplay(nullptr);
        if (!display)
            return false;
        const int screen = DefaultScreen(display);
        window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(wantedWidth),
                                     static_cast<unsigned>(wantedHeight), 0, 0, 0);
        XStoreName(display, window, "bench_capture");
        XSelectInput(display, window, ExposureMask | StructureNotifyMask);
        XMapRaised(display, window);
        for (;;) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == Expose)
                break;
        }
        gc = XCreateGC(display, window, 0, nullptr);
        XWindowAttributes attributes;
        XGetWindowAttributes(display, window, &attributes);
        width = attributes.width;
        height = attributes.height;
        Window child = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &rootX, &rootY, &child);
        for (int index = 0; index < kPictures; ++index)
            pictures.push_back(paintedPicture(width, height, index));
        // The pointer is drawn in by both; keep it off the window.
        XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, DisplayWidth(display, screen) - 1,
                     DisplayHeight(display, screen) - 1);
        XSync(display, False);
        return true;
    }
    void paint(int index) { paintOn(display, gc, index); }
    // Through another connection (another thread's).
    void paintOn(Display* connection, GC context, int index) {
        Display* display = connection;
        GC gc = context;
        const int screen = DefaultScreen(display);
        XImage* image = XCreateImage(display, DefaultVisual(display, screen),
                                     static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap, 0,
                                     pictures[static_cast<std::size_t>(index % kPictures)].data(),
                                     static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
        XPutImage(display, window, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
        image->data = nullptr;
        XDestroyImage(image);
        XSync(display, False);
    }
    void close() {
        if (!display)
            return;
        XFreeGC(display, gc);
        XDestroyWindow(display, window);
        XCloseDisplay(display);
        display = nullptr;
    }
};

struct Ours {
    std::vector<double> total, grab, convert, encode;
    double cpuPerPicture = 0;
    double wallPerPicture = 0;
    int missed = 0;
};

Ours measureOurs(BenchWindow& target, int count, std::int64_t kbps) {
    Ours ours;
    const char* displayName = std::getenv("DISPLAY");
    X11WindowCapture capture(displayName ? displayName : "", std::make_shared<MonotonicClock>());
    capture.open(WindowHandle{static_cast<std::uint32_t>(target.window), 0,
                              PlaneRect{0, 0, static_cast<double>(target.width), static_cast<double>(target.height)},
                              "bench_capture", "bench"});
    const PictureSize size{target.width & ~1, target.height & ~1};
    X264VideoEncoder encoder(size, kFps, kFps, kbps, false);
    PictureConversion pictures;

    double paintCpu = 0;
    double cpuAtStart = 0;
    Clock::time_point wallAtStart;
    const int warmUp = 10;
    for (int index = 0; index < warmUp + count; ++index) {
        if (index == warmUp) {
            cpuAtStart = processCpuMillis();
            paintCpu = 0;
            wallAtStart = Clock::now();
        }
        const double paintStart = threadCpuMillis();
        const auto paintWall = Clock::now();
        target.paint(index);
        paintCpu += threadCpuMillis() - paintStart;
        const auto paintTook = Clock::now() - paintWall;
        if (index >= warmUp)
            wallAtStart += paintTook; // the repainting is not part of the pictures' time

        const auto start = Clock::now();
        std::optional<CapturedWindow> captured = capture.grab();
        for (int retry = 0; !captured && retry < 1000; ++retry)
            captured = capture.grab(); // the change's notice is still on its way
        if (!captured) {
            ++ours.missed;
            continue;
        }
        const double grabbed = millisSince(start);
        const auto convertStart = Clock::now();
        const VideoPicture picture = pictures.convert(captured->pixels, size);
        const double converted = millisSince(convertStart);
        const auto encodeStart = Clock::now();
        const std::optional<EncodedFrame> frame = encoder.encode(picture, captured->captureNanos, false);
        const double encoded = millisSince(encodeStart);
        if (!frame) {
            ++ours.missed;
            continue;
        }
        if (index >= warmUp) {
            ours.grab.push_back(grabbed);
            ours.convert.push_back(converted);
            ours.encode.push_back(encoded);
            ours.total.push_back(millisSince(start));
        }
    }
    ours.wallPerPicture = millisSince(wallAtStart) / count;
    ours.cpuPerPicture = (processCpuMillis() - cpuAtStart - paintCpu) / count;
    return ours;
}

// The parts alone: the pixmap read through shared memory into one image, the conversion into one
// buffer, and x264 on one converted picture; p50 of each.
struct Floor {
    double grab = 0, convert = 0, encode = 0;
    double sum() const { return grab + convert + encode; }
};

Floor measureFloor(BenchWindow& target, int count, std::int64_t kbps) {
    Floor floor;
    Display* display = target.display;
    XCompositeRedirectWindow(display, target.window, CompositeRedirectAutomatic);
    const Pixmap pixmap = XCompositeNameWindowPixmap(display, target.window);
    const int screen = DefaultScreen(display);
    XShmSegmentInfo shm{};
    XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                                    ZPixmap, nullptr, &shm, static_cast<unsigned>(target.width),
                                    static_cast<unsigned>(target.height));
    shm.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line * image->height), IPC_CREAT | 0600);
    shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    shm.readOnly = False;
    XShmAttach(display, &shm);
    XSync(display, False);
    shmctl(shm.shmid, IPC_RMID, nullptr);
    std::vector<double> grabs;
    for (int index = 0; index < count; ++index) {
        const auto start = Clock::now();
        XShmGetImage(display, pixmap, image, 0, 0, AllPlanes);
        grabs.push_back(millisSince(start));
    }
    floor.grab = percentile(grabs, 0.5);

    const PictureSize size{target.width & ~1, target.height & ~1};
    std::vector<std::uint8_t> nv12(VideoPicture::byteCount(size));
    std::vector<double> conversions;
    for (int index = 0; index < count; ++index) {
        const auto start = Clock::now();
        PictureConversion::bgraToNv12(reinterpret_cast<const std::uint8_t*>(image->data), image->bytes_per_line,
                                      size.width, size.height, nv12.data(), nv12.data() + size.width * size.height,
                                      size.width);
        conversions.push_back(millisSince(start));
    }
    floor.convert = percentile(conversions, 0.5);

    XShmDetach(display, &shm);
    XSync(display, False);
    image->data = nullptr;
    XDestroyImage(image);
    shmdt(shm.shmaddr);
    XFreePixmap(display, pixmap);
    XCompositeUnredirectWindow(display, target.window, CompositeRedirectAutomatic);

    // x264 on pictures converted from the window's own content, as ours encodes them.
    X264VideoEncoder encoder(size, kFps, kFps, kbps, false);
    std::vector<VideoPicture> pictures;
    for (const std::vector<char>& painted : target.pictures) {
        auto pixels = std::make_shared<std::vector<std::uint8_t>>(VideoPicture::byteCount(size));
        PictureConversion::bgraToNv12(reinterpret_cast<const std::uint8_t*>(painted.data()), target.width * 4,
                                      size.width, size.height, pixels->data(), pixels->data() + size.width * size.height,
                                      size.width);
        pictures.push_back(VideoPicture{size, std::move(pixels)});
    }
    std::vector<double> encodes;
    for (int index = 0; index < 10 + count; ++index) {
        const auto start = Clock::now();
        encoder.encode(pictures[static_cast<std::size_t>(index) % pictures.size()],
                       static_cast<std::uint64_t>(index) * 1'000'000'000 / kFps, false);
        if (index >= 10)
            encodes.push_back(millisSince(start));
    }
    floor.encode = percentile(encodes, 0.5);
    return floor;
}

struct Reference {
    bool ran = false;
    double wallPerPicture = 0;
    double cpuPerPicture = 0;
};

// One ffmpeg run of `pictures`; its wall time and CPU in milliseconds, or nothing when it failed.
std::optional<std::pair<double, double>> runFfmpeg(const BenchWindow& target, int pictures, std::int64_t kbps) {
    const char* displayName = std::getenv("DISPLAY");
    const std::string input = std::string(displayName ? displayName : ":0") + "+" + std::to_string(target.rootX) +
                              "," + std::to_string(target.rootY);
    const std::string size = std::to_string(target.width) + "x" + std::to_string(target.height);
    const std::string rate = std::to_string(kbps) + "k";
    std::vector<std::string> arguments = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostats", "-f", "x11grab",
                                          "-framerate", "1000", "-video_size", size, "-i", input,
                                          "-frames:v", std::to_string(pictures),
                                          // Every grabbed picture is encoded once (no duplicates to
                                          // fill the grab's nominal rate), and x264 plans its rate
                                          // for kFps pictures a second, as ours does.
                                          "-fps_mode", "passthrough", "-pix_fmt", "nv12", "-c:v", "libx264",
                                          "-preset", kPreset,
                                          "-tune", "zerolatency", "-bf", "0", "-x264-params",
                                          "force-cfr=1:fps=" + std::to_string(kFps), "-b:v", rate, "-maxrate", rate,
                                          "-bufsize", rate, "-f", "null", "-"};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t child = 0;
    if (posix_spawnp(&child, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0)
        return std::nullopt;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return std::make_pair(millisSince(start), cpuMillis(usage));
}

bool hasFfmpeg() {
    return std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
}

// Another connection keeps `target` changing, kFps pictures a second, until the object goes.
class Repainter {
public:
    explicit Repainter(BenchWindow& target)
        : thread_([this, &target] {
              Display* display = XOpenDisplay(nullptr);
              GC gc = XCreateGC(display, target.window, 0, nullptr);
              for (int index = 0; painting_; ++index) {
                  target.paintOn(display, gc, index);
                  std::this_thread::sleep_for(std::chrono::milliseconds(1000 / kFps));
              }
              XFreeGC(display, gc);
              XCloseDisplay(display);
          }) {}
    Repainter(const Repainter&) = delete;
    Repainter& operator=(const Repainter&) = delete;
    ~Repainter() {
        painting_ = false;
        thread_.join();
    }

private:
    std::atomic<bool> painting_{true};
    std::thread thread_;
};

Reference measureFfmpeg(BenchWindow& target, int count, std::int64_t kbps) {
    Reference reference;
    // Another connection keeps the window changing, 30 pictures a second, while ffmpeg grabs.
    std::optional<Repainter> painter(std::in_place, target);
    const int few = 30;
    const auto small = runFfmpeg(target, few, kbps);
    const auto large = runFfmpeg(target, few + count, kbps);
    painter.reset();
    if (!small || !large)
        return reference;
    reference.ran = true;
    reference.wallPerPicture = (large->first - small->first) / count;
    reference.cpuPerPicture = (large->second - small->second) / count;
    return reference;
}

// How long the thread that drops the last reference to a running pipeline is held, in ms.
struct Teardown {
    std::vector<double> factory, inPlace;
};

Teardown measureTeardown(VideoCodec codec, int runs) {
    Teardown teardown;
    BenchWindow target;
    if (!target.open(2560, 1440))
        return teardown;
    std::optional<Repainter> painter(std::in_place, target);
    const char* displayName = std::getenv("DISPLAY");
    const WindowCapturePipeline::Parts parts{
        std::make_shared<X11WindowCaptureFactory>(displayName ? displayName : "", std::make_shared<MonotonicClock>()),
        std::make_shared<SoftwareVideoEncoderFactory>(), std::make_shared<MonotonicClock>()};
    WindowCapturePipelineFactory factory(parts);
    const WindowHandle window{static_cast<std::uint32_t>(target.window), 0,
                              PlaneRect{0, 0, static_cast<double>(target.width), static_cast<double>(target.height)},
                              "bench_capture", "bench"};
    const StreamRequest request{window.windowID, kFps, 20000, codec, StreamScale::native};
    for (int run = 0; run < 2 * runs; ++run) {
        const bool throughFactory = run % 2 == 0;
        std::shared_ptr<CapturePipeline> pipeline =
            throughFactory ? factory.make(true, CapturePipeline::Callbacks{})
                           : std::make_shared<WindowCapturePipeline>(true, CapturePipeline::Callbacks{}, parts);
        pipeline->start(window, request, std::nullopt);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const auto start = Clock::now();
        pipeline.reset();
        (throughFactory ? teardown.factory : teardown.inPlace).push_back(millisSince(start));
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the teardown thread's work done
    }
    painter.reset();
    target.close();
    return teardown;
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_capture: needs a desktop (DISPLAY)\n");
        return 1;
    }
    XInitThreads();
    const bool withReference = hasFfmpeg();
    if (!withReference)
        std::printf("ffmpeg is not installed: the reference is skipped, only our figures follow\n");
    std::printf("cpus %u, %d pictures per size, x264 %s zerolatency, %lld fps\n", std::thread::hardware_concurrency(),
                count, kPreset, static_cast<long long>(kFps));

    struct Size {
        int width, height;
        std::int64_t kbps;
    };
    for (const Size& wanted : {Size{1280, 720, 6000}, Size{1920, 1080, 10000}, Size{1919, 1055, 10000}}) {
        BenchWindow target;
        if (!target.open(wanted.width, wanted.height)) {
            std::fprintf(stderr, "bench_capture: cannot open the display\n");
            return 1;
        }
        const Ours ours = measureOurs(target, count, wanted.kbps);
        const Floor floor = measureFloor(target, count, wanted.kbps);
        std::printf("\nwindow %dx%d, picture %dx%d at %lld kbit/s\n", target.width, target.height, target.width & ~1,
                    target.height & ~1, static_cast<long long>(wanted.kbps));
        std::printf("  ours   grab+packet p50 %.2f ms p95 %.2f ms | grab p50 %.2f | conversion p50 %.2f | encode p50 "
                    "%.2f p95 %.2f | wall %.2f ms/picture, cpu %.2f ms/picture%s\n",
                    percentile(ours.total, 0.5), percentile(ours.total, 0.95), percentile(ours.grab, 0.5),
                    percentile(ours.convert, 0.5), percentile(ours.encode, 0.5), percentile(ours.encode, 0.95),
                    ours.wallPerPicture, ours.cpuPerPicture,
                    ours.missed ? (" (" + std::to_string(ours.missed) + " missed)").c_str() : "");
        std::printf("  floor  grab alone %.2f + conversion alone %.2f + x264 alone %.2f = %.2f ms | ours p50 / floor "
                    "%.3f\n",
                    floor.grab, floor.convert, floor.encode, floor.sum(), percentile(ours.total, 0.5) / floor.sum());
        if (withReference) {
            const Reference reference = measureFfmpeg(target, count, wanted.kbps);
            if (!reference.ran) {
                std::printf("  ffmpeg failed: no reference\n");
            } else {
                std::printf("  ffmpeg wall %.2f ms/picture, cpu %.2f ms/picture\n", reference.wallPerPicture,
                            reference.cpuPerPicture);
                std::printf("  ours / ffmpeg: wall %.2f, cpu %.2f (below 1: ours is cheaper)\n",
                            ours.wallPerPicture / reference.wallPerPicture, ours.cpuPerPicture / reference.cpuPerPicture);
            }
        }
        target.close();
    }

    for (const VideoCodec codec : {VideoCodec::h264, VideoCodec::hevc}) {
        const Teardown teardown = measureTeardown(codec, 5);
        std::printf("\nteardown of a busy 2560x1440 %s stream: the dropping thread held p50 %.2f ms, max %.2f ms "
                    "(destroyed in place: p50 %.2f ms, max %.2f ms)\n",
                    codec == VideoCodec::h264 ? "H.264" : "HEVC", percentile(teardown.factory, 0.5),
                    percentile(teardown.factory, 1.0), percentile(teardown.inPlace, 0.5),
                    percentile(teardown.inPlace, 1.0));
    }
    return 0;
}
