// VideoCodec.cpp
#include "StreamCore/Wire/VideoCodec.hpp"

#include <string>

namespace skarvo {

// Converts codecs to and from their raw numbers. JSON decoding goes through the same lookup as a
// plain byte, so both accept exactly the same values, and a new codec needs its case here before
// fromJson() can read it.
std::optional<VideoCodec> videoCodecFromRawValue(std::uint8_t raw) {
    switch (raw) {
    case rawValue(VideoCodec::h264): return VideoCodec::h264;
    case rawValue(VideoCodec::hevc): return VideoCodec::hevc;
    default: return std::nullopt; // a byte, not an enumeration: other values are expected
    }
}

void toJson(JsonOut& out, VideoCodec codec) { out.set(rawValue(codec)); }

void fromJson(const JsonIn& in, VideoCodec& codec) {
    const auto raw = in.as<std::uint8_t>();
    const std::optional<VideoCodec> known = videoCodecFromRawValue(raw);
    if (!known)
        in.fail(DecodingError::Category::DataCorrupted,
                "Cannot initialize VideoCodec from invalid UInt8 value " + std::to_string(raw));
    // The dereference relies on in.fail() not returning.
    codec = *known;
}

} // namespace skarvo
