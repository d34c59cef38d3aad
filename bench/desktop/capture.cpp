// capture.cpp
//
// bench_capture: what one picture of a window costs from capture to encoded H.264 packet, on the
// desktop (DISPLAY), beside the floor of its parts and ffmpeg's encode of the same pictures
// and grab of the same area, all in the same run. A window of this program's own shows desktop-like content
// that changes with every picture. Sizes: 1280×720, 1920×1080, a 1918×1055 window (what openbox
// gives a "1080p" window on a 1920×1080 screen: its picture is 1918×1054, the odd row cropped)
// and a 1919×1055 one (the odd column and row cropped).
//
// Ours: the host's window capture (composite pixmap read through shared memory, pointer drawn
// in), the pipeline's conversion to NV12 into pooled pictures, and its x264 encoder with PSNR
// off, one picture after another, unthrottled: the window is repainted between pictures,
// outside the timing. Reported per picture: p50 and p95 of the whole (grab → packet) and of
// each part, how many grabs had to wait for the change's notice, the keyframes, and the process
// CPU per picture over ours alone.
//
// Floor: the same picture through the parts alone, right before or after ours (the order
// alternates), so both see the same machine and the same content: the pixmap read through
// shared memory into a buffer kept, the fastest BGRA → NV12 conversion into one buffer kept
// (ours or libyuv's BT.601 one, whichever is faster on that picture), and an x264 encoder of
// its own fed the same sequence with the same stamps. The floor of a picture is the sum of its
// parts; ours's p50 and p95 are divided by the floor's p50 and p95.
//
// Every row checks that its window got the size asked for, asking again a few times when the
// window manager gave another; a row that still has another size is reported, not measured,
// and the bench goes on.
//
// Reference, in this process and picture by picture: ffmpeg's libx264 encoder (libavcodec, as
// `ffmpeg -c:v libx264` opens it) fed the very NV12 pictures ours encoded, each right before or
// after ours' encode (the order alternates), at the same preset, tune, profile, size, rate,
// bitrate and buffer, keyframe interval and scene-cut setting (none), no B-frames (one picture
// in, its packet out, as the host's x264 works): its encode alone beside our x264 alone, wall
// and CPU, and the bytes each spent. No input copy: the pictures are handed over by reference.
//
// Reference, in its own process, for what ffmpeg does around x264: the window's own pictures
// read raw from a pipe (the sequence ours encodes), cropped to the even size ours encodes and
// converted to NV12 with swscale, then the same run without x264 and with the pipe read alone;
// its pipe read, its crop + swscale and its x264 stand apart on lines of their own, beside
// the part of ours that does the work, and in no ratio. And `ffmpeg -f x11grab` of the window's
// area alone, as fast as it goes. Each runs twice, for a few and for `count` more
// pictures (ten times as many grabs); the difference gives its wall time and CPU per picture
// without its start-up. A run that reports another number of pictures than asked for is not
// counted. Without ffmpeg on the PATH that reference is skipped, and said so.
//
// Pipeline: the same window through the host's pipeline itself (its capture and encode
// threads, its tick), repainted 30 times a second by another connection: each packet's capture
// stamp (taken once the pixels are read) to the packet, beside the floor's conversion + x264
// taking turns with it picture by picture in the same run (run in the pipeline's idle time
// after each packet).
//
// Lines that start with RATIO are the figures to compare between runs.
//
// Teardown: a busy 2560×1440 window streamed through the host's pipeline for a while, then the
// last reference dropped as a session's strand drops it: the time the dropping thread is held,
// for both codecs, through the pipeline factory (taken down on its teardown thread) and, for
// comparison, for a pipeline destroyed where it is dropped.
//
//   bench_capture [count] [sizes|teardown]   (default 300 pictures per size, both parts; run it
//                                             on two cores: taskset -c 0,1 bench_capture)
#include "HostKit/Encoders/SoftwareVideoEncoderFactory.hpp"
#include "HostKit/X11/WindowCapture.hpp"
#include "HostKit/Encoders/X264VideoEncoder.hpp"
#include "HostKit/Platform/MonotonicClock.hpp"
#include "HostKit/Video/PictureConversion.hpp"
#include "HostKit/Video/WindowCapturePipeline.hpp"
#include "HostKit/Video/WindowCapturePipelineFactory.hpp"

#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <libyuv/convert_from_argb.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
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

