// AudioPacket.cpp
#include "StreamCore/Audio/AudioPacket.hpp"

#include "StreamCore/Wire/ByteReader.hpp"
#include "StreamCore/Wire/ByteWriter.hpp"
#include "StreamCore/Wire/WireError.hpp"

namespace skarvo {

// Writes and reads one packet as a fixed header and its payload. frame() and fromPayload() must
// keep the same field order and widths, since nothing in the bytes names a field.
Frame AudioPacket::frame() const {
    ByteWriter writer(headerBytes + payload.size());
    writer.u32(seq);
    writer.u64(captureNanos);
    writer.u64(encodedNanos);
    writer.u16(frameCount);
    writer.u32(static_cast<std::uint32_t>(payload.size()));
    writer.bytes(payload);
    return Frame{FrameKind::Audio, writer.takeData()};
}

AudioPacket AudioPacket::fromPayload(ByteView payload) {
    ByteReader reader(payload);
    AudioPacket packet;
    packet.seq = reader.u32();
    packet.captureNanos = reader.u64();
    packet.encodedNanos = reader.u64();
    packet.frameCount = reader.u16();
    const std::uint32_t length = reader.u32();
    // Compared before the read, so a stated length of 5000 is refused even when that many bytes
    // follow.
    if (length > maxPayloadBytes)
        throw WireError::frameTooLarge(length, static_cast<std::int64_t>(maxPayloadBytes));
    packet.payload = reader.bytes(length);
    return packet;
}

} // namespace skarvo
