// X264VideoEncoder.cpp
#include "HostKit/Encoders/X264VideoEncoder.hpp"

#include "HostKit/Core/SpikeError.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>

namespace skarvo {
namespace {

// What the encoder reports when it cannot be opened, whatever x264 said.
constexpr std::int32_t kCannotOpen = -12908;

// x264 computes its per-picture statistics (PSNR among them) only at log level INFO; its lines
// would fill the host's standard error, so they go nowhere.
void silentLog(void*, int, const char*, va_list) {}

int clampedInt(std::int64_t value) { return static_cast<int>(std::clamp<std::int64_t>(value, 1, INT_MAX)); }

void setRate(x264_param_t& param, std::int64_t kbps) {
    param.rc.i_rc_method = X264_RC_ABR;
    param.rc.i_bitrate = clampedInt(kbps);
    param.rc.i_vbv_max_bitrate = clampedInt(kbps);
    param.rc.i_vbv_buffer_size = clampedInt(kbps); // one second of video
}

} // namespace

X264VideoEncoder::X264VideoEncoder(PictureSize size, std::int64_t fps, std::int64_t expectedFrameRate,
                                   std::int64_t bitrateKbps, bool measuresQuality)
    : size_(size), openedFps_(static_cast<double>(clampedInt(expectedFrameRate))),
      maximumFps_(static_cast<double>(std::max(fps, expectedFrameRate))), wantedKbps_(bitrateKbps),
      givenKbps_(bitrateKbps) {
    // "superfast" keeps CABAC and 8x8 transforms, so the stream is High profile; "ultrafast"
    // drops them and can only say Constrained Baseline. Measured (bench_encoder_settings, 2
    // cores): ultrafast encodes in about two thirds of the time, but the stream announces High;
    // veryfast costs 1.6x the time at 1080p for no better luma PSNR; without "zerolatency" the
    // encoder holds pictures back. x264's default thread count with "zerolatency" is sliced
    // threads, one picture in and its packet out.
    if (x264_param_default_preset(&param_, "superfast", "zerolatency") < 0)
        throw SpikeError::encoder(kCannotOpen);
    param_.i_width = static_cast<int>(size.width);
    param_.i_height = static_cast<int>(size.height);
    param_.i_csp = X264_CSP_NV12;
    param_.pf_log = silentLog;
    param_.i_log_level = X264_LOG_INFO;
    // The rate control spreads the bitrate over this frame rate. x264 could follow the pictures'
    // stamps instead (variable frame rate input), but only by holding each picture back until
    // the next one arrives, a whole frame interval of delay; the rate given to it is corrected
    // for the pictures' measured rate instead (follow()).
    param_.b_vfr_input = 0;
    param_.i_fps_num = static_cast<std::uint32_t>(clampedInt(expectedFrameRate));
    param_.i_fps_den = 1;
    settings_.push_back({"RealTime", 0}); // zerolatency: no lookahead, no frame delay
    param_.i_bframe = 0;
    settings_.push_back({"AllowFrameReordering", 0});
    settings_.push_back({"ProfileLevel", x264_param_apply_profile(&param_, "high")});
    setRate(param_, bitrateKbps);
    settings_.push_back({"AverageBitRate", 0});
    settings_.push_back({"ExpectedFrameRate", 0});
    param_.i_keyint_max = clampedInt(fps * 3600);
    param_.i_keyint_min = 1;
    param_.i_scenecut_threshold = 0;
    settings_.push_back({"MaxKeyFrameInterval", 0});
    // x264 measures every picture or none; only an encoder whose pictures may be refined does.
    param_.analyse.b_psnr = measuresQuality ? 1 : 0;
    settings_.push_back({"CalculateMeanSquaredError", 0});
    param_.b_annexb = 0;
    param_.b_repeat_headers = 1;
    param_.vui.i_colorprim = 1; // BT.709
    param_.vui.i_transfer = 1;
    param_.vui.i_colmatrix = 1;
    param_.vui.b_fullrange = 0;
    encoder_ = x264_encoder_open(&param_);
    if (!encoder_)
        throw SpikeError::encoder(kCannotOpen);
}

X264VideoEncoder::~X264VideoEncoder() { x264_encoder_close(encoder_); }

std::optional<std::string> X264VideoEncoder::encoderID() const { return "x264 0." + std::to_string(X264_BUILD); }

std::optional<EncodedFrame> X264VideoEncoder::encode(const VideoPicture& picture, std::uint64_t presentationNanos,
                                                     bool measuresQuality) {
    if (picture.size != size_ || !picture.pixels)
        return std::nullopt;
    follow(presentationNanos);
    const bool keyframe = takeKeyframeRequest();
    x264_picture_t in;
    x264_picture_init(&in);
    in.img.i_csp = X264_CSP_NV12;
    in.img.i_plane = 2;
    in.img.i_stride[0] = static_cast<int>(size_.width);
    in.img.i_stride[1] = static_cast<int>(size_.width);
    in.img.plane[0] = const_cast<std::uint8_t*>(picture.luma());
    in.img.plane[1] = const_cast<std::uint8_t*>(picture.chroma());
    in.i_pts = nextPts_++;
    in.i_type = keyframe ? X264_TYPE_IDR : X264_TYPE_AUTO;
    x264_picture_t out;
    x264_nal_t* nals = nullptr;
    int nalCount = 0;
    const int bytes = x264_encoder_encode(encoder_, &nals, &nalCount, &in, &out);
    if (bytes <= 0) {
        if (keyframe)
            requestKeyframe();
        return std::nullopt;
    }
    EncodedFrame frame;
    frame.isKeyframe = out.b_keyframe != 0;
    frame.payload.reserve(static_cast<std::size_t>(bytes));
    for (int index = 0; index < nalCount; ++index) {
        const x264_nal_t& nal = nals[index];
        if (nal.i_type == NAL_SPS || nal.i_type == NAL_PPS) {
            // Without Annex B every unit starts with its 4-byte length; a parameter set goes bare.
            frame.parameterSets.emplace_back(nal.p_payload + 4, nal.p_payload + nal.i_payload);
            continue;
        }
        frame.payload.insert(frame.payload.end(), nal.p_payload, nal.p_payload + nal.i_payload);
    }
    if (!frame.isKeyframe)
        frame.parameterSets.clear();
    if (measuresQuality && param_.analyse.b_psnr) {
        // A picture without error reads as infinite (or x264's own cap); it counts as 99 dB here.
        const double psnr = out.prop.f_psnr[0];
        frame.lumaPSNR = std::isfinite(psnr) ? std::min(psnr, 99.0) : 99.0;
    }
    return frame;
}

void X264VideoEncoder::setBitrate(std::int64_t kbps) {
    wantedKbps_ = kbps;
    give(correctedKbps());
}

std::int64_t X264VideoEncoder::correctedKbps() const {
    // The rate control gives each picture bitrate ÷ opened rate: at another picture rate the
    // bitrate it is given is scaled so that a second of pictures still costs what is wanted.
    const double fps = rate_.fps(openedFps_, maximumFps_);
    return static_cast<std::int64_t>(std::llround(static_cast<double>(wantedKbps_) * openedFps_ / fps));
}

void X264VideoEncoder::follow(std::uint64_t presentationNanos) {
    rate_.add(std::chrono::nanoseconds(static_cast<std::int64_t>(presentationNanos)));
    const std::int64_t kbps = correctedKbps();
    // Within a few percent of what it has is close enough: each reconfiguration starts its rate
    // control's short-term planning over.
    if (std::abs(static_cast<double>(kbps - givenKbps_)) > 0.05 * static_cast<double>(givenKbps_))
        give(kbps);
}

void X264VideoEncoder::give(std::int64_t kbps) {
    givenKbps_ = kbps;
    setRate(param_, kbps);
    x264_encoder_reconfig(encoder_, &param_);
}

} // namespace skarvo