double mean(const std::vector<double>& values) {
    double sum = 0;
    for (const double value : values)
        sum += value;
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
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
    int resizes = 0; // the times the size was asked for again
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
        // The window manager fits a new window to the screen as it sees it at the map, and may
        // give a size one off the one asked for (1918 for 1919 now and then): asked again.
        for (; resizes < 5 && (attributes.width != wantedWidth || attributes.height != wantedHeight); ++resizes) {
            XResizeWindow(display, window, static_cast<unsigned>(wantedWidth), static_cast<unsigned>(wantedHeight));
            XSync(display, False);
            const auto deadline = Clock::now() + std::chrono::milliseconds(500);
            while (Clock::now() < deadline) {
                XEvent event;
                if (XCheckTypedWindowEvent(display, window, ConfigureNotify, &event) &&
                    event.xconfigure.width == wantedWidth && event.xconfigure.height == wantedHeight)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            XGetWindowAttributes(display, window, &attributes);
        }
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

// Per picture, in milliseconds.
struct Parts {
    std::vector<double> total, grab, convert, encode;
    void add(double grabbed, double converted, double encoded) {
        grab.push_back(grabbed);
        convert.push_back(converted);
        encode.push_back(encoded);
        total.push_back(grabbed + converted + encoded);
    }
};

struct Ours : Parts {
    std::vector<double> wholeGrab; // grab → packet measured in one piece (the parts' sum leaves out little)
    double cpuMillis = 0, wallMillis = 0; // over `pictures`
    int pictures = 0;
    int missed = 0;
    int retried = 0; // grabs that found no change yet: the damage notice came after the repaint's sync
    int keyframes = 0;
    std::vector<double> bytes; // each packet's
    double convertCpu = 0, encodeCpu = 0; // the process's CPU over the conversion, over x264
    double cpuPerPicture() const { return cpuMillis / pictures; }
    double convertCpuPerPicture() const { return convertCpu / pictures; }
    double encodeCpuPerPicture() const { return encodeCpu / pictures; }
    double wallPerPicture() const { return wallMillis / pictures; }
};

// The floor of each picture: the same pixmap read through shared memory into a buffer kept, the
// fastest BGRA → NV12 conversion into one buffer kept (ours or libyuv's BT.601 one, whichever is
// faster on this picture), and x264 alone on that picture, an encoder of its own fed the same
// sequence with the same stamps as ours.
struct Floor : Parts {
    std::vector<double> ourConversions, libyuvConversions;
    int keyframes = 0;
};

// The floor's bare pixmap read, on a connection of its own.
class BareGrab {
public:
    explicit BareGrab(const BenchWindow& target) : width_(target.width), height_(target.height) {
        display_ = XOpenDisplay(nullptr);
        XCompositeRedirectWindow(display_, target.window, CompositeRedirectAutomatic);
        window_ = target.window;
        pixmap_ = XCompositeNameWindowPixmap(display_, target.window);
        const int screen = DefaultScreen(display_);
        image_ = XShmCreateImage(display_, DefaultVisual(display_, screen), static_cast<unsigned>(DefaultDepth(display_, screen)),
                                 ZPixmap, nullptr, &shm_, static_cast<unsigned>(width_), static_cast<unsigned>(height_));
        shm_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line * image_->height), IPC_CREAT | 0600);
        shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
        shm_.readOnly = False;
        XShmAttach(display_, &shm_);
        XSync(display_, False);
        shmctl(shm_.shmid, IPC_RMID, nullptr);
    }
    BareGrab(const BareGrab&) = delete;
    BareGrab& operator=(const BareGrab&) = delete;
    ~BareGrab() {
        XShmDetach(display_, &shm_);
        XSync(display_, False);
        image_->data = nullptr;
        XDestroyImage(image_);
        shmdt(shm_.shmaddr);
        XFreePixmap(display_, pixmap_);
        XCompositeUnredirectWindow(display_, window_, CompositeRedirectAutomatic);
        XCloseDisplay(display_);
    }
    void read() { XShmGetImage(display_, pixmap_, image_, 0, 0, AllPlanes); }
    const std::uint8_t* pixels() const { return reinterpret_cast<const std::uint8_t*>(image_->data); }
    int stride() const { return image_->bytes_per_line; }

private:
    int width_, height_;
    Display* display_ = nullptr;
    Window window_ = 0;
    Pixmap pixmap_ = 0;
    XImage* image_ = nullptr;
    XShmSegmentInfo shm_{};
};

