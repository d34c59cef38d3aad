// OverviewImageTests.cpp
//
// The image frame of window thumbnails and app icons: its exact bytes, the clamping and cutting
// the writer does, and the reader's errors in the order it meets them.
#include "StreamCore/Overview/OverviewImage.hpp"

#include "StreamCore/Wire/WireError.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <unordered_set>

namespace skarvo {
namespace {

using Subject = OverviewImage::Subject;
using Format = OverviewImage::Format;

// The fields hold values that differ from one another (480, 300, the run 01 to 08, 9, 10), so a
// swapped pair or a reversed byte order in the writer changes the golden bytes. The tests alter
// single members of the result afterwards where they need other sizes.
OverviewImage thumbnail(std::uint32_t id, Bytes data) {
    return OverviewImage{Subject::window(id), Format::jpeg, 480, 300, 0x0102030405060708, 9, 10, std::move(data)};
}

// The dimensions and times count up from 2 to 6, so a misplaced field shows in the hex. The two
// default data bytes keep the expected text of the golden test short.
OverviewImage icon(std::string bundleID, Bytes data = {0x89, 0x50}) {
    return OverviewImage{Subject::app(std::move(bundleID)), Format::png, 2, 3, 4, 5, 6, std::move(data)};
}

// Takes two digits per byte and stops when fewer than two remain, so "0102" gives 01 02 and an odd
// last digit is dropped. std::stoi ends at the first character it cannot read, so the literals
// have to hold hex digits alone, without spaces.
Bytes hexBytes(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// The first operand is taken by value and grown, so a named payload such as the shared window
// prefix stays as it was and can be used for several cases.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Needs at least one byte, as pop_back on an empty container is undefined. Here it turns the 22
// fixed bytes into 21, one short of what the reader needs before it looks at the subject.
Bytes withoutLastByte(Bytes bytes) {
    bytes.pop_back();
    return bytes;
}

// An empty result means that the payload decoded. Other exception types are not caught and would
// fail the test that called this, so a wrong kind of error cannot pass as a success.
std::optional<WireError> decodingError(const Bytes& payload) {
    try {
        OverviewImage::fromPayload(payload);
    } catch (const WireError& error) {
        return error;
    }
    return std::nullopt;
}

// The 22 fixed bytes with the given subject and format bytes.
Bytes fixedFields(std::uint8_t subject, std::uint8_t format) {
    // After the two given bytes come 480 and 300 in two bytes each, the nanoseconds 5 in eight,
    // then 6 and 7 in four each: 2 + 4 + 8 + 8 = 22. What follows depends on the subject, so
    // callers append it.
    return concat({subject, format}, hexBytes("01e0012c" "0000000000000005" "00000006" "00000007"));
}

TEST(OverviewImage, WindowThumbnailHasTheGoldenLayout) {
    const Frame frame = thumbnail(7, Bytes(1000, 0xFF)).frame();
    EXPECT_EQ(frame.kind, FrameKind::Image);
    // 22 fixed bytes, 4 for the window id, 4 for the image count and 1000 of image make 1030. This
    // has to hold before the next check takes the first 30 bytes, which end just where the image
    // begins.
    ASSERT_EQ(frame.payload.size(), 1030u);
    EXPECT_EQ(hexString(ByteView(frame.payload).first(30)), "01"               // window
                                                             "01"               // JPEG
                                                             "01e0" "012c"      // 480 x 300
                                                             "0102030405060708" // capturedNanos
                                                             "00000009"         // captureMicros
                                                             "0000000a"         // encodeMicros
                                                             "00000007"         // window id
                                                             "000003e8");       // 1000 image bytes
    EXPECT_EQ(OverviewImage::fromPayload(frame.payload), thumbnail(7, Bytes(1000, 0xFF)));
}

TEST(OverviewImage, AppIconHasTheGoldenLayout) {
    const Frame frame = icon("com.a").frame();
    // In place of the four-byte window id an icon carries one length byte and the identifier: 05,
    // then the five bytes of "com.a". Numbers are big-endian, as in the thumbnail, and the
    // four-byte image count 2 follows.
    EXPECT_EQ(hexString(frame.payload), "02" "02" "0002" "0003" "0000000000000004" "00000005" "00000006"
                                        "05" "636f6d2e61" "00000002" "8950");
    EXPECT_EQ(OverviewImage::fromPayload(frame.payload), icon("com.a"));
}

TEST(OverviewImage, WriterClampsSizesAndCutsLongIdentifiers) {
    struct Case {
        const char* name;
        OverviewImage image;
        std::int64_t width; // as read back
        std::int64_t height;
        std::string bundleID; // as read back, for icons
    };
    // Sizes travel as unsigned 16-bit numbers. Without clamping, -5 would wrap to 65531 and 70000
    // to 4464, so the writer has to bring them to 0 and 65535 first.
    OverviewImage negative = thumbnail(1, {});
    negative.pixelWidth = -5;
    negative.pixelHeight = 0;
    OverviewImage huge = thumbnail(1, {});
    huge.pixelWidth = 70000;
    huge.pixelHeight = 65535;
    const std::string ascii300(300, 'a');
    // The two bytes of the accent are numbers 255 and 256. A plain cut at 255 would leave the lone
    // lead byte C3, which the reader rejects as invalid text, so the cut falls back to 254.
    const std::string splitsAnAccent = std::string(254, 'b') + "\xC3\xA9"; // é would end at byte 256
    // The identifier's length is a single byte, hence the limit of 255. Repair can lengthen the
    // text: the stray FF becomes the three-byte replacement character, so "com." plus one bad byte
    // is sent as seven bytes.
    const Case cases[] = {
        {"negative width and zero height", negative, 0, 0, ""},
        {"width above 16 bits", huge, 65535, 65535, ""},
        {"empty identifier", icon(""), 2, 3, ""},
        {"255 bytes kept whole", icon(std::string(255, 'c')), 2, 3, std::string(255, 'c')},
        {"300 ASCII characters give the first 255", icon(ascii300), 2, 3, ascii300.substr(0, 255)},
        {"a scalar that would cross byte 255 is left out", icon(splitsAnAccent), 2, 3, std::string(254, 'b')},
        {"malformed identifier goes out repaired", icon("com.\xFF"), 2, 3, "com.\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Frame frame = c.image.frame();
        const OverviewImage read = OverviewImage::fromPayload(frame.payload);
        EXPECT_EQ(read.pixelWidth, c.width);
        EXPECT_EQ(read.pixelHeight, c.height);
        // For a window subject get_if gives null, and the empty identifier in those cases is not
        // looked at.
        if (const auto* app = std::get_if<Subject::App>(&read.subject.value)) {
            EXPECT_EQ(app->bundleID, c.bundleID);
            // Index 22 is the first byte after the fixed fields, the identifier's length. It
            // counts the bytes that were sent after cutting and repair, not characters and not the
            // original length.
            EXPECT_EQ(frame.payload[22], c.bundleID.size());
        }
        EXPECT_EQ(read.data, c.image.data);
    }
}

TEST(OverviewImage, ReaderFailsInTheOrderItReads) {
    // Both prefixes stop right before the image count, so the cases below decide how the payload
    // ends. The app prefix carries the two-byte identifier "hi".
    const Bytes window = concat(fixedFields(1, 1), hexBytes("00000007"));
    const Bytes app = concat(fixedFields(2, 2), hexBytes("02" "6869"));
    struct Case {
        const char* name;
        Bytes payload;
        std::optional<WireError> error; // nothing: decodes
    };
    // The cases pin this order: two bytes present, format known, all 22 fixed bytes present,
    // subject known, subject data complete, identifier valid UTF-8, image count, image bytes. That
    // is why {1, 3} reports the format although it is far too short, while 21 bytes with subject 9
    // report truncation and 22 report the subject.
    const Case cases[] = {
        {"empty", {}, WireError::truncated()},
        {"subject byte only", {1}, WireError::truncated()},
        {"format 3 in a two-byte payload", {1, 3}, WireError::unknownImageFormat(3)},
        {"format 0", {1, 0}, WireError::unknownImageFormat(0)},
        {"format is judged before the subject", {9, 7}, WireError::unknownImageFormat(7)},
        {"21 bytes with a valid subject", withoutLastByte(fixedFields(1, 1)),
         WireError::truncated()},
        {"21 bytes with an unknown subject", withoutLastByte(fixedFields(9, 1)),
         WireError::truncated()},
        {"22 bytes with subject 9", fixedFields(9, 1), WireError::unknownImageSubject(9)},
        {"22 bytes with subject 0", fixedFields(0, 2), WireError::unknownImageSubject(0)},
        {"window id short", concat(fixedFields(1, 1), {0, 0, 7}), WireError::truncated()},
        {"identifier length missing", fixedFields(2, 2), WireError::truncated()},
        {"identifier bytes short", concat(fixedFields(2, 2), hexBytes("05" "68696a6b")), WireError::truncated()},
        {"identifier not UTF-8", concat(concat(fixedFields(2, 2), hexBytes("02" "c328")), hexBytes("00000000")),
         WireError::invalidText()},
        {"identifier is checked before the image count", concat(fixedFields(2, 2), hexBytes("01" "ff")),
         WireError::invalidText()},
        {"image count short", concat(window, {0, 0}), WireError::truncated()},
        {"image bytes short", concat(window, hexBytes("00000003" "aabb")), WireError::truncated()},
        {"zero-length image", concat(window, hexBytes("00000000")), std::nullopt},
        {"app icon", concat(app, hexBytes("00000001" "aa")), std::nullopt},
        {"bytes after the image are ignored", concat(window, hexBytes("00000001" "aa" "bbccdd")), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<WireError> error = decodingError(c.payload);
        if (c.error) {
            // Has to be an ASSERT: it leaves the test when nothing was thrown, so the comparison
            // below does not dereference an empty optional.
            ASSERT_TRUE(error) << "decoded; expected " << c.error->what();
            EXPECT_EQ(*error, *c.error) << error->what();
        } else {
            // The message is evaluated only when the check fails, and then error holds a value, so
            // reading it here is defined.
            EXPECT_FALSE(error) << error->what();
        }
    }
    // The count says 1, so the image is AA alone and BB CC DD do not leak into it.
    const OverviewImage trailing = OverviewImage::fromPayload(concat(window, hexBytes("00000001" "aa" "bbccdd")));
    EXPECT_EQ(trailing.data, Bytes{0xAA});
    EXPECT_EQ(trailing.subject, Subject::window(7));
    EXPECT_EQ(OverviewImage::fromPayload(concat(app, hexBytes("00000000"))).subject, Subject::app("hi"));
}

TEST(OverviewImage, RoundTripsWithinTheFormatsRanges) {
    // The samples sit at the ends of the ranges: window ids 0 and 4294967295, sizes 0 and 65535,
    // times at their largest, an identifier of exactly 255 bytes. The 70000 image bytes need more
    // than 16 bits of count, and the Japanese identifier has multi-byte characters that must come
    // back uncut. Values beyond these ranges would be clamped or cut and could not compare equal.
    const OverviewImage images[] = {
        thumbnail(0, {}),
        thumbnail(0xFFFFFFFF, Bytes(70000, 1)),
        OverviewImage{Subject::window(3), Format::png, 0, 65535, 0xFFFFFFFFFFFFFFFF, 0xFFFFFFFF, 0, {1}},
        icon("org.example.\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88", Bytes(3, 3)),
        icon(std::string(255, 'z')),
    };
    for (const OverviewImage& image : images) {
        EXPECT_EQ(OverviewImage::fromPayload(image.frame().payload), image);
    }
}

TEST(OverviewImage, SubjectsCompareAndHashByCaseAndPayload) {
    EXPECT_EQ(Subject::window(1), Subject::window(1));
    EXPECT_NE(Subject::window(1), Subject::window(2));
    EXPECT_NE(Subject::app("a"), Subject::app("b"));
    // Four entries leave three: the repeated window collapses, while window 1 and app "1" stay
    // apart because the case takes part in the comparison.
    const std::unordered_set<Subject> subjects{Subject::window(1), Subject::window(1), Subject::app("1"), Subject::app("")};
    EXPECT_EQ(subjects.size(), 3u);
    // One spelling has é as a single scalar, the other as e with a combining accent. They are
    // equal as text, so their hashes must agree as well; otherwise the set could keep both.
    const std::unordered_set<Subject> accented{Subject::app("org.caf\xC3\xA9"), Subject::app("org.cafe\xCC\x81")};
    EXPECT_EQ(accented.size(), 1u);
    EXPECT_EQ(overviewImageFormatFromRawValue(2), Format::png);
    EXPECT_EQ(overviewImageFormatFromRawValue(3), std::nullopt);
}

} // namespace
} // namespace skarvo
