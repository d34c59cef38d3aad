// encoder_settings.cpp
//
// bench_encoder_settings: which x264 / x265 setting gives the stream the shortest encode for a
// quality loss nobody would see. For 1280 × 720 at 6 Mbit/s and 1920 × 1080 at 10 Mbit/s (60
// pictures a second), on two windows that change as real ones do (a document scrolling, a video
// playing; see DesktopPictures.hpp), every combination of
//   preset ultrafast / superfast / veryfast × tune zerolatency / none × 1 or 2 threads
// (x264: sliced threads; x265: one frame thread, its wavefront rows on a pool of that size)
// is set up as the host's encoders set up theirs (no B-frames, one-second VBV, PSNR on, x265's
// NV12 → I420 step included) and fed the same pictures back to back. Reported per setting:
// the encode call's p50 / p95 over both windows, the pictures it holds back before the first
// packet (each one a picture interval of delay in a live stream), and the quality: every packet
// decoded with libavcodec and compared with the source's luma, mean PSNR per window.
// Run it on the cores the host would get, e.g. `taskset -c 0,1 bench_encoder_settings`; the
// machine's load average is printed with the figures.
//
//   bench_encoder_settings [pictures]   (default 90 per window, size and setting)
#include "HostKit/Video/Nv12Kernels.hpp"
#include "video/DesktopPictures.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}
#include <libyuv/convert.h>
#include <stdint.h>
#include <x264.h>
#include <x265.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace skarvo;
using Clock = std::chrono::steady_clock;

// Feeds both encoders' frame rate and their keyframe distance; the timed loop itself does not wait
// between pictures.
constexpr int kFps = 60;

enum class Codec { h264, hevc };

// One row of the result table. `threads` means something different per codec: slices of one
// picture for x264, the size of the worker pool for x265.
struct Setting {
    Codec codec;
    const char* preset;
    bool zeroLatency;
    int threads;
};

// Luma rows first, then interleaved chroma at half the height, both with a stride equal to the
// width. At 1280 × 720 that is 921600 + 460800 = 1382400 bytes, and the quality check reads only
// the first 921600.
struct Picture {
    std::vector<std::uint8_t> nv12;
};

// Takes the values by copy, so sorting leaves the caller's list in its order. The index is rounded
// down, with no interpolation: for 180 values p50 is 0.5 × 179 = 89.5, so element 89, and p95 is
// element 170. An empty list gives 0, which is what a setting whose encoder did not open prints.
double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// Swallows x264's messages. The log level itself has to stay at info, because x264 switches its
// PSNR measurement off below that level.
void quietX264(void*, int, const char*, va_list) {}