// ffmpeg's libx264 encoder through libavcodec, opened with what `ffmpeg -c:v libx264 -preset
// superfast -tune zerolatency -profile:v high -bf 0 -x264-params keyint=…:min-keyint=1:scenecut=0
// -b:v R -maxrate R -bufsize R` gives it: zerolatency's slice threads, one picture in and its
// packet out, as the host's x264 works.
class FfmpegX264 {
public:
    FfmpegX264(PictureSize size, std::int64_t kbps) {
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!codec) {
            error_ = "libavcodec has no libx264 encoder";
            return;
        }
        av_log_set_level(AV_LOG_ERROR); // x264's report lines (its settings, its totals) go nowhere
        context_ = avcodec_alloc_context3(codec);
        context_->width = static_cast<int>(size.width);
        context_->height = static_cast<int>(size.height);
        context_->pix_fmt = AV_PIX_FMT_NV12;
        context_->time_base = AVRational{1, static_cast<int>(kFps)};
        context_->framerate = AVRational{static_cast<int>(kFps), 1};
        context_->bit_rate = kbps * 1000;
        context_->rc_max_rate = kbps * 1000;
        context_->rc_buffer_size = static_cast<int>(kbps * 1000);
        context_->max_b_frames = 0;
        context_->color_primaries = AVCOL_PRI_BT709;
        context_->color_trc = AVCOL_TRC_BT709;
        context_->colorspace = AVCOL_SPC_BT709;
        context_->color_range = AVCOL_RANGE_MPEG;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "preset", kPreset, 0);
        av_dict_set(&options, "tune", "zerolatency", 0);
        av_dict_set(&options, "profile", "high", 0);
        av_dict_set(&options, "x264-params",
                    ("keyint=" + std::to_string(kFps * 3600) + ":min-keyint=1:scenecut=0").c_str(), 0);
        const int opened = avcodec_open2(context_, codec, &options);
        av_dict_free(&options);
        if (opened < 0) {
            error_ = "libavcodec's libx264 did not open (" + std::to_string(opened) + ")";
            return;
        }
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
    }
    FfmpegX264(const FfmpegX264&) = delete;
    FfmpegX264& operator=(const FfmpegX264&) = delete;
    ~FfmpegX264() {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&context_);
    }
    // Why it cannot encode; empty when it can.
    const std::string& error() const { return error_; }

    struct Packet {
        int bytes = 0;
        bool keyframe = false;
    };
    // The picture's packet; nothing when the encoder failed or held the picture back.
    std::optional<Packet> encode(const VideoPicture& picture) {
        if (!error_.empty())
            return std::nullopt;
        // The picture by reference (a buffer that frees nothing), so that libavcodec does not
        // copy it: x264 reads the planes itself, as ours does.
        AVBufferRef* reference = av_buffer_create(const_cast<std::uint8_t*>(picture.pixels->data()),
                                                  picture.pixels->size(), [](void*, std::uint8_t*) {}, nullptr,
                                                  AV_BUFFER_FLAG_READONLY);
        frame_->buf[0] = reference;
        frame_->format = AV_PIX_FMT_NV12;
        frame_->width = static_cast<int>(picture.size.width);
        frame_->height = static_cast<int>(picture.size.height);
        frame_->data[0] = const_cast<std::uint8_t*>(picture.luma());
        frame_->data[1] = const_cast<std::uint8_t*>(picture.chroma());
        frame_->linesize[0] = frame_->linesize[1] = static_cast<int>(picture.size.width);
        frame_->pts = nextPts_++;
        const int sent = avcodec_send_frame(context_, frame_);
        av_frame_unref(frame_);
        if (sent < 0 || avcodec_receive_packet(context_, packet_) < 0)
            return std::nullopt;
        const Packet out{packet_->size, (packet_->flags & AV_PKT_FLAG_KEY) != 0};
        av_packet_unref(packet_);
        return out;
    }

private:
    std::string error_;
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::int64_t nextPts_ = 0;
};

// ffmpeg's libx264 on ours' pictures, per picture: wall and process CPU in ms, bytes.
struct FfmpegEncodes {
    std::string error;
    std::vector<double> wall;
    double cpu = 0;
    std::vector<double> bytes;
    int keyframes = 0;
    int missed = 0; // pictures it failed or held back
};

