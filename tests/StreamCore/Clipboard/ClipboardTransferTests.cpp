// ClipboardTransferTests.cpp
//
// The transfer header's JSON form and limits, the cutting of a content into chunks, and the
// chunk's frame payload as exact bytes.
#include "StreamCore/Clipboard/ClipboardChunk.hpp"
#include "StreamCore/Clipboard/ClipboardLimits.hpp"
#include "StreamCore/Clipboard/ClipboardTransfer.hpp"
#include "StreamCore/Wire/WireError.hpp"

#include "Support/JsonExpectations.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace skarvo {
namespace {

using Category = DecodingError::Category;
using Entry = ClipboardTransfer::Entry;
using F = ClipboardFormat;

// Fixes the id, the reason and the concealed flag, so the limit cases differ in their entries
// alone.
ClipboardTransfer header(std::vector<Entry> entries) { return {1, ClipboardReason::paste, std::move(entries), false}; }

// The encoded header is compared with the golden text as parsed JSON, so the check concerns
// members and values, not their order or spacing. Decoding is then tried on the golden text and on
// a shuffled one.
TEST(ClipboardTransfer, GoldenJsonRoundTripsInAnyMemberOrder) {
    const ClipboardTransfer transfer{12, ClipboardReason::copied, {{F::plainText, 5}, {F::html, 40}}, false};
    const char* golden =
        R"({"id":12,"reason":"copied","entries":[{"format":"plainText","byteCount":5},{"format":"html","byteCount":40}],"isConcealed":false})";
    EXPECT_EQ(encodeJsonValue(transfer), parseJson(golden));
    EXPECT_EQ(decodeJsonText<ClipboardTransfer>(golden), transfer);
    // The members come in another order here, in the header as well as in its first entry, and the
    // unknown members "v" and "hash" are passed over. A header with extra members therefore still
    // decodes to the same value.
    EXPECT_EQ(
        decodeJsonText<ClipboardTransfer>(
            R"({"isConcealed":false,"v":2,"entries":[{"byteCount":5,"hash":"x","format":"plainText"},{"byteCount":40,"format":"html"}],"reason":"copied","id":12})"),
        transfer);
    // 4294967295 is the largest id that fits 32 bits. The next number, 4294967296, is refused in
    // the malformed cases below.
    const ClipboardTransfer largest{4294967295u, ClipboardReason::requested, {{F::png, 3}}, true};
    EXPECT_EQ(decodeJsonText<ClipboardTransfer>(encodeJsonText(largest)), largest);
    // The total is the sum over the entries, 5 + 40.
    EXPECT_EQ(transfer.byteCount(), 45);
}

TEST(ClipboardTransfer, MalformedHeadersFailWithPaths) {
    // One valid entries member is shared by several cases, so each of those texts is wrong in a
    // single place and the reported path can point nowhere else.
    const std::string entries = R"("entries":[{"format":"plainText","byteCount":5}])";
    struct Case {
        const char* name;
        std::string text;
        Category category;
        // The path joins member names with dots and names a list element by its index from zero,
        // so the second entry's format is "entries.Index 1.format".
        const char* path;
    };
    // The category tells what went wrong. An absent member is KeyNotFound, a value of the wrong
    // JSON type is TypeMismatch, and a value of the right type that cannot be accepted is
    // DataCorrupted. So 1.5 as a byte count is DataCorrupted because it is a number, while "no"
    // for isConcealed is a TypeMismatch because it is text.
    const Case cases[] = {
        {"no id", R"({"reason":"paste",)" + entries + R"(,"isConcealed":false})", Category::KeyNotFound, "id"},
        {"no isConcealed", R"({"id":1,"reason":"paste",)" + entries + "}", Category::KeyNotFound, "isConcealed"},
        {"no entries", R"({"id":1,"reason":"paste","isConcealed":false})", Category::KeyNotFound, "entries"},
        {"id beyond 32 bits", R"({"id":4294967296,"reason":"paste",)" + entries + R"(,"isConcealed":false})",
         Category::DataCorrupted, "id"},
        {"unknown reason", R"({"id":1,"reason":"dropped",)" + entries + R"(,"isConcealed":false})",
         Category::DataCorrupted, "reason"},
        {"unknown format in the second entry",
         R"({"id":1,"reason":"paste","entries":[{"format":"html","byteCount":1},{"format":"gif","byteCount":1}],"isConcealed":false})",
         Category::DataCorrupted, "entries.Index 1.format"},
        {"fractional byte count",
         R"({"id":1,"reason":"paste","entries":[{"format":"html","byteCount":1.5}],"isConcealed":false})",
         Category::DataCorrupted, "entries.Index 0.byteCount"},
        {"entry without byte count", R"({"id":1,"reason":"paste","entries":[{"format":"html"}],"isConcealed":false})",
         Category::KeyNotFound, "entries.Index 0.byteCount"},
        {"entries not a list", R"({"id":1,"reason":"paste","entries":{},"isConcealed":false})",
         Category::TypeMismatch, "entries"},
        {"isConcealed as text", R"({"id":1,"reason":"paste",)" + entries + R"(,"isConcealed":"no"})",
         Category::TypeMismatch, "isConcealed"},
    };
    // The case name goes into the trace because the loop's failures would otherwise all point at
    // the same line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::expectDecodingFailure<ClipboardTransfer>(c.text, {c.category, c.path});
    }
}

