// VideoPacket.hpp
//
// One encoded picture of the streamed window in its wire form, the payload of a video frame
// (or, on a relay tunnel, the bytes cut into video datagrams). All integers big-endian:
//
//   offset  size  field
//   0       4     seq
//   4       1     keyframe flag (1 keyframe, 0 not; readers look at the lowest bit only)
//   5       1     codec (1 h264, 2 hevc)
//   6       8     captureNanos
//   14      8     encodedNanos
//   22      1     n, the number of parameter sets (at most 255)
//   23      …     n times: a 32-bit length and that many bytes
//   then    4     payload length
//   then    …     payload
//
// Parameter sets travel with keyframes only, so a decoder can start or restart at any of them.
#pragma once

#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Wire/VideoCodec.hpp"
#include "StreamCore/Wire/Frame.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace skarvo {

struct VideoPacket {
    // The size of a packet without parameter sets and with an empty payload.
    static constexpr std::size_t kFixedSize = 27;
    static constexpr std::size_t kMaxParameterSets = 255;

    std::uint32_t seq = 0;          // the picture's number in its stream
    bool isKeyframe = false;        // decodable without earlier pictures
    VideoCodec codec = VideoCodec::h264;
    std::uint64_t captureNanos = 0; // host uptime clock
    std::uint64_t encodedNanos = 0; // host uptime clock
    // Bare NAL units in the order of the stream's format description (H.264: SPS, PPS;
    // HEVC: VPS, SPS, PPS); empty except on keyframes.
    std::vector<Bytes> parameterSets;
    Bytes payload;                  // length-prefixed NAL units as the encoder gave them

    // The video frame carrying this packet, built with one allocation. Sets beyond the 255th are
    // left out; a set or payload of 4 GiB or more is a fault of the caller and stops the process.
    Frame frame() const;

    // Reads a video frame's payload. Throws WireError::truncated for any short field (also a
    // declared length beyond the bytes left) and WireError::unknownCodec(byte), the latter
    // checked before the timestamps are read. Bytes after the payload are ignored.
    static VideoPacket fromPayload(ByteView payload);

    bool operator==(const VideoPacket&) const = default;
};

} // namespace skarvo
