// PacketWriter.hpp
//
// Writes received video packets to a file as a raw H.264 or HEVC elementary stream in Annex B
// form, which ffmpeg reads as it is (`ffmpeg -f h264 -i FILE` or `-f hevc`, or by the file
// ending .h264 / .hevc):
//
//   for each packet, in the order received:
//     each parameter set (bare NAL units; keyframes carry them)  00 00 00 01 <set>
//     each NAL unit of the payload                                 00 00 00 01 <unit>
//
// A packet's payload is the encoder's output, every NAL unit preceded by its length as a 4-byte
// big-endian number; those lengths become start codes. Nothing else is written (no timestamps,
// no container), so a file holds one codec: a packet of another codec than the first is refused.
#pragma once

#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Wire/VideoPacket.hpp"

#include <cstdint>
#include <optional>
#include <ostream>

namespace skarvo {

class PacketWriter {
public:
    static constexpr std::size_t kLengthSize = 4;

    // The Annex B bytes of one packet. Throws PhoneError (Protocol) when the payload is not a
    // whole number of length-prefixed, non-empty NAL units, or a parameter set is empty.
    static Bytes annexB(const VideoPacket& packet);

    explicit PacketWriter(std::ostream& out) : out_(out) {}

    // Appends the packet. Throws PhoneError: Protocol for a payload annexB() refuses or a codec
    // other than the file's (nothing is written then), Output when the stream fails.
    void write(const VideoPacket& packet);

    std::int64_t bytesWritten() const noexcept { return bytesWritten_; }

private:
    std::ostream& out_;
    std::optional<VideoCodec> codec_;
    std::int64_t bytesWritten_ = 0;
};

} // namespace skarvo
