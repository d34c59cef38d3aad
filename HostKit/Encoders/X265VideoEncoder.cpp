// X265VideoEncoder.cpp
#include "HostKit/Encoders/X265VideoEncoder.hpp"

#include "HostKit/Core/SpikeError.hpp"

#include <libyuv/compare.h>
#include <libyuv/convert.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace skarvo {
namespace {

constexpr std::int32_t kX265CannotOpen = -12908;

// Brings a 64-bit rate or count into x265's int fields: zero and negatives become 1, larger values
// stop at INT_MAX.
int clampedX265Int(std::int64_t value) { return static_cast<int>(std::clamp<std::int64_t>(value, 1, INT_MAX)); }

// Only fills in the parameters; they count from the next x265_encoder_open. The VBV buffer is in
// kilobits, so a buffer equal to the maximum rate holds one second of video.
void setRate(x265_param& param, std::int64_t kbps) {
    param.rc.rateControlMode = X265_RC_ABR;
    param.rc.bitrate = clampedX265Int(kbps);
    param.rc.vbvMaxBitrate = clampedX265Int(kbps);
    param.rc.vbvBufferSize = clampedX265Int(kbps);
}

} // namespace

X265VideoEncoder::X265VideoEncoder(PictureSize size, std::int64_t fps, std::int64_t expectedFrameRate,
                                   std::int64_t bitrateKbps)
    : size_(size), planes_(VideoPicture::byteCount(size)),
      follower_(X265RateFollower::Opening{bitrateKbps, expectedFrameRate}, fps) {
    param_ = x265_param_alloc();
    // Measured (bench_encoder_settings, 2 cores): "ultrafast" is the quickest setting that holds no
    // picture back; "superfast" and "veryfast" read sharper on scrolling text but take 2-3x the
    // time, beyond a picture's interval; without "zerolatency" x265 holds 8-18 pictures back.
    if (!param_ || x265_param_default_preset(param_, "ultrafast", "zerolatency") < 0) {
        // The destructor does not run when a constructor throws, so each failing path frees the
        // parameters itself.
        x265_param_free(param_);
        throw SpikeError::encoder(kX265CannotOpen);
    }
    param_->sourceWidth = static_cast<int>(size.width);
    param_->sourceHeight = static_cast<int>(size.height);
    param_->internalCsp = X265_CSP_I420;
    param_->fpsNum = static_cast<std::uint32_t>(clampedX265Int(expectedFrameRate));
    param_->fpsDenom = 1;
    // x265 has no log callback: any level but none writes to the host's standard error. Its
    // own PSNR needs level INFO, so the PSNR is measured here instead.
    param_->logLevel = X265_LOG_NONE;
    // This and the settings below come after the preset, because applying a preset overwrites such
    // fields.
    param_->frameNumThreads = 1;
    // These statuses are constant zeros, since writing a field returns nothing; a refusal shows
    // only when the encoder is opened.
    settings_.push_back({"RealTime", 0});
    param_->bframes = 0;
    settings_.push_back({"AllowFrameReordering", 0});
    settings_.push_back({"ProfileLevel", 0}); // Main: 8-bit 4:2:0, the level chosen by x265
    setRate(*param_, bitrateKbps);
    settings_.push_back({"AverageBitRate", 0});
    settings_.push_back({"ExpectedFrameRate", 0});
    // An hour of pictures: at 60 a second, 216000.
    param_->keyframeMax = clampedX265Int(fps * 3600);
    param_->keyframeMin = 1;
    param_->scenecutThreshold = 0;
    // With closed groups no picture after a keyframe refers to one before it, so decoding can
    // start at any keyframe.
    param_->bOpenGOP = 0;
    settings_.push_back({"MaxKeyFrameInterval", 0});
    param_->bEnablePsnr = 0;
    settings_.push_back({"CalculateMeanSquaredError", 0});
    // Each NAL unit then starts with its 4-byte length instead of a start code; encode() relies on
    // this when it strips four bytes from the parameter sets.
    param_->bAnnexB = 0;
    param_->bRepeatHeaders = 1;
    // Without these two flags the range and the colour values below are not written to the stream.
    param_->vui.bEnableVideoSignalTypePresentFlag = 1;
    param_->vui.bEnableColorDescriptionPresentFlag = 1;
    param_->vui.bEnableVideoFullRangeFlag = 0;
    param_->vui.colorPrimaries = 1; // BT.709
    param_->vui.transferCharacteristics = 1;
    param_->vui.matrixCoeffs = 1;
    encoder_ = x265_encoder_open(param_);
    if (!encoder_) {
        x265_param_free(param_);
        throw SpikeError::encoder(kX265CannotOpen);
    }
    input_ = x265_picture_alloc();
    output_ = x265_picture_alloc();
    x265_picture_init(param_, input_);
    x265_picture_init(param_, output_);
}

X265VideoEncoder::~X265VideoEncoder() {
    x265_encoder_close(encoder_);
    x265_picture_free(input_);
    x265_picture_free(output_);
    x265_param_free(param_);
}