// One encoder of either kind, set up as the host's: Annex B here only so the decoder takes the
// packets as they are.
class BenchEncoder {
public:
    // Fills the members of one codec only; the other's pointers stay null. The preset call comes
    // first because it writes the whole parameter block: a field set before it would be lost, and
    // the fields below are meant to override what preset and tune chose.
    BenchEncoder(const Setting& setting, int width, int height, int kbps) : setting_(setting), width_(width), height_(height) {
        // A null tune leaves the preset's own lookahead in place; whatever delay that brings shows
        // up as held-back pictures in `run`.
        const char* tune = setting.zeroLatency ? "zerolatency" : nullptr;
        switch (setting.codec) {
        case Codec::h264: {
            x264_param_default_preset(&x264Param_, setting.preset, tune);
            x264Param_.i_width = width;
            x264Param_.i_height = height;
            x264Param_.i_csp = X264_CSP_NV12;
            x264Param_.pf_log = quietX264;
            x264Param_.i_log_level = X264_LOG_INFO;
            // Rate control goes by the fixed frame rate, not by timestamps, so `encode` can use a
            // plain picture counter as pts.
            x264Param_.b_vfr_input = 0;
            x264Param_.i_fps_num = kFps;
            x264Param_.i_fps_den = 1;
            // Without B-frames packets come out in the order the pictures went in. QualityCheck
            // depends on that when it pairs the n-th decoded picture with the n-th source.
            x264Param_.i_bframe = 0;
            x264Param_.i_threads = setting.threads;
            // Set explicitly for both tunes. With two threads and no slices x264 would work on two
            // pictures at once, which delays output by a picture and would blur the comparison of
            // tunes.
            x264Param_.b_sliced_threads = setting.threads > 1;
            x264_param_apply_profile(&x264Param_, "high");
            x264Param_.rc.i_rc_method = X264_RC_ABR;
            x264Param_.rc.i_bitrate = kbps;
            x264Param_.rc.i_vbv_max_bitrate = kbps;
            // The buffer is in kbit and the rate in kbit/s, so equal numbers make one second: 6000
            // kbit at 6000 kbit/s.
            x264Param_.rc.i_vbv_buffer_size = kbps;
            // 60 × 3600 = 216000 pictures, an hour of stream. With scene cuts off as well, a
            // shorter run has its one keyframe at the start, so later keyframes do not distort the
            // timings.
            x264Param_.i_keyint_max = kFps * 3600;
            x264Param_.i_keyint_min = 1;
            x264Param_.i_scenecut_threshold = 0;
            x264Param_.analyse.b_psnr = 1;
            x264Param_.b_annexb = 1;
            // Puts the parameter sets into the stream ahead of the keyframe. The decoder is opened
            // without extradata, so it has no other way to get them.
            x264Param_.b_repeat_headers = 1;
            x264_ = x264_encoder_open(&x264Param_);
            return;
        }
        case Codec::hevc: {
            x265Param_ = x265_param_alloc();
            x265_param_default_preset(x265Param_, setting.preset, tune);
            x265Param_->sourceWidth = width;
            x265Param_->sourceHeight = height;
            x265Param_->internalCsp = X265_CSP_I420;
            x265Param_->fpsNum = kFps;
            x265Param_->fpsDenom = 1;
            // As with x264, a level below info would turn the PSNR measurement off. No callback is
            // installed here, so x265's messages go to stderr, apart from the table on stdout.
            x265Param_->logLevel = X265_LOG_INFO;
            // More frame threads would encode pictures in parallel and return packets later. With
            // one, the pool's threads can share only the work inside a picture.
            x265Param_->frameNumThreads = 1;
            pool_ = std::to_string(setting.threads);
            // The parameter block is given a pointer to the text, which is why the string is a
            // member and not a local of this constructor.
            x265Param_->numaPools = pool_.c_str();
            x265Param_->bframes = 0;
            x265Param_->rc.rateControlMode = X265_RC_ABR;
            x265Param_->rc.bitrate = kbps;
            x265Param_->rc.vbvMaxBitrate = kbps;
            x265Param_->rc.vbvBufferSize = kbps;
            x265Param_->keyframeMax = kFps * 3600;
            x265Param_->keyframeMin = 1;
            x265Param_->scenecutThreshold = 0;
            x265Param_->bOpenGOP = 0;
            x265Param_->bEnablePsnr = 1;
            x265Param_->bAnnexB = 1;
            x265Param_->bRepeatHeaders = 1;
            x265_ = x265_encoder_open(x265Param_);
            x265Input_ = x265_picture_alloc();
            x265_picture_init(x265Param_, x265Input_);
            x265Output_ = x265_picture_alloc();
            x265_picture_init(x265Param_, x265Output_);
            i420_.resize(static_cast<std::size_t>(width) * height * 3 / 2);
            return;
        }
        }
    }

    // Tests each pointer by itself: only one codec's members were filled, and on the x265 side the
    // parameters and pictures exist even if the encoder failed to open. The encoder is closed
    // before the parameters it was opened with are freed.
    ~BenchEncoder() {
        if (x264_)
            x264_encoder_close(x264_);
        if (x265_)
            x265_encoder_close(x265_);
        if (x265Input_)
            x265_picture_free(x265Input_);
        if (x265Output_)
            x265_picture_free(x265Output_);
        if (x265Param_)
            x265_param_free(x265Param_);
    }

    // Must be checked before `encode`, which passes the encoder pointer on without testing it.
    bool opened() const { return x264_ || x265_; }

