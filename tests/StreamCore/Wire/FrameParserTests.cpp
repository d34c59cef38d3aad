// FrameParserTests.cpp
//
// The frame format's bytes, and the parser over streams cut in every way TLS may cut them.
#include "StreamCore/Wire/FrameParser.hpp"
#include "StreamCore/Wire/Framing.hpp"

#include <gtest/gtest.h>

#include <random>

namespace skarvo {
namespace {

// Joins the parts in the order given, so a test can hand several frames to the parser in one
// append. An empty part adds nothing.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A frame with any kind byte, also one that names no kind.
Bytes rawFrame(std::uint8_t kindByte, const Bytes& payload) {
    // The length field counts the kind byte too: a payload of three bytes gives 4.
    const std::uint32_t length = static_cast<std::uint32_t>(payload.size() + 1);
    // Big-endian, highest byte first; each cast keeps the low eight bits of its shift. A payload
    // of 70,000 bytes has length 70,001, written as 00 01 11 71.
    Bytes out{static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
              static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), kindByte};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Calls next() once and returns what it throws, so a test can compare the error by value. If
// nothing is thrown, the test is marked as failed but runs on, and the returned invalidText() is a
// filler that no test here expects.
WireError nextError(FrameParser& parser) {
    try {
        parser.next();
    } catch (const WireError& error) {
        return error;
    }
    // ADD_FAILURE instead of FAIL, because the fatal macros return without a value and do not
    // compile in a function that returns one.
    ADD_FAILURE() << "no WireError thrown";
    return WireError::invalidText();
}

// Collects frames until next() gives nothing, which means that no complete frame is buffered, not
// that the stream has ended. A WireError passes through to the caller and the frames collected so
// far are lost with it.
std::vector<Frame> drain(FrameParser& parser) {
    std::vector<Frame> frames;
    while (std::optional<Frame> frame = parser.next())
        frames.push_back(std::move(*frame));
    return frames;
}

// Checks the mapping in both directions against literal numbers, since these bytes are part of the
// wire format and renumbering the enum would break it.
TEST(FrameKind, WireBytesAreOneToFive) {
    const std::pair<std::uint8_t, FrameKind> known[] = {{1, FrameKind::Control},
                                                        {2, FrameKind::Video},
                                                        {3, FrameKind::Image},
                                                        {4, FrameKind::Clipboard},
                                                        {5, FrameKind::Audio}};
    for (const auto& [byte, kind] : known) {
        SCOPED_TRACE(toString(kind));
        EXPECT_EQ(frameKindFromRaw(byte), kind);
        EXPECT_EQ(rawValue(kind), byte);
    }
    // 0 and 6 are the neighbours of the valid range; 128 and 255 have the top bit set. They are
    // held as int so that the trace prints a number and not a character.
    for (const int byte : {0, 6, 7, 128, 255}) {
        SCOPED_TRACE(byte);
        EXPECT_EQ(frameKindFromRaw(static_cast<std::uint8_t>(byte)), std::nullopt);
    }
}

// Tests both directions against literal bytes: encode must produce them, and the parser must turn
// the same bytes back into the frame. A mistake made alike in encoder and parser would survive a
// plain round trip, but not this.
TEST(Framing, GoldenBytes) {
    // The cases carry the frame's parts and the loop builds the frame: a frame inside each case
    // reads as maybe uninitialised to GCC 12's release build.
    struct Case {
        const char* name;
        FrameKind kind;
        Bytes payload;
        // Four length bytes, the kind byte, then the payload. Audio {9, 8, 7} has length 4 and
        // kind 5, so it reads 0 0 0 4 5 9 8 7.
        Bytes wire;
    };
    const Case cases[] = {
        {"control with an empty JSON object", FrameKind::Control, {0x7B, 0x7D}, {0, 0, 0, 3, 1, 0x7B, 0x7D}},
        {"empty control", FrameKind::Control, {}, {0, 0, 0, 1, 1}},
        {"empty video", FrameKind::Video, {}, {0, 0, 0, 1, 2}},
        {"empty image", FrameKind::Image, {}, {0, 0, 0, 1, 3}},
        {"empty clipboard", FrameKind::Clipboard, {}, {0, 0, 0, 1, 4}},
        {"audio of three bytes", FrameKind::Audio, {9, 8, 7}, {0, 0, 0, 4, 5, 9, 8, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Frame frame{c.kind, c.payload};
        EXPECT_EQ(Framing::encode(frame), c.wire);
        FrameParser parser(Framing::kMaxFrameSize);
        parser.append(c.wire);
        EXPECT_EQ(parser.next(), frame);
        // The frame was taken out by the call before, so it must not be handed out twice.
        EXPECT_EQ(parser.next(), std::nullopt);
    }
}

TEST(Framing, LengthFieldCountsTheKindByte) {
    // The payload size has a different value in each of its bytes, so a swapped byte order would
    // show. With the kind byte added, 0x010203 becomes 0x010204 in the length field.
    const Bytes wire = Framing::encode({FrameKind::Video, Bytes(0x01'02'03, 0xAB)});
    // Fatal on a mismatch, because the next line takes the first five bytes through iterators.
    ASSERT_EQ(wire.size(), 0x01'02'03u + 5);
    EXPECT_EQ((Bytes(wire.begin(), wire.begin() + 5)), (Bytes{0x00, 0x01, 0x02, 0x04, 0x02}));
}

// Tries lengths one below, at and one above the limit. The limit applies to the length field, so
// the largest payload is 16,777,215 bytes, and with header and kind byte that frame takes
// 16,777,220 bytes on the wire.
TEST(Framing, AFrameAboveTheFormatsLimitIsRefusedWithItsLength) {
    struct Case {
        std::int64_t length; // payload and kind byte
        bool isWritten;
    };
    const Case cases[] = {
        {Framing::kMaxFrameSize - 1, true},
        {Framing::kMaxFrameSize, true},
        {Framing::kMaxFrameSize + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // One less than the length, since the kind byte makes up the rest.
        const Frame frame{FrameKind::Control, Bytes(static_cast<std::size_t>(c.length - 1), 0x20)};
        if (c.isWritten) {
            const Bytes wire = Framing::encode(frame);
            // The header is the four length bytes alone; the kind byte is already part of
            // c.length.
            ASSERT_EQ(static_cast<std::int64_t>(wire.size()), c.length + Framing::kHeaderSize);
            // What the host writes, a phone reading at the format's limit takes.
            FrameParser parser(Framing::kMaxFrameSize);
            parser.append(wire);
            EXPECT_EQ(parser.next(), frame);
        } else {
            try {
                (void)Framing::encode(frame);
                ADD_FAILURE() << "an oversize frame was written";
            } catch (const WireError& error) {
                // The error carries the length with the kind byte, here 16,777,217, and not the
                // payload size.
                EXPECT_EQ(error, WireError::frameTooLarge(c.length));
            }
        }
    }
}

// Pins the numbers themselves. The other tests mostly use the constants by name and would follow a
// changed value without failing.
TEST(Framing, LimitsAreTheFormatsNumbers) {
    EXPECT_EQ(Framing::kHeaderSize, 4);
    EXPECT_EQ(Framing::kMaxFrameSize, 16'777'216);
    EXPECT_EQ(Framing::kMaxUnauthorizedFrameSize, 65'536);
    EXPECT_EQ(Framing::kMaxClientFrameSize, 1'048'576);
}

// The wire form has ten bytes: four of length, one of kind, five of payload. The first nine
// appends must give nothing and must not disturb what is already buffered.
TEST(FrameParser, ByteByByteGivesNothingUntilTheLastByte) {
    const Frame frame{FrameKind::Clipboard, {1, 2, 3, 4, 5}};
    const Bytes wire = Framing::encode(frame);
    FrameParser parser(Framing::kMaxUnauthorizedFrameSize);
    for (std::size_t i = 0; i + 1 < wire.size(); ++i) {
        parser.append(ByteView(wire).subspan(i, 1));
        EXPECT_EQ(parser.next(), std::nullopt) << "after byte " << i;
    }
    parser.append(ByteView(wire).subspan(wire.size() - 1));
    EXPECT_EQ(parser.next(), frame);
    EXPECT_EQ(parser.next(), std::nullopt);
}

TEST(FrameParser, TwoFramesInOneAppendComeOutOneByOne) {
    const Frame first{FrameKind::Control, {0x7B, 0x7D}};
    const Frame second{FrameKind::Audio, {}};
    FrameParser parser(Framing::kMaxUnauthorizedFrameSize);
    // The joined buffer is a temporary that is gone after this statement, so the parser has to
    // keep its own copy of the bytes for the calls below.
    parser.append(concat({Framing::encode(first), Framing::encode(second)}));
    EXPECT_EQ(parser.next(), first);
    EXPECT_EQ(parser.next(), second);
    EXPECT_EQ(parser.next(), std::nullopt);
    // An empty append is allowed and must not bring back a frame that was already handed out.
    parser.append({});
    EXPECT_EQ(parser.next(), std::nullopt);
}

// A realistic mix: small JSON messages, audio packets, the odd large video packet or image.
std::vector<Frame> mixedFrames(std::mt19937& rng, int count) {
    std::vector<Frame> frames;
    std::uniform_int_distribution<int> kind(1, 5);
    for (int i = 0; i < count; ++i) {
        // Dereferenced without a check because each number from 1 to 5 names a kind.
        const FrameKind k = *frameKindFromRaw(static_cast<std::uint8_t>(kind(rng)));
        // Both ranges start at 0, so empty payloads can turn up in the stream as well.
        const std::size_t size = k == FrameKind::Video || k == FrameKind::Image
                                     ? std::uniform_int_distribution<std::size_t>(0, 8'000)(rng)
                                     : std::uniform_int_distribution<std::size_t>(0, 300)(rng);
        Bytes payload(size);
        for (std::uint8_t& b : payload)
            b = static_cast<std::uint8_t>(rng());
        frames.push_back({k, std::move(payload)});
    }
    return frames;
}

TEST(FrameParser, AnyChunkingOfAStreamGivesTheSameFrames) {
    // A fixed seed makes a failing run repeatable. The same generator draws the frames and later
    // the cuts, so changing the number of frames moves the cuts too.
    std::mt19937 rng(20240611);
    const std::vector<Frame> frames = mixedFrames(rng, 40);
    Bytes stream;
    for (const Frame& frame : frames) {
        const Bytes wire = Framing::encode(frame);
        stream.insert(stream.end(), wire.begin(), wire.end());
    }
    // Chunk ceilings from single bytes up to TLS-record sizes; each round draws its own cuts.
    const std::size_t ceilings[] = {3, 7, 64, 1000, 16'384, 65'536, stream.size()};
    for (int round = 0; round < 120; ++round) {
        // Cycles through the seven ceilings: 120 rounds use the first one 18 times and the others
        // 17 times.
        const std::size_t ceiling = ceilings[static_cast<std::size_t>(round) % std::size(ceilings)];
        SCOPED_TRACE("round " + std::to_string(round) + ", chunks up to " + std::to_string(ceiling));
        // Starts at 1, since an empty chunk would not move the read position forward.
        std::uniform_int_distribution<std::size_t> chunk(1, ceiling);
        FrameParser parser(Framing::kMaxClientFrameSize);
        std::vector<Frame> received;
        for (std::size_t at = 0; at < stream.size();) {
            const std::size_t size = std::min(chunk(rng), stream.size() - at);
            parser.append(ByteView(stream).subspan(at, size));
            at += size;
            // Drained after each chunk, not once at the end, so that parsing resumes from whatever
            // partial frame the cut left behind.
            for (Frame& frame : drain(parser))
                received.push_back(std::move(frame));
        }
        ASSERT_EQ(received, frames);
        EXPECT_EQ(parser.bufferedBytes(), 0u);
    }
}

// Appends nothing beyond the length field. An oversize frame must be refused at this point, before
// any of its body is buffered; three bytes, even FF FF FF under a limit of 0, must not be judged
// yet.
TEST(FrameParser, LimitIsCheckedAsSoonAsTheLengthIsThere) {
    struct Case {
        const char* name;
        std::int64_t limit;
        Bytes lengthField;
        std::optional<WireError> error; // nothing: accepted, waiting for the body
    };
    const Case cases[] = {
        {"length equal to the limit waits", 65'536, {0x00, 0x01, 0x00, 0x00}, std::nullopt},
        {"one above the limit", 65'536, {0x00, 0x01, 0x00, 0x01}, WireError::frameTooLarge(65'537)},
        {"client limit", Framing::kMaxClientFrameSize, {0x00, 0x10, 0x00, 0x01}, WireError::frameTooLarge(1'048'577)},
        {"largest length field", Framing::kMaxFrameSize, {0xFF, 0xFF, 0xFF, 0xFF},
         WireError::frameTooLarge(4'294'967'295)},
        {"zero length", Framing::kMaxFrameSize, {0x00, 0x00, 0x00, 0x00}, WireError::emptyFrame()},
        {"zero length with any limit", 0, {0x00, 0x00, 0x00, 0x00}, WireError::emptyFrame()},
        {"three bytes are not a length yet", 0, {0xFF, 0xFF, 0xFF}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameParser parser(c.limit);
        parser.append(c.lengthField);
        if (!c.error) {
            EXPECT_EQ(parser.next(), std::nullopt);
            continue;
        }
        EXPECT_EQ(nextError(parser), *c.error);
        // The parser stays on the failing frame.
        EXPECT_EQ(parser.bufferedBytes(), c.lengthField.size());
        // A second call repeats the error, as the four bytes were not consumed; reading on would
        // take body bytes for a new header.
        EXPECT_EQ(nextError(parser), *c.error);
    }
}

TEST(FrameParser, RaisingTheLimitAdmitsLargerFrames) {
    const Frame hello{FrameKind::Control, Bytes(100, 'h')};
    // Length 200,001 lies between the unauthorized limit of 65,536 and the client limit of
    // 1,048,576, so the limit in force decides its fate.
    const Frame big{FrameKind::Clipboard, Bytes(200'000, 0x42)};
    const Bytes stream = concat({Framing::encode(hello), Framing::encode(big)});

    FrameParser strict(Framing::kMaxUnauthorizedFrameSize);
    strict.append(stream);
    EXPECT_EQ(strict.next(), hello);
    EXPECT_EQ(nextError(strict), WireError::frameTooLarge(200'001));

    // Authorised after the first frame: the limit goes up before the large frame is read.
    FrameParser raised(Framing::kMaxUnauthorizedFrameSize);
    // The first frame takes 105 bytes, so this cut also brings 895 bytes of the large one, its
    // length field included.
    raised.append(ByteView(stream).subspan(0, 1000));
    EXPECT_EQ(raised.next(), hello);
    raised.setMaxFrameSize(Framing::kMaxClientFrameSize);
    EXPECT_EQ(raised.maxFrameSize(), Framing::kMaxClientFrameSize);
    // Gives nothing instead of an error: the raised limit must hold for a length that was already
    // buffered when it was set. Calling next() before setMaxFrameSize would have thrown here.
    EXPECT_EQ(raised.next(), std::nullopt);
    raised.append(ByteView(stream).subspan(1000));
    EXPECT_EQ(raised.next(), big);
    EXPECT_EQ(raised.next(), std::nullopt);
}

TEST(FrameParser, UnknownKindsAreRefusedOrSkipped) {
    const Frame after{FrameKind::Control, {0x7B, 0x7D}};
    // One below the known kinds, one just above, and the largest byte.
    for (const std::uint8_t kindByte : {std::uint8_t{0}, std::uint8_t{6}, std::uint8_t{255}}) {
        SCOPED_TRACE(int{kindByte});
        const Bytes stream = concat({rawFrame(kindByte, {1, 2, 3}), Framing::encode(after)});

        FrameParser refusing(Framing::kMaxUnauthorizedFrameSize);
        EXPECT_FALSE(refusing.skipsUnknownKinds());
        refusing.append(stream);
        EXPECT_EQ(nextError(refusing), WireError::unknownKind(kindByte));
        EXPECT_EQ(nextError(refusing), WireError::unknownKind(kindByte));

        FrameParser skipping(Framing::kMaxUnauthorizedFrameSize);
        skipping.setSkipsUnknownKinds(true);
        skipping.append(stream);
        // A single call passes over the unknown frame and returns the one behind it. Returning
        // nothing in between would make a draining loop stop early.
        EXPECT_EQ(skipping.next(), after);
        EXPECT_EQ(skipping.next(), std::nullopt);
    }
}

TEST(FrameParser, SkippingPassesSeveralUnknownFramesAndWaitsForAPartialOne) {
    FrameParser parser(Framing::kMaxUnauthorizedFrameSize);
    parser.setSkipsUnknownKinds(true);
    // 55 bytes on the wire, of which 20 go in with the first append and 35 with the second.
    const Bytes unknownTail = rawFrame(9, Bytes(50, 0));
    parser.append(concat({rawFrame(6, {}), rawFrame(7, Bytes(10, 1)), Bytes(unknownTail.begin(), unknownTail.begin() + 20)}));
    EXPECT_EQ(parser.next(), std::nullopt);
    parser.append(ByteView(unknownTail).subspan(20));
    EXPECT_EQ(parser.next(), std::nullopt);
    EXPECT_EQ(parser.bufferedBytes(), 0u);
    // Skipped frames still obey the limit: their bodies would otherwise be buffered.
    parser.append(rawFrame(6, Bytes(70'000, 0)));
    // The unknown kind does not win over the limit: 70,001 is above 65,536, so the size is
    // reported although skipping is on.
    EXPECT_EQ(nextError(parser), WireError::frameTooLarge(70'001));
}

TEST(FrameParser, PayloadsAreIndependentOfTheBuffer) {
    FrameParser parser(Framing::kMaxUnauthorizedFrameSize);
    parser.append(Framing::encode({FrameKind::Image, {1, 2, 3}}));
    // Kept across the next append, which may move or overwrite the parser's buffer. The payload
    // must therefore own its bytes.
    const std::optional<Frame> frame = parser.next();
    parser.append(Framing::encode({FrameKind::Image, {4, 5, 6}}));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->payload, (Bytes{1, 2, 3}));
}

// What the parser holds: only the bytes of frames not handed out yet, whatever went before.
class FrameParserHolding : public ::testing::Test {
protected:
    // Hands out `consumed` bytes of equal frames and leaves the first two bytes of a further frame.
    FrameParser parserAfterConsuming(std::size_t consumed, std::size_t frameBytes) {
        FrameParser parser(Framing::kMaxClientFrameSize);
        Bytes stream;
        // `consumed` must be a multiple of `frameBytes`, because whole frames are added until it
        // is reached and the count below is an exact division: 300,000 by 1,000 gives 300 frames.
        for (std::size_t total = 0; total < consumed; total += frameBytes) {
            // Five bytes go to the length field and the kind, so each frame takes exactly
            // `frameBytes` on the wire. A value below 5 would wrap around.
            const Bytes wire = Framing::encode({FrameKind::Audio, Bytes(frameBytes - 5, 0x11)});
            stream.insert(stream.end(), wire.begin(), wire.end());
        }
        // Two bytes are not yet a length field, so draining stops in front of them without an
        // error.
        stream.insert(stream.end(), partial.begin(), partial.begin() + 2);
        parser.append(stream);
        EXPECT_EQ(drain(parser).size(), consumed / frameBytes);
        EXPECT_EQ(parser.bufferedBytes(), 2u);
        return parser;
    }

    // Must be declared before `partial`, which encodes it: members are initialised in the order of
    // declaration.
    const Frame last{FrameKind::Control, {0x7B, 0x7D}};
    const Bytes partial = Framing::encode(last);
};

TEST_F(FrameParserHolding, KeepsOnlyTheUnfinishedFrameAfterManyConsumed) {
    FrameParser past = parserAfterConsuming(300'000, 1'000);
    past.append(ByteView(partial).subspan(2));
    // The two bytes left over and the five added now make the whole frame of seven.
    EXPECT_EQ(past.bufferedBytes(), partial.size());
    EXPECT_EQ(past.next(), last);
    EXPECT_EQ(past.bufferedBytes(), 0u);

    // The same with 256 frames of 1,024 bytes; the leftover must not depend on how much was
    // consumed before it.
    FrameParser at = parserAfterConsuming(262'144, 1'024);
    at.append(ByteView(partial).subspan(2));
    EXPECT_EQ(at.bufferedBytes(), partial.size());
    EXPECT_EQ(at.next(), last);
}

TEST_F(FrameParserHolding, HoldsNothingWhenEverythingWasRead) {
    FrameParser parser(Framing::kMaxUnauthorizedFrameSize);
    parser.append(concat({Framing::encode(last), Framing::encode(last)}));
    // Complete frames count as buffered until next() hands them out: twice seven bytes here.
    EXPECT_EQ(parser.bufferedBytes(), 2 * partial.size());
    EXPECT_EQ(drain(parser).size(), 2u);
    EXPECT_EQ(parser.bufferedBytes(), 0u);
    parser.append({});
    EXPECT_EQ(parser.bufferedBytes(), 0u);
}

} // namespace
} // namespace skarvo
