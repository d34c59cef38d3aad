// StreamInfo.cpp
#include "StreamCore/Messages/StreamInfo.hpp"

namespace skarvo {

// Writes and reads the description of a running stream under the same five names. Reading has no
// fallback for any member, and the sizes and frame rate are passed on without a range check.
void toJson(JsonOut& out, const StreamInfo& info) {
    out.encode("windowID", info.windowID);
    out.encode("pixelWidth", info.pixelWidth);
    out.encode("pixelHeight", info.pixelHeight);
    out.encode("codec", info.codec);
    out.encode("fps", info.fps);
}

void fromJson(const JsonIn& in, StreamInfo& info) {
    info.windowID = in.decode<std::uint32_t>("windowID");
    info.pixelWidth = in.decode<std::int64_t>("pixelWidth");
    info.pixelHeight = in.decode<std::int64_t>("pixelHeight");
    info.codec = in.decode<VideoCodec>("codec");
    info.fps = in.decode<std::int64_t>("fps");
}

} // namespace skarvo