    // The packet the call gives back (possibly of an earlier picture, possibly none); null
    // `nv12` drains what the encoder holds.
    std::vector<std::uint8_t> encode(const std::uint8_t* nv12) {
        std::vector<std::uint8_t> packet;
        switch (setting_.codec) {
        case Codec::h264: {
            x264_picture_t in;
            x264_picture_init(&in);
            in.img.i_csp = X264_CSP_NV12;
            in.img.i_plane = 2;
            in.img.i_stride[0] = width_;
            in.img.i_stride[1] = width_;
            // x264's plane pointers are not const, hence the casts; it copies the picture into its
            // own frame during the call, so the source stays unchanged.
            in.img.plane[0] = const_cast<std::uint8_t*>(nv12);
            in.img.plane[1] = const_cast<std::uint8_t*>(nv12 + static_cast<std::size_t>(width_) * height_);
            in.i_pts = pts_++;
            x264_picture_t out;
            x264_nal_t* nals = nullptr;
            int count = 0;
            // The result is the packet's size, 0 when the picture is held back, or negative on an
            // error. The last two both return an empty vector, so a caller cannot tell them apart.
            if (x264_encoder_encode(x264_, &nals, &count, nv12 ? &in : nullptr, &out) > 0)
                for (int index = 0; index < count; ++index)
                    packet.insert(packet.end(), nals[index].p_payload, nals[index].p_payload + nals[index].i_payload);
            return packet;
        }
        case Codec::hevc: {
            if (nv12) {
                // I420 in one buffer: at 1280 × 720, Y starts at 0, U at 921600 and V at 1152000.
                // The halves are exact only for even sizes, as both sizes used here are. x265
                // copies the planes during the encode call, so the buffer can be overwritten for
                // the next picture.
                std::uint8_t* y = i420_.data();
                std::uint8_t* u = y + static_cast<std::size_t>(width_) * height_;
                std::uint8_t* v = u + static_cast<std::size_t>(width_ / 2) * (height_ / 2);
                libyuv::NV12ToI420(nv12, width_, nv12 + static_cast<std::size_t>(width_) * height_, width_, y, width_, u,
                                   width_ / 2, v, width_ / 2, width_, height_);
                x265Input_->planes[0] = y;
                x265Input_->planes[1] = u;
                x265Input_->planes[2] = v;
                x265Input_->stride[0] = width_;
                x265Input_->stride[1] = width_ / 2;
                x265Input_->stride[2] = width_ / 2;
                x265Input_->colorSpace = X265_CSP_I420;
                x265Input_->bitDepth = 8;
                x265Input_->pts = pts_++;
            }
            x265_nal* nals = nullptr;
            std::uint32_t count = 0;
            if (x265_encoder_encode(x265_, &nals, &count, nv12 ? x265Input_ : nullptr, x265Output_) > 0)
                for (std::uint32_t index = 0; index < count; ++index)
                    packet.insert(packet.end(), nals[index].payload, nals[index].payload + nals[index].sizeBytes);
            return packet;
        }
        }
        return packet;
    }

private:
    Setting setting_;
    int width_, height_;
    std::int64_t pts_ = 0;
    x264_param_t x264Param_{};
    // Owned by this object, like the x265 pointers below. Null means "not this codec" or "did not
    // open", which `opened` and the destructor rely on.
    x264_t* x264_ = nullptr;
    x265_param* x265Param_ = nullptr;
    x265_encoder* x265_ = nullptr;
    x265_picture* x265Input_ = nullptr;
    x265_picture* x265Output_ = nullptr;
    std::string pool_;
    std::vector<std::uint8_t> i420_;
};

// libavcodec's decoder of the stream; each decoded picture's luma PSNR against its source.
class QualityCheck {
public:
    explicit QualityCheck(Codec codec) {
        const AVCodec* decoder = avcodec_find_decoder(codec == Codec::h264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
        context_ = avcodec_alloc_context3(decoder);
        // Frame threads in the decoder would delay its output. One thread and the low-delay flag
        // let pictures come out as soon as their packets are in.
        context_->thread_count = 1;
        context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
        avcodec_open2(context_, decoder, nullptr);
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
    }
    ~QualityCheck() {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&context_);
    }