std::optional<std::string> X265VideoEncoder::encoderID() const { return std::string("x265 ") + x265_version_str; }

std::optional<EncodedFrame> X265VideoEncoder::encode(const VideoPicture& picture, std::uint64_t presentationNanos,
                                                     bool measuresQuality) {
    // An unfit picture is turned away before the rate measurement and the keyframe request are
    // touched, so a pending request survives it.
    if (picture.size != size_ || !picture.pixels)
        return std::nullopt;
    // Comes before the encoding, as it may replace encoder_; this picture then goes to the new
    // one.
    follow(presentationNanos);
    const bool keyframe = takeKeyframeRequest();
    const auto width = static_cast<int>(size_.width);
    const auto height = static_cast<int>(size_.height);
    std::uint8_t* y = planes_.data();
    // The planes lie one after another in planes_: for 1920 x 1080, U starts at byte 2073600 and V
    // at 2592000.
    std::uint8_t* u = y + size_.width * size_.height;
    std::uint8_t* v = u + (size_.width / 2) * (size_.height / 2);
    // NV12 interleaves U and V in rows as long as the luma rows, hence `width` as both source
    // strides.
    libyuv::NV12ToI420(picture.luma(), width, picture.chroma(), width, y, width, u, width / 2, v, width / 2, width,
                       height);
    input_->planes[0] = y;
    input_->planes[1] = u;
    input_->planes[2] = v;
    input_->stride[0] = width;
    input_->stride[1] = width / 2;
    input_->stride[2] = width / 2;
    input_->colorSpace = X265_CSP_I420;
    input_->bitDepth = 8;
    // Counts pictures rather than time; the real stamps reach only the follower. The count runs on
    // when an encoder is replaced.
    input_->pts = nextPts_++;
    input_->sliceType = keyframe ? X265_TYPE_IDR : X265_TYPE_AUTO;
    x265_nal* nals = nullptr;
    std::uint32_t nalCount = 0;
    const int result = x265_encoder_encode(encoder_, &nals, &nalCount, input_, output_);
    // Negative is an error and zero means no packet. A keyframe request taken above is put back,
    // or it would be lost with this picture.
    if (result <= 0 || nalCount == 0) {
        if (keyframe)
            requestKeyframe();
        return std::nullopt;
    }
    EncodedFrame frame;
    frame.isKeyframe = IS_X265_TYPE_I(output_->sliceType) && output_->sliceType == X265_TYPE_IDR;
    for (std::uint32_t index = 0; index < nalCount; ++index) {
        const x265_nal& nal = nals[index];
        if (nal.type == NAL_UNIT_VPS || nal.type == NAL_UNIT_SPS || nal.type == NAL_UNIT_PPS) {
            // A parameter set loses its length prefix, while the units of the payload keep theirs.
            // Both are copied, since x265 owns the memory behind `nals`.
            frame.parameterSets.emplace_back(nal.payload + 4, nal.payload + nal.sizeBytes);
            continue;
        }
        frame.payload.insert(frame.payload.end(), nal.payload, nal.payload + nal.sizeBytes);
    }
    if (!frame.isKeyframe)
        frame.parameterSets.clear();
    // The output belongs to the picture just given in because nothing is held back: no B-frames,
    // no lookahead, one frame thread. With any delay, `y` would be compared with another picture.
    if (measuresQuality && output_->planes[0]) {
        const std::uint64_t error = libyuv::ComputeSumSquareErrorPlane(
            y, width, static_cast<const std::uint8_t*>(output_->planes[0]), output_->stride[0], width, height);
        // A picture without error reads as libyuv's cap; it counts as 99 dB here.
        frame.lumaPSNR = error == 0 ? 99.0
                                    : std::min(libyuv::SumSquareErrorToPsnr(error, static_cast<std::uint64_t>(width) *
                                                                                       static_cast<std::uint64_t>(height)),
                                               99.0);
    }
    return frame;
}

// Only notes the wish; the running encoder keeps its rate until follow() replaces it during a
// later encode().
void X265VideoEncoder::setBitrate(std::int64_t kbps) { follower_.want(kbps); }

void X265VideoEncoder::follow(std::uint64_t presentationNanos) {
    const std::optional<X265RateFollower::Opening> opening =
        follower_.picture(std::chrono::nanoseconds(static_cast<std::int64_t>(presentationNanos)));
    if (!opening)
        return;
    // param_ is kept for the encoder's whole life so that a replacement differs only in bitrate
    // and frame rate.
    setRate(*param_, opening->kbps);
    param_->fpsNum = static_cast<std::uint32_t>(clampedX265Int(opening->fps));
    // When x265 refuses to open one, the stream goes on with the old encoder.
    x265_encoder* reopened = x265_encoder_open(param_);
    if (!reopened)
        return;
    // The old encoder closes only once its replacement exists, so encoder_ is never left dangling.
    // The picture structs carry over, as size and format stay the same.
    x265_encoder_close(encoder_);
    encoder_ = reopened;
}

} // namespace skarvo
