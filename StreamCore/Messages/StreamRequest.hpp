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
