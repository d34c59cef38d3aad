// StreamRequest.hpp
//
// The phone's request to stream one window. The numbers are wishes: the host bounds the frame
// rate and bit rate it actually uses. Phones of older versions send no scale, which reads as
// `native`.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"
#include "StreamCore/Messages/StreamScale.hpp"
#include "StreamCore/Wire/VideoCodec.hpp"

#include <cstdint>

namespace skarvo {

struct StreamRequest {
    // The bounds the host holds the wishes to, and the phone's own checks use.
    static constexpr std::int64_t minFps = 1;
    static constexpr std::int64_t maxFps = 120;
    static constexpr std::int64_t minBitrateKbps = 100;
    static constexpr std::int64_t maxBitrateKbps = 500'000;

    std::uint32_t windowID = 0; // as in WindowInfo::id
    std::int64_t fps = 0;
    std::int64_t bitrateKbps = 0;
    VideoCodec codec = VideoCodec::h264;
    StreamScale scale = StreamScale::native;

    bool operator==(const StreamRequest&) const = default;
};

// Writes every field, "scale" included; reads a missing or null "scale" as `native`.
void toJson(JsonOut& out, const StreamRequest& request);
void fromJson(const JsonIn& in, StreamRequest& request);

} // namespace skarvo