    // Decodes `bytes` (none drains the decoder), comparing what comes out with the next sources.
    void decode(const std::vector<std::uint8_t>& bytes, const std::vector<Picture>& sources, int width, int height) {
        if (bytes.empty()) {
            // A null packet puts the decoder into draining, after which it takes no further
            // packets. An empty `bytes` may therefore be passed only once, as the last call.
            avcodec_send_packet(context_, nullptr);
        } else {
            // Allocates the zeroed padding libavcodec requires behind the data, which the vector
            // does not have; hence the copy.
            av_new_packet(packet_, static_cast<int>(bytes.size()));
            std::memcpy(packet_->data, bytes.data(), bytes.size());
            avcodec_send_packet(context_, packet_);
            av_packet_unref(packet_);
        }
        // One packet can yield no picture or several, so this reads until the decoder has nothing
        // more to give.
        while (avcodec_receive_frame(context_, frame_) == 0) {
            const std::uint8_t* source = sources[decoded_ % sources.size()].nv12.data();
            double squares = 0;
            for (int y = 0; y < height; ++y) {
                // The decoder may pad its rows, so they are stepped by its line size; the source
                // rows are packed at exactly `width`.
                const std::uint8_t* row = frame_->data[0] + static_cast<std::ptrdiff_t>(y) * frame_->linesize[0];
                const std::uint8_t* original = source + static_cast<std::size_t>(y) * width;
                for (int x = 0; x < width; ++x) {
                    const int difference = int(row[x]) - int(original[x]);
                    squares += difference * difference;
                }
            }
            const double mse = squares / (static_cast<double>(width) * height);
            // An identical picture has an error of 0 and would give infinity, so the value is
            // capped at 99 dB. For scale, a mean squared error of 6.5025 gives 65025 / 6.5025 =
            // 10000, that is 40 dB.
            psnr.push_back(mse <= 0 ? 99.0 : std::min(99.0, 10 * std::log10(255.0 * 255.0 / mse)));
            ++decoded_;
            av_frame_unref(frame_);
        }
    }

    std::vector<double> psnr;

private:
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    // Pictures decoded so far, and so the index of the source the next one is compared with.
    std::size_t decoded_ = 0;
};

// The figures of one setting on one window. The zeros stand if the encoder did not open.
struct Outcome {
    std::vector<double> millis;
    int heldBack = 0;
    double meanPSNR = 0;
    double lowestPSNR = 0;
    std::size_t bytes = 0;
};

// Encodes the pictures one after another and decodes each packet as it arrives, then drains the
// encoder, and only after that the decoder. Both objects live for this one call, so no setting
// inherits rate control state from the one before.
Outcome run(const Setting& setting, const std::vector<Picture>& pictures, int width, int height, int kbps) {
    Outcome outcome;
    BenchEncoder encoder(setting, width, height, kbps);
    if (!encoder.opened())
        return outcome;
    QualityCheck check(setting.codec);
    int packets = 0;
    for (std::size_t index = 0; index < pictures.size(); ++index) {
        const Clock::time_point start = Clock::now();
        std::vector<std::uint8_t> packet = encoder.encode(pictures[index].nv12.data());
        // The clock stops before decoding starts. The time covers the encoder call, the copy into
        // the packet vector and, for x265, the NV12 → I420 step.
        outcome.millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // An empty packet must not reach `check.decode`, which would take it as the end of the
        // stream. Only the gaps before the first packet count as held back: if the fourth call
        // gives the first packet, the figure is 3.
        if (packet.empty()) {
            if (packets == 0)
                ++outcome.heldBack;
            continue;
        }
        ++packets;
        outcome.bytes += packet.size();
        check.decode(packet, pictures, width, height);
    }
    // Pictures still inside the encoder are fetched here for the quality figures. These calls are
    // left out of the timings, since no new picture goes in.
    for (std::vector<std::uint8_t> rest = encoder.encode(nullptr); !rest.empty(); rest = encoder.encode(nullptr)) {
        outcome.bytes += rest.size();
        check.decode(rest, pictures, width, height);
    }
    check.decode({}, pictures, width, height);
    if (!check.psnr.empty()) {
        double sum = 0;
        for (const double value : check.psnr)
            sum += value;
        // A mean of the pictures' dB values, not the PSNR of the mean error, so a single bad
        // picture shows more clearly in the lowest value beside it.
        outcome.meanPSNR = sum / static_cast<double>(check.psnr.size());
        outcome.lowestPSNR = *std::min_element(check.psnr.begin(), check.psnr.end());
    }
    return outcome;
}

