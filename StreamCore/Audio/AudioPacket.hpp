// AudioPacket.hpp
//
// One 10 ms Opus packet on its way to a listening phone. Sound never travels inside JSON: each
// packet is the payload of one audio frame, a fixed 26-byte big-endian header and the Opus
// bytes:
//
//   offset  size  field
//   0       4     seq
//   4       8     captureNanos
//   12      8     encodedNanos
//   20      2     frameCount
//   22      4     L, the payload length
//   26      L     payload
#pragma once

#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Wire/Frame.hpp"

#include <cstddef>
#include <cstdint>

namespace skarvo {

struct AudioPacket {
    // The largest payload the reader accepts; the Host's encoder never makes more.
    static constexpr std::size_t maxPayloadBytes = 4096;
    static constexpr std::size_t headerBytes = 26;

    std::uint32_t seq = 0;          // numbered from 0 per capture, wrapping at 2^32
    std::uint64_t captureNanos = 0; // capture time of the first audio frame, host clock
    std::uint64_t encodedNanos = 0; // the Host's uptime when the packet was encoded
    std::uint16_t frameCount = 0;   // audio frames in the packet (480 from the Host)
    Bytes payload;                  // one Opus packet

    // The audio frame that carries this packet. Never fails; the payload is not compared with
    // maxPayloadBytes (the writer trusts its own encoder).
    Frame frame() const;

    // Reads an audio frame's payload. Throws WireError::truncated when a field or the payload
    // is short, and WireError::frameTooLarge(L) when L is above maxPayloadBytes, before looking
    // at the payload bytes. Bytes after the payload are ignored.
    static AudioPacket fromPayload(ByteView payload);

    bool operator==(const AudioPacket&) const = default;
};

} // namespace skarvo
