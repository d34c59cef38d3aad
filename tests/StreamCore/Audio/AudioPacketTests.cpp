// AudioPacketTests.cpp
//
// The audio frame payload: its exact bytes, and the reader's errors for short and oversized
// payloads.
#include "StreamCore/Audio/AudioPacket.hpp"

#include "StreamCore/Wire/WireError.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace skarvo {
namespace {

// Builds audio payloads by hand and compares them with what AudioPacket writes and reads. This
// function lays out the 26 header bytes, in which numbers are big-endian and the last four declare
// the payload length, and withPayload appends the bytes that follow. Keeping the two apart lets a
// test declare one length and supply another, which is how the short, oversized and trailing cases
// are made.
Bytes header(std::uint32_t length) {
    Bytes out = {0, 0, 0, 9,                    // seq
                 0, 0, 0, 0, 0, 0, 0, 8,        // captureNanos
                 0, 0, 0, 0, 0, 0, 0, 7,        // encodedNanos
                 0x01, 0xE0};                   // frameCount 480
    // The highest byte goes first: 4097 becomes 00 00 10 01.
    out.push_back(static_cast<std::uint8_t>(length >> 24));
    out.push_back(static_cast<std::uint8_t>(length >> 16));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length));
    return out;
}

// Takes its bytes by value, so the caller's header stays unchanged. The default fill is the value
// the decoding test expects in each payload byte.
Bytes withPayload(Bytes bytes, std::size_t count, std::uint8_t fill = 0x5A) {
    bytes.insert(bytes.end(), count, fill);
    return bytes;
}

TEST(AudioPacket, EncodesTheGoldenBytesInAnAudioFrame) {
    const AudioPacket packet{1, 2, 3, 480, Bytes{0xAA}};
    const Frame frame = packet.frame();
    EXPECT_EQ(frame.kind, FrameKind::Audio);
    EXPECT_EQ(hexString(frame.payload), "00000001"
                                        "0000000000000002"
                                        "0000000000000003"
                                        "01e0"
                                        "00000001"
                                        "aa");
    // 4 + 8 + 8 + 2 + 4 header bytes and one payload byte.
    EXPECT_EQ(frame.payload.size(), 27u);
    EXPECT_EQ(AudioPacket::fromPayload(frame.payload), packet);
}

TEST(AudioPacket, RoundTripsExtremeValues) {
    // The second time has its top bit set, which a trip through a signed or floating-point number
    // could spoil.
    const AudioPacket packet{0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 0x8000000000000001, 0xFFFF,
                             withPayload({}, AudioPacket::maxPayloadBytes)};
    const Frame frame = packet.frame();
    EXPECT_EQ(frame.payload.size(), AudioPacket::headerBytes + AudioPacket::maxPayloadBytes);
    EXPECT_EQ(AudioPacket::fromPayload(frame.payload), packet);
}

TEST(AudioPacket, ReadsPayloadsOrFailsInReadingOrder) {
    struct Case {
        const char* name;
        Bytes payload;
        std::optional<std::size_t> payloadBytes; // the decoded payload's size on success
        // Each case sets either this or payloadBytes, and that choice decides whether decoding
        // should succeed.
        std::optional<WireError> error;
    };
    // Kept in a variable because begin and end must come from the same object; two separate
    // header(0) calls would give iterators into different buffers.
    const Bytes full = header(0);
    // The declared length is checked against the 4096 limit before the payload bytes are looked
    // for, so 4097 with no bytes is frameTooLarge and not truncated. Trailing bytes use 0xEE, so
    // reading them into the payload would fail the comparison.
    const Case cases[] = {
        {"empty", {}, std::nullopt, WireError::truncated()},
        {"header short by one byte", Bytes(full.begin(), full.end() - 1), std::nullopt, WireError::truncated()},
        {"header only, no payload", header(0), 0, std::nullopt},
        {"payload one byte short", withPayload(header(3), 2), std::nullopt, WireError::truncated()},
        {"largest payload", withPayload(header(4096), 4096), 4096, std::nullopt},
        {"one above the limit though all bytes are there", withPayload(header(4097), 4097), std::nullopt,
         WireError::frameTooLarge(4097)},
        {"above the limit with no payload bytes", header(4097), std::nullopt, WireError::frameTooLarge(4097)},
        {"largest declared length", header(0xFFFFFFFF), std::nullopt, WireError::frameTooLarge(4294967295)},
        {"bytes after the payload are ignored", withPayload(withPayload(header(2), 2), 5, 0xEE), 2, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const AudioPacket packet = AudioPacket::fromPayload(c.payload);
            // A failed ASSERT leaves the test function, so payloadBytes is not dereferenced below
            // when the case expected an error.
            ASSERT_FALSE(c.error) << "decoded, expected " << c.error->what();
            EXPECT_EQ(packet.seq, 9u);
            EXPECT_EQ(packet.captureNanos, 8u);
            EXPECT_EQ(packet.encodedNanos, 7u);
            EXPECT_EQ(packet.frameCount, 480u);
            EXPECT_EQ(packet.payload, Bytes(*c.payloadBytes, 0x5A));
        } catch (const WireError& error) {
            ASSERT_TRUE(c.error) << "unexpected " << error.what();
            EXPECT_EQ(error, *c.error) << error.what();
        }
    }
}

} // namespace
} // namespace skarvo
