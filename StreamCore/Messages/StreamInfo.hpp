// StreamInfo.hpp
//
// The stream as the host runs it, sent in `streamStarted` when it starts and again whenever
// the encoded picture changes size or the stream follows another tab of the window.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"
#include "StreamCore/Wire/VideoCodec.hpp"

#include <cstdint>

namespace skarvo {

struct StreamInfo {
    std::uint32_t windowID = 0;
    std::int64_t pixelWidth = 0; // of the encoded picture
    std::int64_t pixelHeight = 0;
    VideoCodec codec = VideoCodec::h264;
    std::int64_t fps = 0;

    bool operator==(const StreamInfo&) const = default;
};

void toJson(JsonOut& out, const StreamInfo& info);
void fromJson(const JsonIn& in, StreamInfo& info);

} // namespace skarvo
