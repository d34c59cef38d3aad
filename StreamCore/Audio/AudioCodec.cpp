// AudioCodec.cpp
#include "StreamCore/Audio/AudioCodec.hpp"

namespace skarvo {

// Carries the codec through JSON as its raw number, checked against the known codecs when read.
void toJson(JsonOut& out, AudioCodec codec) { out.set(rawValue(codec)); }

void fromJson(const JsonIn& in, AudioCodec& codec) {
    const auto raw = in.as<std::uint8_t>();
    const auto known = audioCodecFromRawValue(raw);
    if (!known)
        in.fail(DecodingError::Category::DataCorrupted,
                "Cannot initialize AudioCodec from invalid UInt8 value " + std::to_string(raw));
    // Needs in.fail() to leave the function, since known is empty then.
    codec = *known;
}

} // namespace skarvo
