// StreamRequest.cpp
#include "StreamCore/Messages/StreamRequest.hpp"

namespace skarvo {

// Carries a stream request through JSON with the same five names both ways. The limits declared in
// StreamRequest are not applied here, so the numbers arrive as the phone sent them.
void toJson(JsonOut& out, const StreamRequest& request) {
    out.encode("windowID", request.windowID);
    out.encode("fps", request.fps);
    out.encode("bitrateKbps", request.bitrateKbps);
    out.encode("codec", request.codec);
    out.encode("scale", request.scale);
}

void fromJson(const JsonIn& in, StreamRequest& request) {
    request.windowID = in.decode<std::uint32_t>("windowID");
    request.fps = in.decode<std::int64_t>("fps");
    request.bitrateKbps = in.decode<std::int64_t>("bitrateKbps");
    request.codec = in.decode<VideoCodec>("codec");
    // Only an absent result becomes native; a scale that was read is kept.
    request.scale = in.decodeIfPresent<StreamScale>("scale").value_or(StreamScale::native);
}

} // namespace skarvo
