// ThumbnailRequest.cpp
#include "StreamCore/Overview/ThumbnailRequest.hpp"

namespace skarvo {

// Writes and reads a thumbnail request under the same two keys, passing the ids and the size
// through without bounding either.
void toJson(JsonOut& out, const ThumbnailRequest& request) {
    out.encode("windowIDs", request.windowIDs);
    out.encode("maxPixelSize", request.maxPixelSize);
}

void fromJson(const JsonIn& in, ThumbnailRequest& request) {
    request.windowIDs = in.decode<std::vector<std::uint32_t>>("windowIDs");
    request.maxPixelSize = in.decode<std::int64_t>("maxPixelSize");
}

} // namespace skarvo
