// OpusEncoder.cpp
#include "HostKit/Audio/OpusEncoder.hpp"

#include "HostKit/Core/SpikeError.hpp"

#include <opus/opus.h>

#include <stdexcept>
#include <string>

namespace skarvo {

OpusEncoder::OpusEncoder() {
    int status = OPUS_OK;
    // The low-delay mode is the transform codec alone, which the general audio mode picks for
    // sound at this bitrate anyway, without the general mode's extra 4 ms of look-ahead: a
    // sound is heard 2.5 ms after it was captured rather than 6.5 ms. A pure tone comes through
    // both modes alike; short gaps in the captured sound roughen both alike.
    encoder_ = opus_encoder_create(48000, 2, OPUS_APPLICATION_RESTRICTED_LOWDELAY, &status);
    if (status != OPUS_OK || !encoder_) {
        if (encoder_)
            opus_encoder_destroy(encoder_);
        throw SpikeError::audioEncoder(status);
    }
    status = opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(128000));
    if (status != OPUS_OK) {
        opus_encoder_destroy(encoder_);
        throw SpikeError::audioEncoder(status);
    }
    opus_int32 lookahead = 0;
    if (opus_encoder_ctl(encoder_, OPUS_GET_LOOKAHEAD(&lookahead)) == OPUS_OK && lookahead > 0)
        leadingFrames_ = static_cast<int>(lookahead);
    cookie_ = opusHead(leadingFrames_);
}

OpusEncoder::~OpusEncoder() { opus_encoder_destroy(encoder_); }

std::optional<Bytes> OpusEncoder::encode(std::span<const float> chunk) {
    if (chunk.size() != kSamplesPerChunk)
        throw std::invalid_argument("an Opus chunk holds 960 samples, got " + std::to_string(chunk.size()));
    const opus_int32 written =
        opus_encode_float(encoder_, chunk.data(), static_cast<int>(kSamplesPerChunk / 2), output_.data(),
                          static_cast<opus_int32>(output_.size()));
    if (written < 1 || static_cast<std::size_t>(written) > output_.size())
        return std::nullopt;
    return Bytes(output_.begin(), output_.begin() + written);
}

Bytes OpusEncoder::opusHead(int preSkip) {
    // "OpusHead", version 1, channels, pre-skip (LE16), input rate (LE32), gain (LE16), mapping 0.
    Bytes head = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2};
    const auto skip = static_cast<std::uint16_t>(preSkip);
    head.push_back(static_cast<std::uint8_t>(skip & 0xFF));
    head.push_back(static_cast<std::uint8_t>(skip >> 8));
    const std::uint32_t rate = 48000;
    for (int shift = 0; shift < 32; shift += 8)
        head.push_back(static_cast<std::uint8_t>((rate >> shift) & 0xFF));
    head.push_back(0);
    head.push_back(0);
    head.push_back(0);
    return head;
}

} // namespace skarvo