// The first figure of /proc/loadavg is the one-minute average. Where the file cannot be opened or
// read the result is -1, which no real load can be.
double loadAverage() {
    double load = -1;
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = -1;
        std::fclose(file);
    }
    return load;
}

} // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and so becomes 10, the smallest run allowed.
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 90;
    std::printf("%d pictures per window, size and setting, %d pictures/s; load average at start %.2f\n", count, kFps,
                loadAverage());
    // 2 codecs × 3 presets × 2 tunes × 2 thread counts = 24 settings, in the order the table lists
    // them.
    std::vector<Setting> settings;
    for (const Codec codec : {Codec::h264, Codec::hevc})
        for (const char* preset : {"ultrafast", "superfast", "veryfast"})
            for (const bool zeroLatency : {true, false})
                for (const int threads : {2, 1})
                    settings.push_back({codec, preset, zeroLatency, threads});

    struct Size {
        int width, height, kbps;
    };
    for (const Size& size : {Size{1280, 720, 6000}, Size{1920, 1080, 10000}}) {
        // Indexed by setting, then by window in the order of the loop below: 0 is the text, 1 the
        // video. The table reads them by these numbers, so changing that order would swap its
        // columns.
        std::vector<std::vector<Outcome>> outcomes(settings.size());
        for (const bench::WindowContent content : {bench::WindowContent::scrollingText, bench::WindowContent::playingVideo}) {
            // The whole sequence is painted and converted before any encoder runs, so neither step
            // is timed and all settings see the same bytes. At 1920 × 1080, 90 pictures take about
            // 280 MB, released before the next window is built.
            std::vector<Picture> pictures(static_cast<std::size_t>(count));
            std::vector<std::uint8_t> bgra;
            for (int index = 0; index < count; ++index) {
                bench::paintWindowPicture(content, index, size.width, size.height, bgra);
                Picture& picture = pictures[static_cast<std::size_t>(index)];
                picture.nv12.resize(static_cast<std::size_t>(size.width) * size.height * 3 / 2);
                convertBgraToNv12(fastestNv12Kernel(), bgra.data(), size.width * 4, size.width, size.height,
                                  picture.nv12.data(), picture.nv12.data() + static_cast<std::size_t>(size.width) * size.height,
                                  size.width);
            }
            for (std::size_t index = 0; index < settings.size(); ++index)
                outcomes[index].push_back(run(settings[index], pictures, size.width, size.height, size.kbps));
        }
        std::printf("\n%dx%d at %d kbit/s, load average %.2f\n", size.width, size.height, size.kbps, loadAverage());
        std::printf("| codec | preset | tune | threads | encode p50 ms | p95 ms | held back | PSNR-Y text (lowest) dB | "
                    "PSNR-Y video (lowest) dB |\n|---|---|---|---|---|---|---|---|---|\n");
        for (std::size_t index = 0; index < settings.size(); ++index) {
            const Setting& setting = settings[index];
            // Both windows' times are pooled before the percentiles are taken, so p95 leans
            // towards the slower window; averaging two separate percentiles would give a different
            // figure.
            std::vector<double> millis;
            for (const Outcome& outcome : outcomes[index])
                millis.insert(millis.end(), outcome.millis.begin(), outcome.millis.end());
            const Outcome& text = outcomes[index][0];
            const Outcome& video = outcomes[index][1];
            std::printf("| %s | %s | %s | %d%s | %.2f | %.2f | %d | %.2f (%.2f) | %.2f (%.2f) |\n",
                        setting.codec == Codec::h264 ? "x264" : "x265", setting.preset,
                        setting.zeroLatency ? "zerolatency" : "none", setting.threads,
                        setting.threads > 1 ? (setting.codec == Codec::h264 ? " sliced" : " wpp") : "",
                        percentile(millis, 0.5), percentile(millis, 0.95), std::max(text.heldBack, video.heldBack),
                        text.meanPSNR, text.lowestPSNR, video.meanPSNR, video.lowestPSNR);
            std::fflush(stdout);
        }
    }
    return 0;
}
