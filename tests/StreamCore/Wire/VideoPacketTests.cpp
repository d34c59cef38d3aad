// VideoPacketTests.cpp
//
// The video packet's bytes on the wire and the reader's refusals.
#include "StreamCore/Wire/VideoPacket.hpp"
#include "StreamCore/Wire/WireError.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

// Checks the layout that VideoPacket writes and how fromPayload reads it back or refuses it. Most
// tests build a packet, take the payload of its frame() and either compare it with expected bytes
// or read it back and compare the packets. The refusal tests cut or alter such bytes and pass them
// to readError, which hands back the WireError thrown. When nothing is thrown, it records a
// failure and still returns a value, so the calling loop goes on to its next case.
WireError readError(ByteView bytes) {
    try {
        VideoPacket::fromPayload(bytes);
    } catch (const WireError& error) {
        return error;
    }
    ADD_FAILURE() << "no WireError thrown";
    return WireError::invalidText();
}

// The smallest packet, 27 bytes: sequence number at 0, keyframe flag at 4, codec at 5, the two
// times at 6 and 14, set count at 22 and payload length at 23. Tests that patch a byte by index
// rely on these offsets, and do so on a copy.
const Bytes kEmptyKeyframe{0x00, 0x00, 0x00, 0x07, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x01,
                           0,    0,    0,    0,    0,    0,    0, 0x02, 0x00, 0, 0, 0, 0};

TEST(VideoPacket, GoldenBytes) {
    const VideoPacket empty{7, true, VideoCodec::h264, 1, 2, {}, {}};
    const Frame frame = empty.frame();
    EXPECT_EQ(frame.kind, FrameKind::Video);
    EXPECT_EQ(frame.payload, kEmptyKeyframe);
    EXPECT_EQ(frame.payload.size(), VideoPacket::kFixedSize);
    EXPECT_EQ(VideoPacket::fromPayload(frame.payload), empty);

    // The bytes of the sequence number and of the capture time all differ, so a swapped byte order
    // shows. The all-ones encoded time shows a field cut short.
    const VideoPacket hevc{0xA1B2C3D4, false, VideoCodec::hevc, 0x0102030405060708, 0xFFFFFFFFFFFFFFFF,
                           {{0x40, 0x01}, {0x42}}, {0x00, 0x00, 0x00, 0x01, 0x26}};
    const Bytes wire{0xA1, 0xB2, 0xC3, 0xD4, 0x00, 0x02,                      // seq, flag, codec
                     1,    2,    3,    4,    5,    6,    7,    8,              // captureNanos
                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,           // encodedNanos
                     0x02, 0, 0, 0, 2, 0x40, 0x01, 0, 0, 0, 1, 0x42,          // two sets
                     0, 0, 0, 5, 0x00, 0x00, 0x00, 0x01, 0x26};               // payload
    EXPECT_EQ(hevc.frame().payload, wire);
    EXPECT_EQ(VideoPacket::fromPayload(wire), hevc);
}

TEST(VideoPacket, SizeIsTheFixedPartPlusEveryLengthAndItsBytes) {
    const VideoPacket packet{1, true, VideoCodec::h264, 10, 20, {Bytes(10, 0x67), Bytes(4, 0x68)}, Bytes(1000, 0x65)};
    const Bytes payload = packet.frame().payload;
    // Each set and the payload carry a four-byte length. The payload's own is already in the fixed
    // 27, so the sum is 27 + 14 + 8 + 1000 = 1049.
    EXPECT_EQ(payload.size(), 27u + (4 + 10) + (4 + 4) + 1000);
    EXPECT_EQ(payload.capacity(), payload.size()); // reserved exactly once
    EXPECT_EQ(VideoPacket::fromPayload(payload), packet);
}

TEST(VideoPacket, AtMost255ParameterSetsAreWritten) {
    VideoPacket packet{3, true, VideoCodec::hevc, 0, 0, {}, {9}};
    // The set count is a single byte, so 300 sets cannot be announced. The first 255 are kept, the
    // last of them holding 254.
    for (int i = 0; i < 300; ++i)
        packet.parameterSets.push_back({static_cast<std::uint8_t>(i)});
    const Bytes payload = packet.frame().payload;
    EXPECT_EQ(payload[22], 255);
    const VideoPacket read = VideoPacket::fromPayload(payload);
    ASSERT_EQ(read.parameterSets.size(), 255u);
    EXPECT_EQ(read.parameterSets.back(), Bytes{254});
    // Reading the payload correctly shows that the surplus sets were left out of the bytes too,
    // not just out of the count.
    EXPECT_EQ(read.payload, Bytes{9});
}

