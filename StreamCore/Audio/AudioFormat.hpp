// AudioFormat.hpp
//
// How the packets of one listening session are encoded. The Host always sends 10 ms Opus
// packets of 48 kHz stereo; the phone's player is built for exactly that, so it checks a
// reported format with isPlayable() before it starts and treats anything else as a failure.
#pragma once

#include "StreamCore/Audio/AudioCodec.hpp"
#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Json/JsonCoding.hpp"

#include <cstddef>
#include <cstdint>

namespace skarvo {

struct AudioFormat {
    // The one format both ends speak. (Named with k because the fields carry the plain names.)
    static constexpr std::int64_t kSampleRate = 48000;
    static constexpr std::int64_t kChannels = 2;
    static constexpr std::int64_t kFramesPerPacket = 480;
    // Bits per second of the Host's encoder.
    static constexpr std::int64_t kBitRate = 128000;
    // The largest encoder cookie a phone accepts.
    static constexpr std::size_t kMaxCookieBytes = 512;

    AudioCodec codec = AudioCodec::opus;
    std::int64_t sampleRate = 0;      // samples per second and channel
    std::int64_t channels = 0;
    std::int64_t framesPerPacket = 0; // audio frames (samples per channel) in one packet
    Bytes cookie;                     // the Opus encoder's magic cookie, possibly empty

    // 48000 Hz, 2 channels, 480 frames per packet and a cookie of at most 512 bytes. The codec
    // is not looked at: it has one case.
    bool isPlayable() const;
    // Seconds of sound in one packet: 0.01 for the standard format. Not finite when
    // sampleRate is 0, which isPlayable() refuses first.
    double packetSeconds() const;

    bool operator==(const AudioFormat&) const = default;
};

void toJson(JsonOut& out, const AudioFormat& format);
void fromJson(const JsonIn& in, AudioFormat& format);

} // namespace skarvo
