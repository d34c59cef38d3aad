// ThumbnailRequest.hpp
//
// The windows whose thumbnails the phone wants, most wanted first, and the longest side it
// wants them at. The Host bounds both when it serves the request; the value carries them as sent.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"

#include <cstdint>
#include <vector>

namespace skarvo {

struct ThumbnailRequest {
    std::vector<std::uint32_t> windowIDs;
    std::int64_t maxPixelSize = 0;

    bool operator==(const ThumbnailRequest&) const = default;
};

void toJson(JsonOut& out, const ThumbnailRequest& request);
void fromJson(const JsonIn& in, ThumbnailRequest& request);

} // namespace skarvo
