// SoftwareVideoEncoderFactory.hpp
//
// The encoders of this host: libx264 for H.264, libx265 for HEVC. There are no hardware
// encoders to prefer on the machines this host runs on.
#pragma once

#include "HostKit/Encoders/X264VideoEncoder.hpp"
#include "HostKit/Encoders/X265VideoEncoder.hpp"

namespace skarvo {

class SoftwareVideoEncoderFactory final : public VideoEncoderFactory {
public:
    std::unique_ptr<VideoEncoder> make(PictureSize size, VideoCodec codec, std::int64_t fps,
                                       std::int64_t expectedFrameRate, std::int64_t bitrateKbps,
                                       bool measuresQuality) override {
        switch (codec) {
        case VideoCodec::h264:
            return std::make_unique<X264VideoEncoder>(size, fps, expectedFrameRate, bitrateKbps, measuresQuality);
        case VideoCodec::hevc: return std::make_unique<X265VideoEncoder>(size, fps, expectedFrameRate, bitrateKbps);
        }
        return std::make_unique<X264VideoEncoder>(size, fps, expectedFrameRate, bitrateKbps, measuresQuality);
    }
};

} // namespace skarvo
