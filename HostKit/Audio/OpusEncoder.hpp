// OpusEncoder.hpp
//
// 10 ms chunks of 48 kHz stereo float sound to Opus packets at 128 kbit/s, in Opus's low-delay
// mode (2.5 ms of look-ahead). The cookie is the 19-byte "OpusHead" identification header whose
// pre-skip is the encoder's look-ahead, which is what a decoder needs to trim the encoder's delay.
#pragma once

#include "StreamCore/Common/Bytes.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <span>

struct OpusEncoder;

namespace skarvo {

class OpusEncoder {
public:
    static constexpr std::size_t kSamplesPerChunk = 960; // 480 stereo frames
    static constexpr std::size_t kMaxPacketBytes = 4096;

    // Throws SpikeError::audioEncoder with libopus's status when the encoder cannot be made.
    OpusEncoder();
    ~OpusEncoder();
    OpusEncoder(const OpusEncoder&) = delete;
    OpusEncoder& operator=(const OpusEncoder&) = delete;

    // One packet, or nothing when libopus refuses the chunk. A chunk of any other size than
    // kSamplesPerChunk is a programming error (std::invalid_argument).
    std::optional<Bytes> encode(std::span<const float> chunk);

    int leadingFrames() const noexcept { return leadingFrames_; }
    const Bytes& cookie() const noexcept { return cookie_; }

    // The identification header for a stream with this pre-skip.
    static Bytes opusHead(int preSkip);

private:
    ::OpusEncoder* encoder_ = nullptr;
    int leadingFrames_ = 0;
    Bytes cookie_;
    std::array<unsigned char, kMaxPacketBytes> output_{};
};

} // namespace skarvo