TEST(VideoPacket, KeyframeFlagIsTheLowestBit) {
    // The higher bits must not matter: 2 has only the second bit set and reads as false, while 3
    // reads as true.
    for (const auto& [flag, keyframe] : {std::pair{0, false}, {1, true}, {2, false}, {3, true}, {0xFF, true}}) {
        SCOPED_TRACE(flag);
        Bytes wire = kEmptyKeyframe;
        wire[4] = static_cast<std::uint8_t>(flag);
        EXPECT_EQ(VideoPacket::fromPayload(wire).isKeyframe, keyframe);
    }
}

TEST(VideoPacket, EveryShortPrefixIsTruncated) {
    const VideoPacket packet{5, true, VideoCodec::h264, 1, 2, {{0x67, 0x42}, {0x68}}, {1, 2, 3}};
    const Bytes wire = packet.frame().payload;
    // The full packet is 41 bytes, so sizes 0 to 40 cut it inside every field, and between fields
    // as well.
    for (std::size_t size = 0; size < wire.size(); ++size) {
        SCOPED_TRACE(size);
        EXPECT_EQ(readError(ByteView(wire).first(size)), WireError::truncated());
    }
}

TEST(VideoPacket, ReaderRefusals) {
    // Keeping 6 bytes ends the packet right after the codec, which shows that the codec is refused
    // before the missing rest is noticed.
    auto withCodec = [](std::uint8_t codec, std::size_t keep) {
        Bytes wire = kEmptyKeyframe;
        wire[5] = codec;
        wire.resize(keep);
        return wire;
    };
    // The packet has one two-byte set, so the set's length lies at 23, its bytes at 27, the
    // payload's length at 29 and its two bytes at 33. The length is written big-endian, as on the
    // wire.
    auto withLengthAt = [](std::size_t at, std::uint32_t length) {
        Bytes wire = VideoPacket{1, true, VideoCodec::h264, 0, 0, {{0x67, 0x42}}, {1, 2}}.frame().payload;
        wire[at] = static_cast<std::uint8_t>(length >> 24);
        wire[at + 1] = static_cast<std::uint8_t>(length >> 16);
        wire[at + 2] = static_cast<std::uint8_t>(length >> 8);
        wire[at + 3] = static_cast<std::uint8_t>(length);
        return wire;
    };
    struct Case {
        const char* name;
        Bytes wire;
        WireError error;
    };
    // The lengths overshoot narrowly where they can: 3 is claimed with 2 bytes left, and 9 with 8
    // left after offset 27. The 4 GiB - 1 case needs a bounds check that does not wrap.
    const Case cases[] = {
        {"26 bytes of an empty packet", Bytes(kEmptyKeyframe.begin(), kEmptyKeyframe.end() - 1), WireError::truncated()},
        {"codec 3 with nothing after it", withCodec(3, 6), WireError::unknownCodec(3)},
        {"codec 0", withCodec(0, 27), WireError::unknownCodec(0)},
        {"codec 255", withCodec(255, 27), WireError::unknownCodec(255)},
        {"payload length beyond the bytes", withLengthAt(29, 3), WireError::truncated()},
        {"payload length of 4 GiB - 1", withLengthAt(29, 0xFFFFFFFF), WireError::truncated()},
        {"parameter set length beyond the bytes", withLengthAt(23, 9), WireError::truncated()},
        {"set count beyond the sets", [] {
             Bytes wire = kEmptyKeyframe;
             // The four zero bytes of the payload length are now taken as the length of an empty
             // set, which leaves nothing for the payload length itself.
             wire[22] = 1;
             return wire;
         }(), WireError::truncated()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readError(c.wire), c.error);
    }
}

TEST(VideoPacket, BytesAfterThePayloadAreIgnored) {
    const VideoPacket packet{9, false, VideoCodec::hevc, 4, 5, {}, {0xAA}};
    Bytes wire = packet.frame().payload;
    wire.insert(wire.end(), {1, 2, 3});
    EXPECT_EQ(VideoPacket::fromPayload(wire), packet);
}

TEST(VideoPacket, ReadsFromAViewInsideALargerBuffer) {
    const VideoPacket packet{11, true, VideoCodec::h264, 6, 7, {{0x67}}, {1, 2, 3, 4}};
    const Bytes wire = packet.frame().payload;
    Bytes surrounded{0xEE, 0xEE};
    surrounded.insert(surrounded.end(), wire.begin(), wire.end());
    surrounded.push_back(0xEE);
    // The view starts at offset 2 and stops before the last 0xEE, so the reader must count from
    // the view's start, not the buffer's.
    EXPECT_EQ(VideoPacket::fromPayload(ByteView(surrounded).subspan(2, wire.size())), packet);
}

} // namespace
} // namespace skarvo
