// ByteReaderWriterTests.cpp
//
// Big-endian reading and writing of binary payloads, and the bounds every read keeps.
#include "StreamCore/Wire/ByteReader.hpp"
#include "StreamCore/Wire/ByteWriter.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace skarvo {
namespace {

// Hands the thrown error back by value so that a test can compare its case and payload, which
// EXPECT_THROW alone would not allow. Exceptions of other types pass through to the test
// framework.
WireError caught(const std::function<void()>& read) {
    try {
        read();
    } catch (const WireError& error) {
        return error;
    }
    // The failure is recorded without stopping the test. The value returned after it differs from
    // the truncated error the callers expect, so their comparison fails too.
    ADD_FAILURE() << "no WireError thrown";
    return WireError::invalidText();
}

// The first writer reserves exactly 2 + 4 + 1 = 7 bytes; the second starts without a reservation
// and must grow by itself. Appending an empty run adds nothing.
TEST(ByteWriter, WritesIntegersMostSignificantByteFirst) {
    ByteWriter writer(7);
    writer.u16(0x0102);
    writer.u32(1);
    writer.u8(0xFF);
    EXPECT_EQ(writer.data(), (Bytes{0x01, 0x02, 0x00, 0x00, 0x00, 0x01, 0xFF}));

    ByteWriter wide;
    wide.u64(0x0102030405060708);
    wide.bytes(Bytes{0xAA, 0xBB});
    wide.bytes(Bytes{});
    EXPECT_EQ(wide.data(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0xAA, 0xBB}));
}

TEST(ByteWriter, ReservedCapacityIsNeverOutgrown) {
    ByteWriter writer(1 + 2 + 4 + 8 + 5);
    // The address of the first byte is kept so that a reallocation shows up: if the buffer outgrew
    // its 20 bytes, its contents would usually move elsewhere.
    const std::uint8_t* start = writer.data().data();
    writer.u8(1);
    writer.u16(2);
    writer.u32(3);
    writer.u64(4);
    writer.bytes(Bytes(5, 0x55));
    EXPECT_EQ(writer.data().size(), 20u);
    EXPECT_EQ(writer.data().data(), start);

    // Taking the data leaves the writer empty, so the finished payload has to be used through the
    // taken value.
    const Bytes taken = writer.takeData();
    EXPECT_EQ(taken.size(), 20u);
    EXPECT_TRUE(writer.data().empty());
}

