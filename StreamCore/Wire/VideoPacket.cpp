// VideoPacket.cpp
#include "StreamCore/Wire/VideoPacket.hpp"

#include "StreamCore/Wire/ByteReader.hpp"
#include "StreamCore/Wire/ByteWriter.hpp"
#include "StreamCore/Wire/WireError.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace skarvo {

namespace {
// Turns a packet into its byte layout and back. frame() adds up the exact size before writing, and
// fromPayload() reads the fields in the same order, so a change to one side needs the same change
// in the other. An oversized length ends the process through lengthField when writing, whereas bad
// input when reading surfaces as a WireError.
std::uint32_t lengthField(std::size_t size, const char* what) {
    if (size > std::numeric_limits<std::uint32_t>::max()) {
        std::fprintf(stderr, "VideoPacket: %s of %zu bytes does not fit its 32-bit length\n", what, size);
        std::abort();
    }
    return static_cast<std::uint32_t>(size);
}
} // namespace

Frame VideoPacket::frame() const {
    // The count is written as one byte: without this cap, 256 sets would be announced as 0 and a
    // reader would take the first set's length for the payload's.
    const std::size_t setCount = std::min(parameterSets.size(), kMaxParameterSets);
    // Sets of 10 and 4 bytes with a 100-byte payload give 27 + 100 + 14 + 8 = 149.
    std::size_t size = kFixedSize + payload.size();
    for (std::size_t i = 0; i < setCount; ++i)
        size += 4 + parameterSets[i].size();

    ByteWriter writer(size);
    writer.u32(seq);
    writer.u8(isKeyframe ? 1 : 0);
    writer.u8(rawValue(codec));
    writer.u64(captureNanos);
    writer.u64(encodedNanos);
    writer.u8(static_cast<std::uint8_t>(setCount));
    for (std::size_t i = 0; i < setCount; ++i) {
        writer.u32(lengthField(parameterSets[i].size(), "parameter set"));
        writer.bytes(parameterSets[i]);
    }
    writer.u32(lengthField(payload.size(), "payload"));
    writer.bytes(payload);
    return Frame{FrameKind::Video, writer.takeData()};
}

VideoPacket VideoPacket::fromPayload(ByteView bytes) {
    ByteReader reader(bytes);
    VideoPacket packet;
    packet.seq = reader.u32();
    packet.isKeyframe = (reader.u8() & 1) != 0;
    const std::uint8_t codecByte = reader.u8();
    const std::optional<VideoCodec> codec = videoCodecFromRawValue(codecByte);
    if (!codec)
        throw WireError::unknownCodec(codecByte);
    packet.codec = *codec;
    packet.captureNanos = reader.u64();
    packet.encodedNanos = reader.u64();
    const std::uint8_t setCount = reader.u8();
    // The count comes from one byte, so input can make this reserve at most 255 entries.
    packet.parameterSets.reserve(setCount);
    for (std::uint8_t i = 0; i < setCount; ++i) {
        const std::uint32_t length = reader.u32();
        packet.parameterSets.push_back(reader.bytes(length));
    }
    const std::uint32_t length = reader.u32();
    packet.payload = reader.bytes(length);
    return packet;
}

} // namespace skarvo
