// PacketWriterTests.cpp
//
// The video file the phone writes: Annex B units in the order a decoder reads them, and
// payloads that cannot be cut into NAL units refused with where they went wrong.
#include "tools/skarvo-phone/PacketWriter.hpp"

#include "tools/skarvo-phone/PhoneError.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace skarvo {
namespace {

// Builds the H.264 keyframe that the tests start from and alter. Its payload holds NAL units that
// each follow a four-byte length; PacketWriter::annexB replaces those lengths with start codes and
// puts the parameter sets in front, and write() sends the result to a stream. The tests check the
// conversion first, then its refusals, then the stateful writer with its one codec and its byte
// count.
VideoPacket keyframe() {
    VideoPacket packet;
    packet.seq = 1;
    packet.isKeyframe = true;
    packet.parameterSets = {Bytes{0x67, 0x42}, Bytes{0x68, 0xCE}};
    // Two units: length 3 with 65 88 84, then length 1 with 06. The second length has the same
    // bytes as a start code, so the payload must be walked by its lengths and not searched for
    // start codes.
    packet.payload = Bytes{0, 0, 0, 3, 0x65, 0x88, 0x84, 0, 0, 0, 1, 0x06};
    return packet;
}

TEST(PacketWriter, PutsParameterSetsThenEachUnitAfterAStartCode) {
    const Bytes expected = {0, 0, 0, 1, 0x67, 0x42,             // sequence parameter set
                            0, 0, 0, 1, 0x68, 0xCE,             // picture parameter set
                            0, 0, 0, 1, 0x65, 0x88, 0x84,       // the picture
                            0, 0, 0, 1, 0x06};                  // a second unit
    EXPECT_EQ(PacketWriter::annexB(keyframe()), expected);

    VideoPacket delta;
    delta.seq = 2;
    delta.payload = Bytes{0, 0, 0, 2, 0x41, 0x9A};
    EXPECT_EQ(PacketWriter::annexB(delta), (Bytes{0, 0, 0, 1, 0x41, 0x9A}));
    // A packet with neither parameter sets nor payload converts to nothing and is not an error.
    delta.payload.clear();
    EXPECT_EQ(PacketWriter::annexB(delta), Bytes{});
}

TEST(PacketWriter, RefusesPayloadsThatAreNoLengthPrefixedUnits) {
    struct Case {
        const char* name;
        Bytes payload;
        const char* expected;
    };
    // Offsets count from the start of the payload and point at a length field. In the second row,
    // 4 length bytes and 1 unit byte bring the reader to offset 5 with 2 bytes left. In the last,
    // the start code reads as a length of 1, which takes 0x65 and leaves the single byte 0x88 at
    // offset 5.
    const Case cases[] = {
        {"a length running past the end", {0, 0, 0, 9, 0x65}, "the NAL unit at offset 0 claims 9 bytes, 1 are left"},
        {"a cut length after a unit", {0, 0, 0, 1, 0x65, 0, 0}, "2 bytes at offset 5 are too few for a NAL unit length"},
        {"an empty unit", {0, 0, 0, 0}, "the NAL unit at offset 0 claims 0 bytes"},
        {"Annex B given as it is", {0, 0, 0, 1, 0x65, 0x88}, "1 bytes at offset 5 are too few"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        VideoPacket packet = keyframe();
        // Differs from the 1 that keyframe() sets, so finding "packet 77" proves that the message
        // uses this packet's number.
        packet.seq = 77;
        packet.payload = row.payload;
        try {
            PacketWriter::annexB(packet);
            ADD_FAILURE() << "accepted";
        } catch (const PhoneError& error) {
            EXPECT_EQ(error.kind(), PhoneError::Kind::Protocol);
            EXPECT_NE(std::string(error.what()).find(row.expected), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find("packet 77"), std::string::npos) << error.what();
        }
    }
}

TEST(PacketWriter, AppendsPacketsAndKeepsOneCodecPerFile) {
    std::ostringstream out;
    PacketWriter writer(out);
    writer.write(keyframe());
    VideoPacket delta;
    delta.seq = 2;
    delta.payload = Bytes{0, 0, 0, 1, 0x41};
    writer.write(delta);
    // The file must be the plain joining of the converted packets: 24 bytes for the keyframe and 5
    // for the delta, 29 in all, with nothing added between them.
    Bytes expected = PacketWriter::annexB(keyframe());
    const Bytes second = PacketWriter::annexB(delta);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(out.str(), std::string(expected.begin(), expected.end()));
    EXPECT_EQ(writer.bytesWritten(), static_cast<std::int64_t>(expected.size()));

    // Only the codec differs from the accepted keyframe, so the refusal can have no other cause.
    VideoPacket other = keyframe();
    other.codec = VideoCodec::hevc;
    EXPECT_THROW(writer.write(other), PhoneError);
    VideoPacket broken = delta;
    // Claims 5 bytes where none follow. The codec still matches the file, so it is the payload
    // that gets refused.
    broken.payload = Bytes{0, 0, 0, 5};
    EXPECT_THROW(writer.write(broken), PhoneError);
    // A packet has to be converted in full before its first byte is written; otherwise a bad unit
    // late in the payload would leave half a packet in the file.
    EXPECT_EQ(out.str().size(), expected.size()) << "a refused packet left bytes behind";
}

TEST(PacketWriter, ReportsAFailedOutput) {
    std::ostringstream out;
    // The stream is already failed before the first write. Streams do not throw by default, so the
    // writer has to check the state itself to report this.
    out.setstate(std::ios::badbit);
    PacketWriter writer(out);
    try {
        writer.write(keyframe());
        ADD_FAILURE() << "no error";
    } catch (const PhoneError& error) {
        EXPECT_EQ(error.kind(), PhoneError::Kind::Output);
    }
}

} // namespace
} // namespace skarvo
