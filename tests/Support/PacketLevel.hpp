// PacketLevel.hpp
//
// The level (RMS over both channels) of one Opus packet of the host's sound, decoded on a decoder
// of its own that is kept across packets, as the phone's is.
#pragma once

#include "StreamCore/Audio/AudioPacket.hpp"

#include <opus/opus.h>

#include <cmath>
#include <cstddef>
#include <vector>

namespace skarvo::test {

class PacketLevel {
public:
    PacketLevel() {
        int status = OPUS_OK;
        decoder_ = opus_decoder_create(48000, 2, &status);
    }
    ~PacketLevel() { opus_decoder_destroy(decoder_); }
    PacketLevel(const PacketLevel&) = delete;
    PacketLevel& operator=(const PacketLevel&) = delete;

    double rms(const AudioPacket& packet) {
        std::vector<float> pcm(2 * 5760);
        const int frames = opus_decode_float(decoder_, packet.payload.data(),
                                             static_cast<opus_int32>(packet.payload.size()), pcm.data(), 5760, 0);
        double sum = 0;
        for (int i = 0; i < 2 * frames; ++i)
            sum += static_cast<double>(pcm[static_cast<std::size_t>(i)]) * pcm[static_cast<std::size_t>(i)];
        return frames > 0 ? std::sqrt(sum / (2.0 * frames)) : 0;
    }

private:
    OpusDecoder* decoder_ = nullptr;
};

} // namespace skarvo::test
