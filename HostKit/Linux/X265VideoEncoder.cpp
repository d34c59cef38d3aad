// X265VideoEncoder.cpp
#include "HostKit/Linux/X265VideoEncoder.hpp"

#include "HostKit/Core/SpikeError.hpp"

#include <libyuv/convert.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace skarvo {
namespace {

constexpr std::int32_t kX265CannotOpen = -12908;

int clampedX265Int(std::int64_t value) { return static_cast<int>(std::clamp<std::int64_t>(value, 1, INT_MAX)); }

void setRate(x265_param& param, std::int64_t kbps) {
    param.rc.rateControlMode = X265_RC_ABR;
    param.rc.bitrate = clampedX265Int(kbps);
    param.rc.vbvMaxBitrate = clampedX265Int(kbps);
    param.rc.vbvBufferSize = clampedX265Int(kbps);
}

} // namespace

X265VideoEncoder::X265VideoEncoder(PictureSize size, std::int64_t fps, std::int64_t expectedFrameRate,
                                   std::int64_t bitrateKbps)
    : size_(size), planes_(VideoPicture::byteCount(size)) {
    param_ = x265_param_alloc();
    // Measured (bench_encoder_settings, 2 cores): "ultrafast" is the quickest setting that holds no
    // picture back; "superfast" and "veryfast" read sharper on scrolling text but take 2-3x the
    // time, beyond a picture's interval; without "zerolatency" x265 holds 8-18 pictures back.
    if (!param_ || x265_param_default_preset(param_, "ultrafast", "zerolatency") < 0) {
        x265_param_free(param_);
        throw SpikeError::encoder(kX265CannotOpen);
    }
    param_->sourceWidth = static_cast<int>(size.width);
    param_->sourceHeight = static_cast<int>(size.height);
    param_->internalCsp = X265_CSP_I420;
    param_->fpsNum = static_cast<std::uint32_t>(clampedX265Int(expectedFrameRate));
    param_->fpsDenom = 1;
    // x265 computes a picture's PSNR only at log level INFO (below it every picture reads as
    // perfect, and refinement would never start); it has no log callback, so its few lines per
    // encoder go to standard error.
    param_->logLevel = X265_LOG_INFO;
    param_->frameNumThreads = 1;
    settings_.push_back({"RealTime", 0});
    param_->bframes = 0;
    settings_.push_back({"AllowFrameReordering", 0});
    settings_.push_back({"ProfileLevel", 0}); // Main: 8-bit 4:2:0, the level chosen by x265
    setRate(*param_, bitrateKbps);
    settings_.push_back({"AverageBitRate", 0});
    settings_.push_back({"ExpectedFrameRate", 0});
    param_->keyframeMax = clampedX265Int(fps * 3600);
    param_->keyframeMin = 1;
    param_->scenecutThreshold = 0;
    param_->bOpenGOP = 0;
    settings_.push_back({"MaxKeyFrameInterval", 0});
    param_->bEnablePsnr = 1;
    settings_.push_back({"CalculateMeanSquaredError", 0});
    param_->bAnnexB = 0;
    param_->bRepeatHeaders = 1;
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

std::optional<EncodedFrame> X265VideoEncoder::encode(const VideoPicture& picture, std::uint64_t) {
    if (picture.size != size_ || !picture.pixels)
        return std::nullopt;
    const bool keyframe = takeKeyframeRequest();
    const auto width = static_cast<int>(size_.width);
    const auto height = static_cast<int>(size_.height);
    std::uint8_t* y = planes_.data();
    std::uint8_t* u = y + size_.width * size_.height;
    std::uint8_t* v = u + (size_.width / 2) * (size_.height / 2);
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
    input_->pts = nextPts_++;
    input_->sliceType = keyframe ? X265_TYPE_IDR : X265_TYPE_AUTO;
    x265_nal* nals = nullptr;
    std::uint32_t nalCount = 0;
    const int result = x265_encoder_encode(encoder_, &nals, &nalCount, input_, output_);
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
            frame.parameterSets.emplace_back(nal.payload + 4, nal.payload + nal.sizeBytes);
            continue;
        }
        frame.payload.insert(frame.payload.end(), nal.payload, nal.payload + nal.sizeBytes);
    }
    if (!frame.isKeyframe)
        frame.parameterSets.clear();
    const double psnr = output_->frameData.psnrY;
    frame.lumaPSNR = std::isfinite(psnr) ? std::min(psnr, 99.0) : 99.0;
    return frame;
}

void X265VideoEncoder::setBitrate(std::int64_t kbps) {
    // x265 takes a new rate through its reconfiguration call and reports success, but its rate
    // control keeps encoding at the old target. An encoder opened at the new rate is the way that
    // works; its first picture is a keyframe with its parameter sets, which the phone decodes from.
    // When x265 refuses to open one, the stream goes on at the old rate.
    setRate(*param_, kbps);
    x265_encoder* reopened = x265_encoder_open(param_);
    if (!reopened)
        return;
    x265_encoder_close(encoder_);
    encoder_ = reopened;
}

} // namespace skarvo
