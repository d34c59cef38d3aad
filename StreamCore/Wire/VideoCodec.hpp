// VideoCodec.hpp
//
// The codec a stream asks for and runs with. Its raw value is also the codec byte of every
// video packet, so the numbers are fixed by the wire format.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"

#include <cstdint>
#include <optional>

namespace skarvo {

enum class VideoCodec : std::uint8_t { h264 = 1, hevc = 2 };

constexpr std::uint8_t rawValue(VideoCodec codec) { return static_cast<std::uint8_t>(codec); }

// Nothing for a byte that is no codec.
std::optional<VideoCodec> videoCodecFromRawValue(std::uint8_t raw);

// JSON: the raw value as a number.
void toJson(JsonOut& out, VideoCodec codec);
void fromJson(const JsonIn& in, VideoCodec& codec);

} // namespace skarvo
