// ClipboardModelTests.cpp
//
// What a clipboard content may hold: per-format checks and caps, the order and choice of
// representations, line endings, marks, the automatic-sending rule and the JSON forms of the
// settings and results.
#include "StreamCore/Clipboard/ClipboardContent.hpp"
#include "StreamCore/Clipboard/ClipboardFormat.hpp"
#include "StreamCore/Clipboard/ClipboardLimits.hpp"
#include "StreamCore/Clipboard/ClipboardMarks.hpp"
#include "StreamCore/Clipboard/ClipboardResult.hpp"
#include "StreamCore/Clipboard/ClipboardSettings.hpp"
#include "StreamCore/Clipboard/ClipboardText.hpp"

#include "Support/JsonExpectations.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace skarvo {
namespace {

using Category = DecodingError::Category;
using Representation = ClipboardContent::Representation;

// Copies each char into one byte unchanged, so escapes such as \xC3\xAB arrive as raw UTF-8. A
// literal passed here ends at its first NUL, because the view measures it as a C string.
Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Starts from the eight signature bytes and lets resize pad with zeros, so the result passes the
// signature check without being a decodable picture. A size below 8 would cut the signature
// itself; png(8) is the signature and nothing more.
Bytes png(std::size_t size = 16) {
    Bytes out{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    out.resize(size, 0x00);
    return out;
}

// Works like png() with a three-byte signature, so a size below 3 would cut it short. The padding
// value has no part in the check that these tests rely on.
Bytes jpeg(std::size_t size = 16) {
    Bytes out{0xFF, 0xD8, 0xFF};
    out.resize(size, 0xE0);
    return out;
}

// The parentheses select the count-and-value constructor; braces would ask for a list of two
// elements instead.
Bytes filled(std::size_t size, std::uint8_t value = 'a') { return Bytes(size, value); }

// The table fixes three things at once for each format: its position in kAllClipboardFormats, its
// raw string and its byte cap. Moving a row or an entry of kAllClipboardFormats breaks the index
// comparison, and the order matters because ClipboardContent puts its representations out in it.
TEST(ClipboardFormat, CapsImagesAndRawValues) {
    struct Case {
        ClipboardFormat format;
        const char* raw;
        std::int64_t maxBytes;
        bool isImage;
    };
    const Case cases[] = {
        {ClipboardFormat::plainText, "plainText", 1'048'576, false},
        {ClipboardFormat::rtf, "rtf", 2'097'152, false},
        {ClipboardFormat::html, "html", 2'097'152, false},
        {ClipboardFormat::url, "url", 8'192, false},
        {ClipboardFormat::png, "png", 25'165'824, true},
        {ClipboardFormat::jpeg, "jpeg", 25'165'824, true},
    };
    // Has to stop the test on a mismatch, since the loop indexes kAllClipboardFormats by the row
    // number and would read past its end if the table were longer.
    ASSERT_EQ(std::size(cases), kAllClipboardFormats.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(kAllClipboardFormats[i], c.format) << "canonical order";
        EXPECT_EQ(rawValue(c.format), c.raw);
        EXPECT_EQ(clipboardFormatFromRawValue(c.raw), c.format);
        EXPECT_EQ(maxBytes(c.format), c.maxBytes);
        EXPECT_EQ(isImage(c.format), c.isImage);
        // The JSON form must lead back to the same value, whatever its text is.
        EXPECT_EQ(decodeJsonText<ClipboardFormat>(encodeJsonText(c.format)), c.format);
    }
    // The lookup is exact and case-sensitive: "PNG" is not "png", and the near miss "text" is not
    // taken for "plainText". An unknown string gives nullopt.
    EXPECT_EQ(clipboardFormatFromRawValue("PNG"), std::nullopt);
    EXPECT_EQ(clipboardFormatFromRawValue("text"), std::nullopt);
}

// A CR directly followed by LF collapses into one LF, and a CR on its own becomes one LF. So
// "a\r\r\nb" gives two line feeds, one for the lone CR and one for the pair, and "a\n\rb" also
// gives two, because LF CR is not a pair. Replacing every CR by LF without looking ahead would
// double the ordinary CR LF.
TEST(ClipboardText, LineEndingsBecomeLineFeeds) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"no carriage return", "a\nb", "a\nb"},
        {"CR LF", "a\r\nb", "a\nb"},
        {"lone CR", "a\rb", "a\nb"},
        {"CR CR LF", "a\r\r\nb", "a\n\nb"},
        {"LF CR", "a\n\rb", "a\n\nb"},
        {"trailing CR", "a\r", "a\n"},
        {"mixed", "a\r\nb\rc", "a\nb\nc"},
        {"multi-byte text kept", "Zo\xC3\xAB\r\n\xE2\x82\xAC", "Zo\xC3\xAB\n\xE2\x82\xAC"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClipboardText::unixLineEndings(c.text), c.expected);
    }
}

