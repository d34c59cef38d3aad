// PacketWriter.cpp
#include "tools/skarvo-phone/PacketWriter.hpp"

#include "tools/skarvo-phone/PhoneError.hpp"

#include <array>
#include <string>

namespace skarvo {

namespace {

// Converts packets of length-prefixed NAL units to start-code form and appends them to a stream.
// write() compares the packet's codec with the file's, has annexB() build the complete bytes in
// memory, and only then touches the stream, so a refused packet leaves no partial output. The
// codec and the byte count change only after a successful write.
constexpr std::array<std::uint8_t, 4> kStartCode{0, 0, 0, 1};

void appendUnit(Bytes& out, ByteView unit) {
    out.insert(out.end(), kStartCode.begin(), kStartCode.end());
    out.insert(out.end(), unit.begin(), unit.end());
}

const char* codecName(VideoCodec codec) {
    switch (codec) {
    case VideoCodec::h264:
        return "h264";
    case VideoCodec::hevc:
        return "hevc";
    }
    // Reached only for a value outside the enum; the error text in write() needs some name even
    // then.
    return "unknown";
}

} // namespace

Bytes PacketWriter::annexB(const VideoPacket& packet) {
    const std::string which = "packet " + std::to_string(packet.seq);
    Bytes out;
    // A start code is as long as the length it replaces, so the payload keeps its size. The 16
    // bytes per parameter set are only a reservation; longer sets make the vector grow.
    out.reserve(packet.payload.size() + 16 * (packet.parameterSets.size() + 1));
    for (std::size_t index = 0; index < packet.parameterSets.size(); ++index) {
        if (packet.parameterSets[index].empty())
            throw PhoneError(PhoneError::Kind::Protocol, which + ": parameter set " + std::to_string(index) + " is empty");
        appendUnit(out, packet.parameterSets[index]);
    }
    const Bytes& payload = packet.payload;
    std::size_t offset = 0;
    while (offset < payload.size()) {
        // The offset never passes the end, so the subtraction cannot wrap. One to three leftover
        // bytes are an error, not padding.
        if (payload.size() - offset < kLengthSize)
            throw PhoneError(PhoneError::Kind::Protocol, which + ": " + std::to_string(payload.size() - offset) +
                                                              " bytes at offset " + std::to_string(offset) +
                                                              " are too few for a NAL unit length");
        // Each byte is widened before the shift, since a shift by 24 in a 32-bit int could reach
        // the sign bit. The bytes 00 00 01 02 give 258.
        const std::size_t length = (std::size_t(payload[offset]) << 24) | (std::size_t(payload[offset + 1]) << 16) |
                                   (std::size_t(payload[offset + 2]) << 8) | std::size_t(payload[offset + 3]);
        offset += kLengthSize;
        // Comparing with what is left, instead of adding length to offset, avoids overflow. For 00
        // 00 00 02 65 88 the length is 2 and 2 bytes are left, so the unit passes and offset ends
        // at 6.
        if (length == 0 || length > payload.size() - offset)
            throw PhoneError(PhoneError::Kind::Protocol,
                             which + ": the NAL unit at offset " + std::to_string(offset - kLengthSize) + " claims " +
                                 std::to_string(length) + " bytes, " + std::to_string(payload.size() - offset) +
                                 " are left");
        appendUnit(out, ByteView(payload).subspan(offset, length));
        offset += length;
    }
    return out;
}

void PacketWriter::write(const VideoPacket& packet) {
    // The first packet finds codec_ empty and is accepted with either codec.
    if (codec_ && *codec_ != packet.codec)
        throw PhoneError(PhoneError::Kind::Protocol, "packet " + std::to_string(packet.seq) + " is " +
                                                          codecName(packet.codec) + ", the file holds " +
                                                          codecName(*codec_));
    const Bytes bytes = annexB(packet);
    out_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out_)
        throw PhoneError(PhoneError::Kind::Output, "the video file cannot be written");
    // Set only now, so a first packet that failed does not fix the codec of the file.
    codec_ = packet.codec;
    bytesWritten_ += static_cast<std::int64_t>(bytes.size());
}

} // namespace skarvo
