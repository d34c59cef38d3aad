// VideoEncoder.hpp
//
// One H.264 or HEVC encoder of a fixed picture size, set up for interactive streaming: no
// reordering, one packet out per picture in, keyframes only when asked, an average bitrate that
// can change while it runs, rate control that follows the pictures' own timestamps, and the
// luma PSNR of the pictures it is asked to measure. An encoder is used from one
// thread at a time (the pipeline's encode thread); only the keyframe request is set from others.
// Destroying an encoder closes it.
#pragma once

#include "HostKit/Platform/VideoPicture.hpp"
#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Wire/VideoCodec.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace skarvo {

struct EncodedFrame {
    bool isKeyframe = false;
    std::vector<Bytes> parameterSets; // keyframes only: SPS, PPS (H.264); VPS, SPS, PPS (HEVC)
    Bytes payload;                    // the picture's NAL units, each after its 4-byte big-endian length
    std::optional<double> lumaPSNR;
};

// What the encoder made of one of its settings at creation, in the order they were set.
struct EncoderSetting {
    std::string name;
    std::int32_t status = 0; // 0: taken
};

class VideoEncoder {
public:
    virtual ~VideoEncoder() = default;

    virtual VideoCodec codec() const = 0;
    virtual PictureSize size() const = 0;
    virtual bool usesLowLatencyRateControl() const = 0;
    // The library and its version ("x264 0.164"); none when it cannot tell.
    virtual std::optional<std::string> encoderID() const = 0;
    virtual const std::vector<EncoderSetting>& settingStatuses() const = 0;

    // Encodes one picture stamped `presentationNanos` (its capture time: the rate control
    // spreads the bitrate over the time between pictures, not over a fixed frame rate) and
    // returns once it is out: its frame, or nothing when the encoder failed (a keyframe asked for
    // stays asked for). The frame carries its luma PSNR when `measuresQuality` (an encoder that
    // measures every picture anyway may give it regardless).
    virtual std::optional<EncodedFrame> encode(const VideoPicture& picture, std::uint64_t presentationNanos,
                                               bool measuresQuality) = 0;
    // The average bitrate from the next picture on; kbit/s, taken as given (an encoder that can
    // only change its rate by starting over may apply it later, see its own notes).
    virtual void setBitrate(std::int64_t kbps) = 0;

    // Any thread: the next picture is a keyframe. A new encoder starts with it set.
    void requestKeyframe() {
        const std::lock_guard<std::mutex> guard(keyframeLock_);
        keyframeRequested_ = true;
    }

protected:
    // For encode(): takes the request, clearing it.
    bool takeKeyframeRequest() {
        const std::lock_guard<std::mutex> guard(keyframeLock_);
        const bool requested = keyframeRequested_;
        keyframeRequested_ = false;
        return requested;
    }

private:
    std::mutex keyframeLock_;
    bool keyframeRequested_ = true;
};

// Makes encoders: libx264 / libx265 on Linux, fakes in tests.
class VideoEncoderFactory {
public:
    virtual ~VideoEncoderFactory() = default;
    // Throws SpikeError::encoder when no encoder of this kind and size can be opened.
    // `measuresQuality`: pictures may be asked for their PSNR (the pipeline refines stills).
    virtual std::unique_ptr<VideoEncoder> make(PictureSize size, VideoCodec codec, std::int64_t fps,
                                               std::int64_t expectedFrameRate, std::int64_t bitrateKbps,
                                               bool measuresQuality) = 0;
};

} // namespace skarvo