// Each row feeds one format through ClipboardContent::sanitize, which answers with the bytes to
// keep or with nullopt when the check or the cap refuses them. Plain text is the one format here
// whose bytes may come back changed.
TEST(ClipboardContent, EachFormatHasItsCheckAndCap) {
    struct Case {
        const char* name;
        ClipboardFormat format;
        Bytes data;
        // nullopt means that the input must be refused; a value is compared byte for byte, so it
        // also proves that formats other than plain text are left as they came.
        std::optional<Bytes> expected;
    };
    const Bytes rtf = bytes("{\\rtf1\\ansi hello}");
    const Bytes textAtCap = filled(ClipboardLimits::textBytes);
    // With n as the cap, n - 1 letters plus CR LF make n + 1 bytes, which cleaning would shrink to
    // exactly n. The row that uses this expects a refusal, so the cap must be measured on the
    // bytes as given, before line endings are changed.
    Bytes textOverCapWithCRLF = filled(ClipboardLimits::textBytes - 1);
    textOverCapWithCRLF.push_back('\r');
    textOverCapWithCRLF.push_back('\n');
    // One byte over the 8,192 allowed for a URL. The padding letters keep it well formed, so
    // length is the sole reason for refusal, and urlAtCap with one letter fewer must pass.
    const Bytes urlOverCap = [] {
        Bytes out = bytes("https://example.com/");
        out.resize(8'193, 'a');
        return out;
    }();
    const Bytes urlAtCap = [] {
        Bytes out = bytes("https://example.com/");
        out.resize(8'192, 'a');
        return out;
    }();
    // Text and HTML must both be strict UTF-8, but only text has its line endings cleaned; HTML
    // keeps its CR LF. RTF has to begin with its signature at the very first byte, so one leading
    // space is enough to refuse it. A URL needs a scheme but not a host, which is why the mailto
    // row passes, and the file scheme is refused whatever its letter case. Pictures are judged by
    // their leading bytes against the stated format, so PNG bytes offered as JPEG fail.
    const Case cases[] = {
        {"empty text", ClipboardFormat::plainText, {}, std::nullopt},
        {"text kept exactly", ClipboardFormat::plainText, bytes("Zo\xC3\xAB\n"), bytes("Zo\xC3\xAB\n")},
        {"text line endings cleaned", ClipboardFormat::plainText, bytes("a\r\nb\rc"), bytes("a\nb\nc")},
        {"text not UTF-8", ClipboardFormat::plainText, Bytes{'a', 0xFF}, std::nullopt},
        {"text with an encoded surrogate", ClipboardFormat::plainText, Bytes{0xED, 0xA0, 0x80}, std::nullopt},
        {"text overlong form", ClipboardFormat::plainText, Bytes{0xC0, 0xAF}, std::nullopt},
        {"text at the cap", ClipboardFormat::plainText, textAtCap, textAtCap},
        {"text over the cap even if cleaning would shrink it", ClipboardFormat::plainText, textOverCapWithCRLF,
         std::nullopt},
        {"rtf with signature and version", ClipboardFormat::rtf, rtf, rtf},
        {"rtf beginning with a space", ClipboardFormat::rtf, bytes(" {\\rtf1}"), std::nullopt},
        {"rtf signature cut short", ClipboardFormat::rtf, bytes("{\\rt"), std::nullopt},
        {"html", ClipboardFormat::html, bytes("<b>x</b>"), bytes("<b>x</b>")},
        {"html not UTF-8", ClipboardFormat::html, Bytes{'<', 0xC3}, std::nullopt},
        {"html keeps CR LF", ClipboardFormat::html, bytes("<p>\r\n</p>"), bytes("<p>\r\n</p>")},
        {"web URL", ClipboardFormat::url, bytes("https://example.com/a?b=c#d"), bytes("https://example.com/a?b=c#d")},
        {"mail URL without host", ClipboardFormat::url, bytes("mailto:someone@example.com"),
         bytes("mailto:someone@example.com")},
        {"IPv6 host URL", ClipboardFormat::url, bytes("http://[::1]:8080/x"), bytes("http://[::1]:8080/x")},
        {"percent escapes", ClipboardFormat::url, bytes("https://e.com/a%20b"), bytes("https://e.com/a%20b")},
        {"file URL", ClipboardFormat::url, bytes("file:///etc/passwd"), std::nullopt},
        {"file URL in capitals", ClipboardFormat::url, bytes("FILE:///etc/passwd"), std::nullopt},
        {"a word without scheme", ClipboardFormat::url, bytes("hello"), std::nullopt},
        {"path without scheme", ClipboardFormat::url, bytes("/tmp/x"), std::nullopt},
        {"URL with a space", ClipboardFormat::url, bytes("https://e.com/a b"), std::nullopt},
        {"broken percent escape", ClipboardFormat::url, bytes("https://e.com/%2"), std::nullopt},
        {"two fragments", ClipboardFormat::url, bytes("https://e.com/#a#b"), std::nullopt},
        {"bracket outside the host", ClipboardFormat::url, bytes("https://e.com/[x]"), std::nullopt},
        {"URL at the cap", ClipboardFormat::url, urlAtCap, urlAtCap},
        {"URL over the cap", ClipboardFormat::url, urlOverCap, std::nullopt},
        {"png", ClipboardFormat::png, png(), png()},
        {"png signature only", ClipboardFormat::png, png(8), png(8)},
        {"png with a wrong byte", ClipboardFormat::png, Bytes{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0B},
         std::nullopt},
        {"jpeg", ClipboardFormat::jpeg, jpeg(), jpeg()},
        {"jpeg too short", ClipboardFormat::jpeg, Bytes{0xFF, 0xD8}, std::nullopt},
        {"png bytes as jpeg", ClipboardFormat::jpeg, png(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClipboardContent::sanitize(c.format, c.data), c.expected);
    }
}

// The cap itself is allowed and one byte more is not. With the 24 MiB picture cap, 25,165,824
// bytes pass and 25,165,825 fail.
TEST(ClipboardContent, ImageCapsAreInclusive) {
    Bytes atCap = png(static_cast<std::size_t>(ClipboardLimits::imageBytes));
    // The buffer is passed without std::move because the next lines grow the same bytes by one and
    // offer them again.
    EXPECT_TRUE(ClipboardContent::sanitize(ClipboardFormat::png, atCap).has_value());
    atCap.push_back(0);
    EXPECT_FALSE(ClipboardContent::sanitize(ClipboardFormat::png, atCap).has_value());
}

// The order given decides which candidate wins, and the canonical order decides where it ends up.
// PNG and JPEG compete for a single picture slot, so the first valid picture shuts out a later one
// of either format. A candidate that fails its check does not use up its slot: PNG-labelled JPEG
// bytes fall away and the JPEG after them is kept.
TEST(ClipboardContent, KeepsTheFirstValidOfEachFormatAndOnePictureInCanonicalOrder) {
    struct Case {
        const char* name;
        std::vector<Representation> given;
        // nullopt means that make must return no content at all; a content with an empty list is
        // not a possible answer in these rows.
        std::optional<std::vector<Representation>> expected;
    };
    const Case cases[] = {
        {"nothing given", {}, std::nullopt},
        {"nothing valid", {{ClipboardFormat::plainText, Bytes{0xFF}}, {ClipboardFormat::png, bytes("GIF89a")}},
         std::nullopt},
        {"picture then text comes out text first",
         {{ClipboardFormat::png, png()}, {ClipboardFormat::plainText, bytes("a")}},
         std::vector<Representation>{{ClipboardFormat::plainText, bytes("a")}, {ClipboardFormat::png, png()}}},
        {"first valid text wins", {{ClipboardFormat::plainText, bytes("one")}, {ClipboardFormat::plainText, bytes("two")}},
         std::vector<Representation>{{ClipboardFormat::plainText, bytes("one")}}},
        {"invalid first text gives way to the second",
         {{ClipboardFormat::plainText, Bytes{0xFF}}, {ClipboardFormat::plainText, bytes("two")}},
         std::vector<Representation>{{ClipboardFormat::plainText, bytes("two")}}},
        {"png then jpeg keeps the png", {{ClipboardFormat::png, png()}, {ClipboardFormat::jpeg, jpeg()}},
         std::vector<Representation>{{ClipboardFormat::png, png()}}},
        {"jpeg then png keeps the jpeg", {{ClipboardFormat::jpeg, jpeg()}, {ClipboardFormat::png, png()}},
         std::vector<Representation>{{ClipboardFormat::jpeg, jpeg()}}},
        {"invalid png then valid jpeg keeps the jpeg",
         {{ClipboardFormat::png, jpeg()}, {ClipboardFormat::jpeg, jpeg()}},
         std::vector<Representation>{{ClipboardFormat::jpeg, jpeg()}}},
        {"every format in reverse",
         {{ClipboardFormat::png, png()},
          {ClipboardFormat::url, bytes("https://e.com")},
          {ClipboardFormat::html, bytes("<i>a</i>")},
          {ClipboardFormat::rtf, bytes("{\\rtf1 a}")},
          {ClipboardFormat::plainText, bytes("a\r\n")}},
         std::vector<Representation>{{ClipboardFormat::plainText, bytes("a\n")},
                                     {ClipboardFormat::rtf, bytes("{\\rtf1 a}")},
                                     {ClipboardFormat::html, bytes("<i>a</i>")},
                                     {ClipboardFormat::url, bytes("https://e.com")},
                                     {ClipboardFormat::png, png()}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ClipboardContent> content = ClipboardContent::make(c.given);
        // Guards the dereference of c.expected below: past this line both sides are present or
        // both are absent. Being an ASSERT, it ends the whole test, so later rows do not run after
        // a mismatch.
        ASSERT_EQ(content.has_value(), c.expected.has_value());
        if (content) {
            EXPECT_EQ(content->representations(), *c.expected);
        }
    }
}

// The representations are handed over out of canonical order and with a CR LF in the text, so the
// accessors have to show the reordered and cleaned state, not the input.
TEST(ClipboardContent, AccessorsReadTheKeptRepresentations) {
    const std::optional<ClipboardContent> content = ClipboardContent::make(
        {{ClipboardFormat::url, bytes("mailto:a@b.c")}, {ClipboardFormat::plainText, bytes("a\r\nb")}, {ClipboardFormat::jpeg, jpeg(20)}});
    ASSERT_TRUE(content);
    EXPECT_EQ(content->formats(),
              (std::vector<ClipboardFormat>{ClipboardFormat::plainText, ClipboardFormat::url, ClipboardFormat::jpeg}));
    // Counts the kept bytes: "a\r\nb" shrinks from 4 to 3, the mail URL has 12 and the picture 20,
    // which makes 35. Counting the input would give 36.
    EXPECT_EQ(content->byteCount(), 3 + 12 + 20);
    EXPECT_EQ(content->text(), "a\nb");
    EXPECT_EQ(content->url(), "mailto:a@b.c");
    // data() answers with a pointer, and null stands for a format the content does not hold, so it
    // must be checked before it is dereferenced.
    ASSERT_NE(content->data(ClipboardFormat::jpeg), nullptr);
    EXPECT_EQ(*content->data(ClipboardFormat::jpeg), jpeg(20));
    EXPECT_EQ(content->data(ClipboardFormat::html), nullptr);

    // A content of a picture alone is valid, and its text() and url() then give nullopt, not an
    // empty string.
    const std::optional<ClipboardContent> picture = ClipboardContent::make({{ClipboardFormat::png, png()}});
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->text(), std::nullopt);
    EXPECT_EQ(picture->url(), std::nullopt);

    // The temporary content lives until the end of this statement, so the pointer taken from it is
    // still good while the bytes are compared.
    EXPECT_EQ(*ClipboardContent::fromText("a\r\nb\rc")->data(ClipboardFormat::plainText), bytes("a\nb\nc"));
    // fromText follows the same limits as make: empty text yields no content, and so does text one
    // byte over the cap.
    EXPECT_FALSE(ClipboardContent::fromText(""));
    EXPECT_FALSE(ClipboardContent::fromText(std::string(ClipboardLimits::textBytes + 1, 'x')));
}

// A content made from representations handed over keeps their bytes where they are (a picture
// of tens of MiB is not copied on its way to the clipboard); text whose line endings change is
// the one exception, and a content handed on does the same.
TEST(ClipboardContent, HandedOverBytesAreTakenNotCopied) {
    Bytes picture = png();
    Bytes text = bytes("plain");
    Bytes cleaned = bytes("a\r\nb");
    // The addresses have to be read before the moves below. Moving a vector hands its buffer on,
    // so an equal address later proves that no copy was made on the way, which equal bytes could
    // not show.
    const std::uint8_t* pictureAt = picture.data();
    const std::uint8_t* textAt = text.data();
    // Pushed one by one: an initialiser list would copy them.
    std::vector<ClipboardContent::Representation> representations;
    representations.push_back({ClipboardFormat::png, std::move(picture)});
    representations.push_back({ClipboardFormat::plainText, std::move(text)});
    representations.push_back({ClipboardFormat::html, std::move(cleaned)});
    // The move is needed here too; passing the vector as an lvalue would leave the originals in
    // place and the addresses could not match.
    std::optional<ClipboardContent> content = ClipboardContent::make(std::move(representations));
    ASSERT_TRUE(content);
    EXPECT_EQ(content->data(ClipboardFormat::png)->data(), pictureAt);
    EXPECT_EQ(content->data(ClipboardFormat::plainText)->data(), textAt);
    // release() is called on an rvalue and gives the content's buffers away, so content must not
    // be read afterwards.
    const std::vector<ClipboardContent::Representation> released = std::move(*content).release();
    ASSERT_EQ(released.size(), 3u);
    // The picture went in first but sits last, at index 2, because the list comes out in canonical
    // order: text, HTML, PNG. Its address must have survived both the reordering and the release.
    EXPECT_EQ(released[2].data.data(), pictureAt);
    EXPECT_EQ(*ClipboardContent::make({{ClipboardFormat::plainText, bytes("a\r\nb")}})->data(ClipboardFormat::plainText),
              bytes("a\nb"));
}

TEST(ClipboardMarks, FromPasteboardTypes) {
    struct Case {
        const char* name;
        std::vector<std::string> types;
        std::uint8_t raw;
    };
    const Case cases[] = {
        {"none", {}, 0},
        {"ordinary types only", {"public.utf8-plain-text", "public.html"}, 0},
        {"transient", {"public.utf8-plain-text", "org.nspasteboard.TransientType"}, 2},
        {"all three", {"org.nspasteboard.AutoGeneratedType", "org.nspasteboard.ConcealedType",
                       "org.nspasteboard.TransientType"}, 7},
        {"repeated", {"org.nspasteboard.ConcealedType", "org.nspasteboard.ConcealedType"}, 1},
        {"case matters", {"org.nspasteboard.concealedtype"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClipboardMarks::fromTypeIdentifiers(c.types).rawValue, c.raw);
    }
    const ClipboardMarks both = ClipboardMarks::concealed | ClipboardMarks::autoGenerated;
    EXPECT_TRUE(both.contains(ClipboardMarks::concealed));
    EXPECT_FALSE(both.contains(ClipboardMarks::transient));
    // JSON carries the marks as the plain number: 1 | 4 is 5, and below, 6 is read back as 2 | 4.
    EXPECT_EQ(encodeJsonText(both), "5");
    EXPECT_EQ(decodeJsonText<ClipboardMarks>("6"), ClipboardMarks::transient | ClipboardMarks::autoGenerated);
    // The raw value has eight bits, so 256 is the first number that does not fit. It must throw;
    // wrapping to 0 would silently turn it into "no marks".
    EXPECT_THROW(decodeJsonText<ClipboardMarks>("256"), DecodingError);
}

// Sending needs sharing to be enabled, no mark on the content, and a reason that the chosen mode
// covers: copied goes out under afterPhoneCopy and everyCopy, changed under everyCopy alone. The
// other three reasons stay false even under everyCopy.
TEST(ClipboardSettings, AutomaticSendingFollowsTheUsersChoiceAndNeverSendsMarkedContent) {
    using HostToPhone = ClipboardSettings::HostToPhone;
    struct Case {
        const char* name;
        ClipboardSettings settings;
        ClipboardReason reason;
        ClipboardMarks marks;
        bool sends;
    };
    const ClipboardSettings onRequest{true, HostToPhone::onRequest};
    const ClipboardSettings afterCopy = ClipboardSettings::defaultSettings;
    const ClipboardSettings everyCopy{true, HostToPhone::everyCopy};
    const ClipboardSettings everyCopyOff{false, HostToPhone::everyCopy};
    // Each marked row uses a mode and reason that send when unmarked, for example everyCopy with
    // copied, so the mark is the only thing that can turn the answer to false. The rows with
    // sharing off likewise keep everyCopy.
    const Case cases[] = {
        {"copied, on request", onRequest, ClipboardReason::copied, {}, false},
        {"copied, after phone copy", afterCopy, ClipboardReason::copied, {}, true},
        {"copied, every copy", everyCopy, ClipboardReason::copied, {}, true},
        {"changed, on request", onRequest, ClipboardReason::changed, {}, false},
        {"changed, after phone copy", afterCopy, ClipboardReason::changed, {}, false},
        {"changed, every copy", everyCopy, ClipboardReason::changed, {}, true},
        {"requested is never automatic", everyCopy, ClipboardReason::requested, {}, false},
        {"paste is never automatic", everyCopy, ClipboardReason::paste, {}, false},
        {"store is never automatic", everyCopy, ClipboardReason::store, {}, false},
        {"concealed", everyCopy, ClipboardReason::copied, ClipboardMarks::concealed, false},
        {"transient", everyCopy, ClipboardReason::changed, ClipboardMarks::transient, false},
        {"generated", afterCopy, ClipboardReason::copied, ClipboardMarks::autoGenerated, false},
        {"sharing off, copied", everyCopyOff, ClipboardReason::copied, {}, false},
        {"sharing off, changed", everyCopyOff, ClipboardReason::changed, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.settings.sendsAutomatically(c.reason, c.marks), c.sends);
    }
    // The extra parentheses keep the macro from splitting the braced values at their comma. Both
    // this default and off hold afterPhoneCopy and differ just in the enabled flag; a
    // value-initialised ClipboardSettings must equal the default.
    EXPECT_EQ(ClipboardSettings::defaultSettings, (ClipboardSettings{true, HostToPhone::afterPhoneCopy}));
    EXPECT_EQ(ClipboardSettings::off, (ClipboardSettings{false, HostToPhone::afterPhoneCopy}));
    EXPECT_EQ(ClipboardSettings{}, ClipboardSettings::defaultSettings);
}

// Encoded results are compared as parsed JSON, not as text, so the order of keys in a golden
// string does not matter; the result rows below write them in both orders. The HostToPhone choice
// travels under the key "macToPhone", which has to stay as it is for stored or sent settings to be
// readable.
TEST(ClipboardSettingsAndResult, GoldenJsonRoundTrips) {
    using HostToPhone = ClipboardSettings::HostToPhone;
    using Outcome = ClipboardResult::Outcome;
    EXPECT_EQ(encodeJsonValue(ClipboardSettings::defaultSettings),
              parseJson(R"({"isEnabled":true,"macToPhone":"afterPhoneCopy"})"));
    // The unknown key "theme" must be ignored, and the keys may come in any order.
    EXPECT_EQ(decodeJsonText<ClipboardSettings>(R"({"macToPhone":"everyCopy","theme":1,"isEnabled":false})"),
              (ClipboardSettings{false, HostToPhone::everyCopy}));
    for (HostToPhone value : kAllHostToPhone) {
        const ClipboardSettings settings{true, value};
        EXPECT_EQ(decodeJsonText<ClipboardSettings>(encodeJsonText(settings)), settings);
    }

    struct ResultCase {
        ClipboardResult result;
        const char* golden;
    };
    // An absent transfer ID leaves its key out of the encoded object instead of writing null.
    // 4294967295 is the largest value of 32 bits and must come through unharmed.
    const ResultCase results[] = {
        {{7, Outcome::pasted}, R"({"transferID":7,"outcome":"pasted"})"},
        {{std::nullopt, Outcome::busy}, R"({"outcome":"busy"})"},
        {{4294967295u, Outcome::tooLarge}, R"({"outcome":"tooLarge","transferID":4294967295})"},
    };
    for (const ResultCase& c : results) {
        SCOPED_TRACE(c.golden);
        EXPECT_EQ(encodeJsonValue(c.result), parseJson(c.golden));
        EXPECT_EQ(decodeJsonText<ClipboardResult>(c.golden), c.result);
    }
    // The position in this list is the numeric value of the outcome, from stored at 0 to busy at
    // 8, because the loop casts the index to Outcome. A new outcome placed in the middle of the
    // enum shifts the rest and must be placed here at the same spot.
    const std::vector<std::string> outcomes{"stored", "pasted", "disabled", "invalid", "empty",
                                            "unsupported", "tooLarge", "concealed", "busy"};
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        SCOPED_TRACE(outcomes[i]);
        EXPECT_EQ(rawValue(static_cast<Outcome>(i)), outcomes[i]);
        EXPECT_EQ(clipboardOutcomeFromRawValue(outcomes[i]), static_cast<Outcome>(i));
    }
    // On input an explicit null counts as no transfer ID, although encoding omits the key.
    EXPECT_EQ(decodeJsonText<ClipboardResult>(R"({"transferID":null,"outcome":"empty","x":2})"),
              (ClipboardResult{std::nullopt, Outcome::empty}));
}

// The category tells the kinds of failure apart: KeyNotFound for a missing key, TypeMismatch for a
// value of the wrong JSON type, and DataCorrupted for a value of the right type that is not
// allowed. So isEnabled given as 1 is a type mismatch, while a transfer ID of -1 or 4294967296,
// the first number past 32 bits, is a number and counts as corrupted.
TEST(ClipboardSettingsAndResult, MalformedValuesFailWithPaths) {
    struct Case {
        const char* name;
        // Holds the decoding back until the expectation runs it; decoding while the table is built
        // would throw outside the check.
        std::function<void()> decode;
        Category category;
        // Names the key at fault, and does so even when that key is missing from the input.
        const char* path;
    };
    const Case cases[] = {
        {"settings without macToPhone", [] { decodeJsonText<ClipboardSettings>(R"({"isEnabled":true})"); },
         Category::KeyNotFound, "macToPhone"},
        {"settings without isEnabled", [] { decodeJsonText<ClipboardSettings>(R"({"macToPhone":"onRequest"})"); },
         Category::KeyNotFound, "isEnabled"},
        {"unknown macToPhone",
         [] { decodeJsonText<ClipboardSettings>(R"({"isEnabled":true,"macToPhone":"always"})"); },
         Category::DataCorrupted, "macToPhone"},
        {"isEnabled as number", [] { decodeJsonText<ClipboardSettings>(R"({"isEnabled":1,"macToPhone":"onRequest"})"); },
         Category::TypeMismatch, "isEnabled"},
        {"result without outcome", [] { decodeJsonText<ClipboardResult>(R"({"transferID":3})"); },
         Category::KeyNotFound, "outcome"},
        {"unknown outcome", [] { decodeJsonText<ClipboardResult>(R"({"outcome":"sent"})"); }, Category::DataCorrupted,
         "outcome"},
        {"negative transfer ID", [] { decodeJsonText<ClipboardResult>(R"({"transferID":-1,"outcome":"busy"})"); },
         Category::DataCorrupted, "transferID"},
        {"transfer ID beyond 32 bits",
         [] { decodeJsonText<ClipboardResult>(R"({"transferID":4294967296,"outcome":"busy"})"); },
         Category::DataCorrupted, "transferID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::expectDecodingFailureOf([&] { c.decode(); }, {c.category, c.path});
    }
}

} // namespace
} // namespace skarvo