TEST(ClipboardTransfer, HeaderLimits) {
    // One entry per format, each at its cap, with jpeg standing for the pictures: png and jpeg
    // together would be refused, so five entries are the most that fit.
    const std::vector<Entry> largest{{F::plainText, ClipboardLimits::textBytes},
                                     {F::rtf, ClipboardLimits::richTextBytes},
                                     {F::html, ClipboardLimits::richTextBytes},
                                     {F::url, ClipboardLimits::urlBytes},
                                     {F::jpeg, ClipboardLimits::imageBytes}};
    // The total is written out as a number, so changing a cap in ClipboardLimits fails here even
    // though the entries above follow the constants. With 1,048,576 for text, 8,192 for the url
    // and 25,165,824 for the picture, the two rich texts make up the remaining 4,194,304.
    EXPECT_EQ(header(largest).byteCount(), 30'416'896);
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        bool within;
    };
    // The rules covered are at least one entry, no format twice, at most one picture, and a byte
    // count from 1 up to the format's cap. The six-entry case holds each format once and still
    // fails, because png and jpeg share the one place for a picture. Order is no part of the
    // limits, as the last case shows.
    const Case cases[] = {
        {"one small entry", {{F::plainText, 1}}, true},
        {"the largest header", largest, true},
        {"no entries", {}, false},
        {"seven entries", {{F::plainText, 1}, {F::rtf, 1}, {F::html, 1}, {F::url, 1}, {F::png, 1}, {F::jpeg, 1}, {F::plainText, 1}},
         false},
        {"six entries with two pictures", {{F::plainText, 1}, {F::rtf, 1}, {F::html, 1}, {F::url, 1}, {F::png, 1}, {F::jpeg, 1}},
         false},
        {"two plain texts", {{F::plainText, 1}, {F::plainText, 2}}, false},
        {"png and jpeg", {{F::png, 10}, {F::jpeg, 10}}, false},
        {"byte count 0", {{F::html, 0}}, false},
        {"negative byte count", {{F::html, -5}}, false},
        {"url over its cap", {{F::url, 8'193}}, false},
        {"png over its cap", {{F::png, 25'165'825}}, false},
        {"text at its cap", {{F::plainText, ClipboardLimits::textBytes}}, true},
        {"text over its cap", {{F::plainText, ClipboardLimits::textBytes + 1}}, false},
        {"entries out of canonical order are still within limits", {{F::html, 1}, {F::plainText, 1}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(header(c.entries).isWithinLimits(), c.within);
    }
    // A hostile header's total does not overflow when summed for a log line.
    const ClipboardTransfer absurd = header({{F::png, INT64_MAX}, {F::jpeg, INT64_MAX}});
    // Adding INT64_MAX to itself would overflow a signed integer, which is undefined behaviour in
    // C++. The sum stops at INT64_MAX instead, and byteCount() has to give an answer even for a
    // header that isWithinLimits() rejects.
    EXPECT_FALSE(absurd.isWithinLimits());
    EXPECT_EQ(absurd.byteCount(), INT64_MAX);
}

TEST(ClipboardTransfer, HeaderDescribesTheContent) {
    // The representations are given with html first and with a CR LF line end in the text, and the
    // header must describe the content as make() left it, not this input.
    const auto content = ClipboardContent::make(
        {{F::html, Bytes{'<', 'a', '>'}}, {F::plainText, Bytes{'a', '\r', '\n'}}});
    ASSERT_TRUE(content);
    // Plain text comes first although it was given second, and its count is 2, not 3, because
    // "\r\n" became a single byte. The three html bytes are unchanged.
    EXPECT_EQ(ClipboardTransfer::forContent(9, ClipboardReason::requested, *content, true),
              (ClipboardTransfer{9, ClipboardReason::requested, {{F::plainText, 2}, {F::html, 3}}, true}));
}

TEST(ClipboardTransfer, ChunksCutAtSixtyFourKibibytes) {
    struct Case {
        const char* name;
        std::size_t textBytes;
        std::size_t htmlBytes;
        std::vector<std::size_t> chunkSizes;
    };
    // The representations are cut as one run of bytes, not one by one. With 65,000 text and 1,000
    // html bytes the first chunk takes all the text and 536 html bytes, and the second takes the
    // remaining 464. The text cap is exactly 16 times 65,536, so no empty chunk may follow the
    // sixteenth.
    const Case cases[] = {
        {"small", 5, 0, {5}},
        {"exactly one chunk", 65'536, 0, {65'536}},
        {"one byte more", 65'537, 0, {65'536, 1}},
        {"representations run across a chunk boundary", 65'000, 1'000, {65'536, 464}},
        {"the text cap", 1'048'576, 0, std::vector<std::size_t>(16, 65'536)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ClipboardContent::Representation> given{{F::plainText, Bytes(c.textBytes, 't')}};
        // Zero stands for no html representation at all, not for an empty one.
        if (c.htmlBytes)
            given.push_back({F::html, Bytes(c.htmlBytes, 'h')});
        const auto content = ClipboardContent::make(given);
        ASSERT_TRUE(content);
        const std::vector<ClipboardChunk> chunks = ClipboardTransfer::chunks(*content, 77);
        std::vector<std::size_t> sizes;
        Bytes joined;
        for (const ClipboardChunk& chunk : chunks) {
            // Each chunk repeats the id of the transfer it belongs to, here the 77 passed to
            // chunks().
            EXPECT_EQ(chunk.id, 77u);
            sizes.push_back(chunk.data.size());
            // Sizes alone would not notice bytes that were repeated, lost or swapped, so the
            // chunks are put together again and compared with the text followed by the html.
            joined.insert(joined.end(), chunk.data.begin(), chunk.data.end());
        }
        EXPECT_EQ(sizes, c.chunkSizes);
        Bytes expected(c.textBytes, 't');
        expected.insert(expected.end(), c.htmlBytes, 'h');
        EXPECT_EQ(joined, expected) << "bytes in entry order";
    }
}

TEST(ClipboardChunk, FramePayloadGoldenBytes) {
    struct Case {
        const char* name;
        std::uint32_t id;
        Bytes data;
        Bytes payload;
    };
    // The payload is the id in four bytes, highest byte first, and then the data as it is. ID 258
    // is 0x0102 and gives 00 00 01 02. The payload has no length field, so four bytes alone are a
    // valid chunk without data.
    const std::vector<Case> cases = {
        {"ID 1, two bytes", 1, {0x41, 0x42}, {0x00, 0x00, 0x00, 0x01, 0x41, 0x42}},
        {"ID 258, one byte", 258, {0x41}, {0x00, 0x00, 0x01, 0x02, 0x41}},
        {"largest ID, no data", 0xFFFFFFFF, {}, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"big-endian ID", 0x01020304, {0x00}, {0x01, 0x02, 0x03, 0x04, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClipboardChunk chunk{c.id, c.data};
        // Writing and reading are each checked against the fixed bytes. A round trip alone would
        // still pass if both sides used the same wrong byte order.
        EXPECT_EQ(chunk.frame(), c.payload);
        EXPECT_EQ(ClipboardChunk::fromPayload(c.payload), chunk);
    }
}

TEST(ClipboardChunk, PayloadShorterThanTheIDIsTruncated) {
    // The ID is the only field that can be short, so every payload under four bytes fails the
    // same way, whatever its bytes.
    for (const Bytes& payload : {Bytes{}, Bytes{0x00}, Bytes{0x00, 0x00}, Bytes{0xFF, 0xFF, 0xFF}}) {
        SCOPED_TRACE(payload.size());
        try {
            ClipboardChunk::fromPayload(payload);
            // Reached only when no exception was thrown; without it, a payload that parsed would
            // let the test pass.
            ADD_FAILURE() << "parsed";
        } catch (const WireError& error) {
            EXPECT_EQ(error.kind(), WireError::Kind::Truncated) << error.what();
        }
    }
}

} // namespace
} // namespace skarvo
