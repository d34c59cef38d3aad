// X265VideoEncoder.hpp
//
// HEVC through libx265, called directly, set up like the H.264 encoder: zero latency, no
// B-frames, one frame thread (x265's zero-latency tuning keeps three, which holds every packet
// back by three pictures), average bitrate under a VBV, keyframes only on request, BT.709
// limited-range VUI. The VPS, SPS and PPS before every IDR become the frame's parameter sets.
// x265 reads 4:2:0 planar pictures only, so the NV12 picture is split into planes first.
//
// x265 follows neither a new bitrate nor the pictures' timestamps while it runs (see
// X265RateFollower): a new x265 encoder takes over, opened at the wanted bitrate and the
// pictures' own rate, when the old one spends far off the mark, at most once every few
// seconds; its first picture is a keyframe with its parameter sets. x265 runs with its log off
// (at its INFO level it writes some twenty lines of its own to standard error per encoder); the
// luma PSNR of a picture, when asked for, is measured here against x265's reconstruction of it.
#pragma once

#include "HostKit/Encoders/X265RateFollower.hpp"
#include "HostKit/Platform/VideoEncoder.hpp"

#include <x265.h>

namespace skarvo {

class X265VideoEncoder final : public VideoEncoder {
public:
    // Throws SpikeError::encoder(-12908) when x265 refuses the settings.
    X265VideoEncoder(PictureSize size, std::int64_t fps, std::int64_t expectedFrameRate, std::int64_t bitrateKbps);
    ~X265VideoEncoder() override;
    X265VideoEncoder(const X265VideoEncoder&) = delete;
    X265VideoEncoder& operator=(const X265VideoEncoder&) = delete;

    VideoCodec codec() const override { return VideoCodec::hevc; }
    PictureSize size() const override { return size_; }
    bool usesLowLatencyRateControl() const override { return true; }
    std::optional<std::string> encoderID() const override;
    const std::vector<EncoderSetting>& settingStatuses() const override { return settings_; }

    std::optional<EncodedFrame> encode(const VideoPicture& picture, std::uint64_t presentationNanos,
                                       bool measuresQuality) override;
    void setBitrate(std::int64_t kbps) override;

private:
    void follow(std::uint64_t presentationNanos);

    PictureSize size_;
    x265_param* param_ = nullptr;
    x265_encoder* encoder_ = nullptr;
    x265_picture* input_ = nullptr;
    x265_picture* output_ = nullptr;
    std::vector<std::uint8_t> planes_; // the picture as I420
    std::vector<EncoderSetting> settings_;
    X265RateFollower follower_;
    std::int64_t nextPts_ = 0;
};

} // namespace skarvo