// Ours and the floor on every picture of one sequence, taking turns picture by picture (which of
// the two goes first alternates, so neither always reads the pixmap the other just warmed), so
// that both see the same machine and the same content. The repainting is outside the timing.
void measure(BenchWindow& target, int count, std::int64_t kbps, Ours& ours, Floor& floor, FfmpegEncodes& ffmpeg) {
    const char* displayName = std::getenv("DISPLAY");
    X11WindowCapture capture(displayName ? displayName : "", std::make_shared<MonotonicClock>());
    capture.open(WindowHandle{static_cast<std::uint32_t>(target.window), 0,
                              PlaneRect{0, 0, static_cast<double>(target.width), static_cast<double>(target.height)},
                              "bench_capture", "bench"});
    const PictureSize size{target.width & ~1, target.height & ~1};
    X264VideoEncoder encoder(size, kFps, kFps, kbps, false);
    PictureConversion pictures;

    BareGrab bare(target);
    X264VideoEncoder floorEncoder(size, kFps, kFps, kbps, false);
    auto converted = std::make_shared<std::vector<std::uint8_t>>(VideoPicture::byteCount(size));
    const VideoPicture floorPicture{size, converted};
    std::uint8_t* luma = converted->data();
    std::uint8_t* chroma = luma + size.width * size.height;
    FfmpegX264 ffmpegEncoder(size, kbps);
    ffmpeg.error = ffmpegEncoder.error();

    const int warmUp = 10;
    for (int index = 0; index < warmUp + count; ++index) {
        const bool counted = index >= warmUp;
        target.paint(index);
        // Stamped kFps apart for both encoders: the rate control follows the stamps, and the
        // unthrottled grabs here come much closer together than a stream's pictures do.
        const auto stamp = static_cast<std::uint64_t>(index) * 1'000'000'000 / kFps;

        const auto runFloor = [&] {
            const auto start = Clock::now();
            bare.read();
            const double grabbed = millisSince(start);
            const auto ourStart = Clock::now();
            PictureConversion::bgraToNv12(bare.pixels(), bare.stride(), size.width, size.height, luma, chroma,
                                          size.width);
            const double ourConversion = millisSince(ourStart);
            const auto libyuvStart = Clock::now();
            libyuv::ARGBToNV12(bare.pixels(), bare.stride(), luma, static_cast<int>(size.width), chroma,
                               static_cast<int>(size.width), static_cast<int>(size.width),
                               static_cast<int>(size.height));
            const double libyuvConversion = millisSince(libyuvStart);
            const auto encodeStart = Clock::now();
            const std::optional<EncodedFrame> frame = floorEncoder.encode(floorPicture, stamp, false);
            const double encoded = millisSince(encodeStart);
            if (counted) {
                floor.ourConversions.push_back(ourConversion);
                floor.libyuvConversions.push_back(libyuvConversion);
                floor.add(grabbed, std::min(ourConversion, libyuvConversion), encoded);
                floor.keyframes += frame && frame->isKeyframe ? 1 : 0;
            }
        };
        if (index % 2 == 1)
            runFloor();

        // The process's CPU over ours alone: x264's slice threads work within encode().
        const double cpuStart = processCpuMillis();
        const auto start = Clock::now();
        std::optional<CapturedWindow> captured = capture.grab();
        int retries = 0;
        for (; !captured && retries < 1000; ++retries)
            captured = capture.grab(); // the change's notice is still on its way
        if (!captured) {
            ++ours.missed;
            if (index % 2 == 0)
                runFloor();
            continue;
        }
        const double grabbed = millisSince(start);
        const double convertCpuStart = processCpuMillis();
        const auto convertStart = Clock::now();
        const VideoPicture picture = pictures.convert(captured->pixels, size);
        const double convertedIn = millisSince(convertStart);
        const double convertCpuEnd = processCpuMillis();
        // ffmpeg's x264 on the same picture, right before ours' encode or right after it (the
        // order alternates), so that neither always finds the picture and the caches as the
        // other left them. Its turn between ours' steps is taken out of ours' whole.
        const auto ffmpegTurn = [&] {
            const double ffmpegCpuStart = processCpuMillis();
            const auto ffmpegStart = Clock::now();
            const std::optional<FfmpegX264::Packet> packet = ffmpegEncoder.encode(picture);
            const double ffmpegWall = millisSince(ffmpegStart);
            const double ffmpegCpu = processCpuMillis() - ffmpegCpuStart;
            if (!packet)
                ++ffmpeg.missed;
            else if (counted) {
                ffmpeg.wall.push_back(ffmpegWall);
                ffmpeg.cpu += ffmpegCpu;
                ffmpeg.bytes.push_back(packet->bytes);
                ffmpeg.keyframes += packet->keyframe ? 1 : 0;
            }
            return std::make_pair(ffmpegWall, ffmpegCpu);
        };
        const bool ffmpegFirst = ffmpeg.error.empty() && index % 2 == 1;
        const std::pair<double, double> between = ffmpegFirst ? ffmpegTurn() : std::make_pair(0.0, 0.0);
        const double encodeCpuStart = processCpuMillis();
        const auto encodeStart = Clock::now();
        const std::optional<EncodedFrame> frame = encoder.encode(picture, stamp, false);
        const double encoded = millisSince(encodeStart);
        const double whole = millisSince(start) - between.first;
        const double cpuEnd = processCpuMillis();
        const double cpu = cpuEnd - cpuStart - between.second;
        if (!frame)
            ++ours.missed;
        else if (counted) {
            ours.add(grabbed, convertedIn, encoded);
            ours.wholeGrab.push_back(whole);
            ours.retried += retries > 0 ? 1 : 0;
            ours.keyframes += frame->isKeyframe ? 1 : 0;
            ours.bytes.push_back(static_cast<double>(frame->payload.size()));
            ours.cpuMillis += cpu;
            ours.convertCpu += convertCpuEnd - convertCpuStart;
            ours.encodeCpu += cpuEnd - encodeCpuStart;
            ours.wallMillis += whole;
            ++ours.pictures;
        }
        if (!ffmpegFirst && ffmpeg.error.empty())
            ffmpegTurn();
        if (index % 2 == 0)
            runFloor();
    }
}

// Per picture, without ffmpeg's start-up: `encode` is the whole run (pipe read, crop and
// conversion, x264), `convert` the same without x264, `read` the pipe read alone.
struct Reference {
    bool ran = false;
    double wallPerPicture = 0;
    double cpuPerPicture = 0;
    bool convertRan = false, readRan = false;
    double convertWall = 0, convertCpu = 0, readWall = 0, readCpu = 0;
    bool grabRan = false;
    double grabWallPerPicture = 0; // x11grab alone
};

// A folder of this run's own for ffmpeg's reports.
std::string runFolder() {
    static const std::string folder = [] {
        std::string pattern = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : std::string("/tmp")) +
                              "/bench_capture.XXXXXX";
        return mkdtemp(pattern.data()) ? pattern : std::string();
    }();
    return folder;
}

