// X264VideoEncoder.hpp
//
// H.264 through libx264, called directly: zero-latency tuning, no B-frames, average bitrate
// under a VBV so that a reconfiguration changes the rate while it runs, keyframes only when
// asked (an interval of an hour of pictures, no scene cuts), BT.709 limited-range VUI, a
// bitrate corrected for the pictures' own rate (from their stamps), and the luma PSNR of every
// picture when the encoder was made to measure quality. NAL units come length-prefixed; the SPS and PPS x264 puts before
// every IDR are moved out of the payload into the frame's parameter sets.
#pragma once

#include "HostKit/Encoders/PictureRate.hpp"
#include "HostKit/Platform/VideoEncoder.hpp"

#include <x264.h>

namespace skarvo {

class X264VideoEncoder final : public VideoEncoder {
public:
    // Throws SpikeError::encoder(-12908) when x264 refuses the settings.
    X264VideoEncoder(PictureSize size, std::int64_t fps, std::int64_t expectedFrameRate, std::int64_t bitrateKbps,
                     bool measuresQuality);
    ~X264VideoEncoder() override;
    X264VideoEncoder(const X264VideoEncoder&) = delete;
    X264VideoEncoder& operator=(const X264VideoEncoder&) = delete;

    VideoCodec codec() const override { return VideoCodec::h264; }
    PictureSize size() const override { return size_; }
    bool usesLowLatencyRateControl() const override { return true; }
    std::optional<std::string> encoderID() const override;
    const std::vector<EncoderSetting>& settingStatuses() const override { return settings_; }

    std::optional<EncodedFrame> encode(const VideoPicture& picture, std::uint64_t presentationNanos,
                                       bool measuresQuality) override;
    void setBitrate(std::int64_t kbps) override;

private:
    void follow(std::uint64_t presentationNanos);
    void give(std::int64_t kbps);
    std::int64_t correctedKbps() const;

    PictureSize size_;
    x264_param_t param_{};
    x264_t* encoder_ = nullptr;
    std::vector<EncoderSetting> settings_;
    std::int64_t nextPts_ = 0;
    PictureRate rate_;
    double openedFps_;
    double maximumFps_;
    std::int64_t wantedKbps_; // as set
    std::int64_t givenKbps_;  // to x264, corrected for the picture rate
};

} // namespace skarvo
