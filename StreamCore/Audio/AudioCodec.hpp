// AudioCodec.hpp
//
// The codec of the sound sent to a listening phone. Opus is the only one; the byte form keeps
// room for others, and a phone refuses a format whose codec number it does not know.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"

#include <cstdint>
#include <optional>

namespace skarvo {

enum class AudioCodec : std::uint8_t {
    opus = 1,
};

constexpr std::uint8_t rawValue(AudioCodec codec) noexcept { return static_cast<std::uint8_t>(codec); }

// The codec of a raw number, nothing for any number but 1.
constexpr std::optional<AudioCodec> audioCodecFromRawValue(std::uint8_t raw) noexcept {
    if (raw != rawValue(AudioCodec::opus))
        return std::nullopt;
    return AudioCodec::opus;
}

// In JSON the codec is its number.
void toJson(JsonOut& out, AudioCodec codec);
void fromJson(const JsonIn& in, AudioCodec& codec);

} // namespace skarvo