// The integers have their top bits set, which would expose a sign extension or a lost high byte.
// Fields carry no tags or lengths, so the reader must ask for them in the order and widths they
// were written.
TEST(ByteReader, ReadsWhatTheWriterWrote) {
    ByteWriter writer;
    writer.u8(0xFE);
    writer.u16(0xBEEF);
    writer.u32(0xDEADBEEF);
    writer.u64(0xFFFFFFFFFFFFFFFF);
    writer.bytes(Bytes{1, 2, 3});
    ByteReader reader(writer.data());
    EXPECT_EQ(reader.u8(), 0xFE);
    EXPECT_EQ(reader.u16(), 0xBEEF);
    EXPECT_EQ(reader.u32(), 0xDEADBEEFu);
    EXPECT_EQ(reader.u64(), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(reader.bytes(3), (Bytes{1, 2, 3}));
    EXPECT_EQ(reader.remaining(), 0u);
    EXPECT_EQ(reader.offset(), writer.data().size());
}

TEST(ByteReader, FourBytesGiveAThirtyTwoBitValueAndNothingLeft) {
    // Read with the most significant byte first this is 256; the opposite order would give 65536.
    const Bytes input{0x00, 0x00, 0x01, 0x00};
    ByteReader reader(input);
    EXPECT_EQ(reader.u32(), 256u);
    EXPECT_EQ(reader.remaining(), 0u);
}

TEST(ByteReader, EmptyInput) {
    const Bytes input;
    ByteReader reader(input);
    EXPECT_EQ(reader.remaining(), 0u);
    EXPECT_EQ(caught([&] { reader.u8(); }), WireError::truncated());
    // Asking for zero bytes is valid even at the end of the input and moves nothing.
    EXPECT_EQ(reader.bytes(0), Bytes{});
    EXPECT_EQ(reader.offset(), 0u);
}

TEST(ByteReader, ShortReadsFailWithoutMoving) {
    const Bytes input{0x01, 0x02, 0x03};
    struct Case {
        const char* name;
        std::function<void(ByteReader&)> read;
    };
    // The count is signed, so it has to be refused below zero as well as above the three bytes
    // that remain. The extreme values make sure the check itself does not overflow and that no
    // huge buffer is requested first.
    const Case cases[] = {
        {"u32 over three bytes", [](ByteReader& r) { r.u32(); }},
        {"u64 over three bytes", [](ByteReader& r) { r.u64(); }},
        {"bytes(4) over three bytes", [](ByteReader& r) { r.bytes(4); }},
        {"negative count", [](ByteReader& r) { r.bytes(-1); }},
        {"most negative count", [](ByteReader& r) { r.bytes(std::numeric_limits<std::int64_t>::min()); }},
        {"huge count", [](ByteReader& r) { r.bytes(std::numeric_limits<std::int64_t>::max()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new reader for each row keeps one row's position out of the next.
        ByteReader reader(input);
        EXPECT_EQ(caught([&] { c.read(reader); }), WireError::truncated());
        EXPECT_EQ(reader.offset(), 0u);
        EXPECT_EQ(reader.remaining(), 3u);
        // The failed read moved nothing, so a shorter field still reads the first bytes.
        EXPECT_EQ(reader.u16(), 0x0102);
    }
}

// After the first byte two remain, too few for the four-byte read. The failure leaves the offset
// at 1, not 0 and not 3, so the two-byte read that follows gets 00 01, which is 1.
TEST(ByteReader, TruncationInTheMiddleKeepsEarlierProgress) {
    const Bytes input{0xAB, 0x00, 0x01};
    ByteReader reader(input);
    EXPECT_EQ(reader.u8(), 0xAB);
    EXPECT_EQ(caught([&] { reader.u32(); }), WireError::truncated());
    EXPECT_EQ(reader.offset(), 1u);
    EXPECT_EQ(reader.u16(), 1);
    EXPECT_EQ(reader.bytes(0), Bytes{});
    EXPECT_EQ(caught([&] { reader.u8(); }), WireError::truncated());
}

TEST(ByteReader, AViewOfALargerBufferReadsFromItsOwnFirstByte) {
    const Bytes whole{0xEE, 0xEE, 0x12, 0x34, 0x56, 0xEE};
    // The view covers 12 34 56 only. Offsets count from its start, and the last read must fail
    // although the larger buffer still has a byte after it.
    ByteReader reader(ByteView(whole).subspan(2, 3));
    EXPECT_EQ(reader.remaining(), 3u);
    EXPECT_EQ(reader.u16(), 0x1234);
    EXPECT_EQ(reader.offset(), 2u);
    const Bytes tail = reader.bytes(1);
    EXPECT_EQ(tail, Bytes{0x56});
    EXPECT_EQ(caught([&] { reader.u8(); }), WireError::truncated());
}

TEST(ByteReader, CopiedBytesAreIndependentOfTheInput) {
    Bytes input{1, 2, 3, 4};
    ByteReader reader(input);
    reader.u8();
    const Bytes copy = reader.bytes(2);
    // This overwrites the 2 that was just read; the copy must still hold it, so callers may reuse
    // the input buffer once they have their bytes.
    input[1] = 0x99;
    EXPECT_EQ(copy, (Bytes{2, 3}));
}

TEST(WireError, EqualityComparesCaseAndPayload) {
    // The limit of a too large frame, and the needed and available counts of a truncation, serve
    // the message only and take no part in equality. That is why tests can compare with a plain
    // truncated(). The case does take part: kind 6 and codec 6 differ although their number is the
    // same.
    EXPECT_EQ(WireError::frameTooLarge(70000), WireError::frameTooLarge(70000, 65536));
    EXPECT_NE(WireError::frameTooLarge(70000), WireError::frameTooLarge(70001));
    EXPECT_EQ(WireError::truncated(), WireError::truncated(4, 3));
    EXPECT_NE(WireError::truncated(), WireError::emptyFrame());
    EXPECT_NE(WireError::unknownKind(6), WireError::unknownCodec(6));
    EXPECT_NE(WireError::unknownImageSubject(1), WireError::unknownImageFormat(1));
    EXPECT_EQ(WireError::unknownKind(6).value(), 6);
    EXPECT_EQ(WireError::invalidText().value(), std::nullopt);
    EXPECT_EQ(WireError::unknownCodec(3).kind(), WireError::Kind::UnknownCodec);
}

TEST(WireError, MessagesNameTheOffendingValue) {
    // Only the numbers are looked for, so the wording may change freely. A codec has to appear as
    // two hex digits, a kind in decimal.
    EXPECT_NE(std::string(WireError::frameTooLarge(65537, 65536).what()).find("65537"), std::string::npos);
    EXPECT_NE(std::string(WireError::frameTooLarge(65537, 65536).what()).find("65536"), std::string::npos);
    EXPECT_NE(std::string(WireError::unknownKind(200).what()).find("200"), std::string::npos);
    EXPECT_NE(std::string(WireError::unknownCodec(3).what()).find("0x03"), std::string::npos);
    EXPECT_NE(std::string(WireError::truncated(8, 3).what()).find("8"), std::string::npos);
}

} // namespace
} // namespace skarvo