// The pictures ffmpeg says it encoded, from its last progress line; -1 when it said none.
int framesReported(const std::string& log) {
    FILE* file = std::fopen(log.c_str(), "r");
    if (!file)
        return -1;
    std::string text;
    char chunk[4096];
    for (std::size_t read = 0; (read = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        text.append(chunk, read);
    std::fclose(file);
    const std::size_t at = text.rfind("frame=");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 6);
}

// One ffmpeg run; its wall time and CPU in milliseconds, or nothing when it failed or did not
// handle `pictures` pictures. `feed`, when given, writes ffmpeg's input into the pipe it is
// handed (and closes it).
std::optional<std::pair<double, double>> runFfmpeg(std::vector<std::string> arguments, int pictures,
                                                   const std::function<void(int)>& feed) {
    const std::string log = runFolder() + "/ffmpeg.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int input[2] = {-1, -1};
    if (feed) {
        if (pipe(input) != 0)
            return std::nullopt;
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_addclose(&actions, input[1]);
    }
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (feed) {
        ::close(input[0]);
        if (spawned == 0)
            feed(input[1]);
        ::close(input[1]);
    }
    if (spawned != 0)
        return std::nullopt;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    const double wall = millisSince(start);
    // A reference that handled another number of pictures did not do our work.
    const int frames = framesReported(log);
    if (frames != pictures) {
        std::printf("  ffmpeg handled %d pictures of the %d asked for: not counted\n", frames, pictures);
        return std::nullopt;
    }
    return std::make_pair(wall, cpuMillis(usage));
}

// ffmpeg's x264 on the window's own pictures, read raw from a pipe (every picture different
// from the one before, the sequence ours encodes), cropped to the even size ours encodes,
// converted to NV12, at the same preset, tune, bitrate, keyframe interval and scene-cut
// setting (none) as the host's encoder.
//
// What ffmpeg does besides x264 is measured apart by the same run with less of the work:
// `Stage::convert` stops after the crop and the conversion to NV12 (the pictures handed on
// raw), `Stage::read` after the pipe read (the pictures copied on untouched).
enum class Stage { read, convert, encode };

std::optional<std::pair<double, double>> runFfmpegEncode(const BenchWindow& target, int pictures, std::int64_t kbps,
                                                         Stage stage = Stage::encode) {
    const std::string rate = std::to_string(kbps) + "k";
    const std::string crop = "crop=" + std::to_string(target.width & ~1) + ":" + std::to_string(target.height & ~1) + ":0:0";
    std::vector<std::string> arguments = {
        "ffmpeg", "-hide_banner", "-loglevel", "error", "-stats", "-f", "rawvideo", "-pix_fmt", "bgr0",
        "-video_size", std::to_string(target.width) + "x" + std::to_string(target.height), "-framerate",
        std::to_string(kFps), "-i", "pipe:0", "-frames:v", std::to_string(pictures)};
    const std::vector<std::string> converting = {"-vf", crop, "-fps_mode", "passthrough", "-pix_fmt", "nv12"};
    const std::vector<std::string> encoding = {
        "-c:v", "libx264", "-preset", kPreset, "-tune", "zerolatency", "-bf", "0", "-x264-params",
        "keyint=" + std::to_string(kFps * 3600) + ":min-keyint=1:scenecut=0", "-b:v", rate, "-maxrate", rate,
        "-bufsize", rate};
    switch (stage) {
    case Stage::read: arguments.insert(arguments.end(), {"-c:v", "copy"}); break;
    case Stage::convert:
        arguments.insert(arguments.end(), converting.begin(), converting.end());
        arguments.insert(arguments.end(), {"-c:v", "rawvideo"});
        break;
    case Stage::encode:
        arguments.insert(arguments.end(), converting.begin(), converting.end());
        arguments.insert(arguments.end(), encoding.begin(), encoding.end());
        break;
    }
    arguments.insert(arguments.end(), {"-f", "null", "-"});
    return runFfmpeg(arguments, pictures, [&](int pipe) {
        for (int index = 0; index < pictures; ++index) {
            const std::vector<char>& picture = target.pictures[static_cast<std::size_t>(index % kPictures)];
            for (std::size_t written = 0; written < picture.size();) {
                const ssize_t wrote = ::write(pipe, picture.data() + written, picture.size() - written);
                if (wrote <= 0)
                    return;
                written += static_cast<std::size_t>(wrote);
            }
        }
    });
}

// x11grab's grab of the window's area alone, as fast as it goes, every grab passed on as is.
std::optional<std::pair<double, double>> runFfmpegGrab(const BenchWindow& target, int pictures) {
    const char* displayName = std::getenv("DISPLAY");
    const std::string input = std::string(displayName ? displayName : ":0") + "+" + std::to_string(target.rootX) +
                              "," + std::to_string(target.rootY);
    const std::string size = std::to_string(target.width & ~1) + "x" + std::to_string(target.height & ~1);
    return runFfmpeg({"ffmpeg", "-hide_banner", "-loglevel", "error", "-stats", "-f", "x11grab", "-draw_mouse", "0",
                      "-framerate", "1000", "-video_size", size, "-i", input, "-frames:v", std::to_string(pictures),
                      "-fps_mode", "passthrough", "-f", "null", "-"},
                     pictures, nullptr);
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

Reference measureFfmpeg(const BenchWindow& target, int count, std::int64_t kbps) {
    Reference reference;
    // Two runs, a few and `count` more pictures: the difference leaves ffmpeg's start-up out.
    const int few = 30;
    const auto perPicture = [&](Stage stage, bool& ran, double& wall, double& cpu) {
        const auto small = runFfmpegEncode(target, few, kbps, stage);
        const auto large = runFfmpegEncode(target, few + count, kbps, stage);
        if (small && large) {
            ran = true;
            wall = (large->first - small->first) / count;
            cpu = (large->second - small->second) / count;
        }
    };
    perPicture(Stage::encode, reference.ran, reference.wallPerPicture, reference.cpuPerPicture);
    perPicture(Stage::convert, reference.convertRan, reference.convertWall, reference.convertCpu);
    perPicture(Stage::read, reference.readRan, reference.readWall, reference.readCpu);
    // A grab costs about a millisecond: ten times as many of them, for ffmpeg's start-up to come
    // and go in the difference.
    const int grabs = 10 * count;
    const auto smallGrab = runFfmpegGrab(target, few);
    const auto largeGrab = runFfmpegGrab(target, few + grabs);
    if (smallGrab && largeGrab) {
        reference.grabRan = true;
        reference.grabWallPerPicture = (largeGrab->first - smallGrab->first) / grabs;
    }
    return reference;
}

// The host's pipeline itself, its capture and encode threads and its tick, on the window
// repainted kFps times a second by another connection: from each packet's capture stamp (taken
// once the pixels are read) to the packet, in ms, `count` packets (or what came in 60 s). Taking
// turns with it, picture by picture: once a packet is out (the pipeline then waits for its next
// tick), the floor's conversion and x264 alone on the window as it is then, its pixmap read
// outside the timing; so both see the same machine at the same moments.
struct PipelineRun {
    std::vector<double> latencies; // capture stamp → packet
    std::vector<double> floor;     // the floor's conversion + x264 of the picture after each packet
};

PipelineRun measurePipeline(BenchWindow& target, int count, std::int64_t kbps) {
    std::mutex lock;
    std::condition_variable arrived;
    PipelineRun run;
    CapturePipeline::Callbacks callbacks;
    callbacks.onPacket = [&](VideoPacket packet) {
        {
            const std::lock_guard<std::mutex> guard(lock);
            run.latencies.push_back(static_cast<double>(packet.encodedNanos - packet.captureNanos) / 1e6);
        }
        arrived.notify_all();
    };
    const char* displayName = std::getenv("DISPLAY");
    const WindowCapturePipeline::Parts parts{
        std::make_shared<X11WindowCaptureFactory>(displayName ? displayName : "", std::make_shared<MonotonicClock>()),
        std::make_shared<SoftwareVideoEncoderFactory>(), std::make_shared<MonotonicClock>()};
    const WindowHandle window{static_cast<std::uint32_t>(target.window), 0,
                              PlaneRect{0, 0, static_cast<double>(target.width), static_cast<double>(target.height)},
                              "bench_capture", "bench"};
    const PictureSize size{target.width & ~1, target.height & ~1};
    BareGrab bare(target);
    X264VideoEncoder floorEncoder(size, kFps, kFps, kbps, false);
    auto converted = std::make_shared<std::vector<std::uint8_t>>(VideoPicture::byteCount(size));
    const VideoPicture floorPicture{size, converted};
    std::uint8_t* luma = converted->data();
    std::uint8_t* chroma = luma + size.width * size.height;
    std::uint64_t stamp = 0;
    const auto floorPictureNow = [&] {
        bare.read();
        auto start = Clock::now();
        PictureConversion::bgraToNv12(bare.pixels(), bare.stride(), size.width, size.height, luma, chroma, size.width);
        const double ourConversion = millisSince(start);
        start = Clock::now();
        libyuv::ARGBToNV12(bare.pixels(), bare.stride(), luma, static_cast<int>(size.width), chroma,
                           static_cast<int>(size.width), static_cast<int>(size.width), static_cast<int>(size.height));
        const double libyuvConversion = millisSince(start);
        start = Clock::now();
        floorEncoder.encode(floorPicture, stamp, false);
        stamp += 1'000'000'000 / kFps;
        return std::min(ourConversion, libyuvConversion) + millisSince(start);
    };
    std::optional<Repainter> painter(std::in_place, target);
    {
        WindowCapturePipeline pipeline(false, callbacks, parts);
        pipeline.start(window, StreamRequest{window.windowID, kFps, kbps, VideoCodec::h264, StreamScale::native},
                       std::nullopt);
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        std::size_t seen = 0;
        for (;;) {
            std::unique_lock<std::mutex> guard(lock);
            if (!arrived.wait_until(guard, deadline, [&] { return run.latencies.size() > seen; }))
                break;
            seen = run.latencies.size();
            if (seen >= static_cast<std::size_t>(count) + 10)
                break;
            guard.unlock();
            const double floor = floorPictureNow();
            guard.lock();
            run.floor.push_back(floor);
        }
        pipeline.detach();
    }
    painter.reset();
    const std::lock_guard<std::mutex> guard(lock);
    // The first pictures (the keyframe, the encoders' start) are left out, as elsewhere.
    const auto skipped = [](const std::vector<double>& values) {
        return std::vector<double>(values.begin() + std::min<std::ptrdiff_t>(10, std::ssize(values)), values.end());
    };
    return PipelineRun{skipped(run.latencies), skipped(run.floor)};
}

// How long the thread that drops the last reference to a running pipeline is held, in ms.
struct Teardown {
    std::vector<double> factory, inPlace;
    int width = 0, height = 0; // the window's size as the window manager gave it
};

Teardown measureTeardown(VideoCodec codec, int runs) {
    Teardown teardown;
    BenchWindow target;
    if (!target.open(2560, 1440))
        return teardown;
    teardown.width = target.width;
    teardown.height = target.height;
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
    const std::string part = argc > 2 ? argv[2] : "";
    if (!part.empty() && part != "sizes" && part != "teardown") {
        std::fprintf(stderr, "bench_capture: unknown part \"%s\" (sizes or teardown)\n", part.c_str());
        return 2;
    }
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
    const std::vector<Size> sizes = {Size{1280, 720, 6000}, Size{1920, 1080, 10000}, Size{1918, 1055, 10000},
                                     Size{1919, 1055, 10000}};
    int unmeasured = 0;
    for (const Size& wanted : part == "teardown" ? std::vector<Size>{} : sizes) {
        BenchWindow target;
        if (!target.open(wanted.width, wanted.height)) {
            std::fprintf(stderr, "bench_capture: cannot open the display\n");
            return 1;
        }
        // A row measures the size it names or nothing: a window the window manager gave another
        // size would compare other work.
        if (target.width != wanted.width || target.height != wanted.height) {
            std::printf("\nNOT MEASURED: window asked for %dx%d got %dx%d after %d resizes; the bench goes on\n",
                        wanted.width, wanted.height, target.width, target.height, target.resizes);
            ++unmeasured;
            target.close();
            continue;
        }
        if (target.resizes > 0)
            std::printf("\n(window %dx%d got its size after %d resizes)\n", wanted.width, wanted.height,
                        target.resizes);
        Ours ours;
        Floor floor;
        FfmpegEncodes ffmpeg;
        measure(target, count, wanted.kbps, ours, floor, ffmpeg);
        std::printf("\nwindow %dx%d, picture %dx%d at %lld kbit/s, %zu pictures (%d missed, %d waited for the "
                    "change's notice; keyframes ours %d, floor %d)\n",
                    target.width, target.height, target.width & ~1, target.height & ~1,
                    static_cast<long long>(wanted.kbps), ours.total.size(), ours.missed, ours.retried,
                    ours.keyframes, floor.keyframes);
        const auto row = [](const char* name, const Parts& parts) {
            std::printf("  %-6s grab→packet p50 %6.2f p95 %6.2f | grab p50 %5.2f p95 %5.2f | conversion p50 %5.2f "
                        "p95 %5.2f | encode p50 %5.2f p95 %5.2f  (ms)\n",
                        name, percentile(parts.total, 0.5), percentile(parts.total, 0.95), percentile(parts.grab, 0.5),
                        percentile(parts.grab, 0.95), percentile(parts.convert, 0.5), percentile(parts.convert, 0.95),
                        percentile(parts.encode, 0.5), percentile(parts.encode, 0.95));
        };
        row("ours", ours);
        row("floor", floor);
        std::printf("  RATIO %dx%d ours / floor: p50 %.3f, p95 %.3f | grab→packet in one piece p50 %.2f p95 %.2f ms | wall "
                    "%.2f ms/picture, cpu %.2f ms/picture\n",
                    target.width, target.height, percentile(ours.total, 0.5) / percentile(floor.total, 0.5),
                    percentile(ours.total, 0.95) / percentile(floor.total, 0.95), percentile(ours.wholeGrab, 0.5),
                    percentile(ours.wholeGrab, 0.95), ours.wallPerPicture(), ours.cpuPerPicture());
        std::printf("  floor's conversions: ours BT.709 p50 %.2f ms, libyuv BT.601 p50 %.2f ms\n",
                    percentile(floor.ourConversions, 0.5), percentile(floor.libyuvConversions, 0.5));
        // Our x264 beside ffmpeg's on the same pictures, taking turns.
        if (!ffmpeg.error.empty())
            std::printf("  ffmpeg's libx264 in process: %s; no reference\n", ffmpeg.error.c_str());
        else if (ffmpeg.wall.empty())
            std::printf("  ffmpeg's libx264 in process gave no packet (%d pictures failed or held back); no "
                        "reference\n",
                        ffmpeg.missed);
        else {
            const double ffmpegCpu = ffmpeg.cpu / static_cast<double>(ffmpeg.wall.size());
            std::printf("  x264 on the same pictures, ms: ours p50 %.2f p95 %.2f cpu %.2f/picture, %.0f bytes/picture "
                        "(keyframes %d) | ffmpeg's libx264 in process p50 %.2f p95 %.2f cpu %.2f/picture, %.0f "
                        "bytes/picture (keyframes %d, %d pictures failed or held back)\n",
                        percentile(ours.encode, 0.5), percentile(ours.encode, 0.95), ours.encodeCpuPerPicture(),
                        mean(ours.bytes), ours.keyframes, percentile(ffmpeg.wall, 0.5), percentile(ffmpeg.wall, 0.95),
                        ffmpegCpu, mean(ffmpeg.bytes), ffmpeg.keyframes, ffmpeg.missed);
            std::printf("  RATIO %dx%d our x264 / ffmpeg's libx264 on the same pictures (A/B, in process): p50 %.3f, "
                        "p95 %.3f, cpu %.3f\n",
                        target.width, target.height, percentile(ours.encode, 0.5) / percentile(ffmpeg.wall, 0.5),
                        percentile(ours.encode, 0.95) / percentile(ffmpeg.wall, 0.95),
                        ours.encodeCpuPerPicture() / ffmpegCpu);
        }
        // The same work on the host's threads, beside the floor's conversion and x264 alone taking
        // turns with it in the same run.
        const PipelineRun pipelined = measurePipeline(target, count, wanted.kbps);
        std::printf("  pipeline (threads, %lld pictures/s repainted): capture stamp → packet p50 %.2f p95 %.2f ms over "
                    "%zu | floor conversion + x264 in turn p50 %.2f p95 %.2f over %zu\n",
                    static_cast<long long>(kFps), percentile(pipelined.latencies, 0.5),
                    percentile(pipelined.latencies, 0.95), pipelined.latencies.size(),
                    percentile(pipelined.floor, 0.5), percentile(pipelined.floor, 0.95), pipelined.floor.size());
        std::printf("  RATIO %dx%d pipeline / floor (A/B): p50 %.3f, p95 %.3f\n", target.width, target.height,
                    percentile(pipelined.latencies, 0.5) / percentile(pipelined.floor, 0.5),
                    percentile(pipelined.latencies, 0.95) / percentile(pipelined.floor, 0.95));
        if (withReference) {
            const Reference reference = measureFfmpeg(target, count, wanted.kbps);
            if (reference.ran && reference.convertRan && reference.readRan) {
                // ffmpeg's parts by difference, each on a line of its own: what it does around
                // x264 is no work of ours, and stays out of the ratios.
                const double x264Wall = reference.wallPerPicture - reference.convertWall;
                const double x264Cpu = reference.cpuPerPicture - reference.convertCpu;
                const double swscaleWall = reference.convertWall - reference.readWall;
                const double swscaleCpu = reference.convertCpu - reference.readCpu;
                std::printf("  ffmpeg in its own process, per picture, wall / cpu ms: pipe read %.2f / %.2f\n",
                            reference.readWall, reference.readCpu);
                std::printf("  ffmpeg in its own process, per picture, wall / cpu ms: crop + swscale to NV12 %.2f / "
                            "%.2f (ours: conversion %.2f / %.2f)\n",
                            swscaleWall, swscaleCpu, mean(ours.convert), ours.convertCpuPerPicture());
                std::printf("  ffmpeg in its own process, per picture, wall / cpu ms: x264 %.2f / %.2f "
                            "(ours: x264 %.2f / %.2f); the whole run %.2f / %.2f\n",
                            x264Wall, x264Cpu, mean(ours.encode), ours.encodeCpuPerPicture(),
                            reference.wallPerPicture, reference.cpuPerPicture);
            } else {
                std::printf("  ffmpeg rawvideo → x264 (or a run of its parts) failed: no reference\n");
            }
            if (reference.grabRan)
                std::printf("  ffmpeg x11grab alone %.2f ms/picture | RATIO %dx%d our grab p50 / x11grab %.3f\n",
                            reference.grabWallPerPicture, target.width, target.height, percentile(ours.grab, 0.5) / reference.grabWallPerPicture);
            else
                std::printf("  ffmpeg x11grab failed: no reference\n");
        }
        target.close();
    }

    for (const VideoCodec codec : part == "sizes" ? std::vector<VideoCodec>{} : std::vector{VideoCodec::h264, VideoCodec::hevc}) {
        const Teardown teardown = measureTeardown(codec, 5);
        std::printf("\nteardown of a busy %dx%d %s stream: the dropping thread held p50 %.2f ms, max %.2f ms "
                    "(destroyed in place: p50 %.2f ms, max %.2f ms)\n",
                    teardown.width, teardown.height, codec == VideoCodec::h264 ? "H.264" : "HEVC",
                    percentile(teardown.factory, 0.5),
                    percentile(teardown.factory, 1.0), percentile(teardown.inPlace, 0.5),
                    percentile(teardown.inPlace, 1.0));
    }
    if (!runFolder().empty())
        std::filesystem::remove_all(runFolder());
    if (unmeasured > 0)
        std::printf("\n%d row(s) not measured: the window manager did not give the size asked for\n", unmeasured);
    return 0;
}
