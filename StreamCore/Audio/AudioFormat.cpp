// AudioFormat.cpp
#include "StreamCore/Audio/AudioFormat.hpp"

namespace skarvo {

// Checks a format against the supported shape and maps it to and from JSON. Both JSON functions
// use the same keys, so a renamed key must change in both. Reading does no range check of its own;
// isPlayable() has to follow.
bool AudioFormat::isPlayable() const {
    return sampleRate == kSampleRate && channels == kChannels && framesPerPacket == kFramesPerPacket &&
           cookie.size() <= kMaxCookieBytes;
}

double AudioFormat::packetSeconds() const {
    // The casts keep the fraction: 480 / 48000 gives 0.01, where integer division would give 0.
    return static_cast<double>(framesPerPacket) / static_cast<double>(sampleRate);
}

void toJson(JsonOut& out, const AudioFormat& format) {
    out.encode("codec", format.codec);
    out.encode("sampleRate", format.sampleRate);
    out.encode("channels", format.channels);
    out.encode("framesPerPacket", format.framesPerPacket);
    out.encode("cookie", format.cookie);
}

void fromJson(const JsonIn& in, AudioFormat& format) {
    format.codec = in.decode<AudioCodec>("codec");
    format.sampleRate = in.decode<std::int64_t>("sampleRate");
    format.channels = in.decode<std::int64_t>("channels");
    format.framesPerPacket = in.decode<std::int64_t>("framesPerPacket");
    format.cookie = in.decode<Bytes>("cookie");
}

} // namespace skarvo
