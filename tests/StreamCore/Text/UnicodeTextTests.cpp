// UnicodeTextTests.cpp
//
// The Unicode helper on the texts that trip simpler code: combining marks, flags and joined
// emoji, scalars outside the BMP, Turkish dotted and dotless i, and malformed UTF-8.
#include "StreamCore/Text/UnicodeText.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

// The samples are spelled as UTF-8 bytes, so they do not depend on the encoding the compiler
// assumes for the source.
const std::string kEAcute = "\xC3\xA9";             // U+00E9
const std::string kEWithCombining = "e\xCC\x81";    // e + U+0301
const std::string kFlag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"; // regional indicators D E
// One visible character made of five scalars: 18 bytes in UTF-8 and 8 units in UTF-16. The tests
// below rely on these three sizes being different.
const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // man ZWJ woman ZWJ girl
const std::string kDottedCapitalI = "\xC4\xB0";     // U+0130
const std::string kDotlessI = "\xC4\xB1";           // U+0131

// A count of zero or less gives an empty string.
std::string repeat(const std::string& piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

TEST(UnicodeText, ValidatesAndRepairsUTF8) {
    struct Case {
        const char* name;
        std::string bytes;
        bool valid;
        std::string repaired;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    // The number of replacements depends on how far a sequence was well formed. C0 can never start
    // one, and neither ED A0 nor F4 90 is a permitted pair, so there every byte is replaced by
    // itself. E2 82 and F0 9F 87 are proper beginnings cut short, so each becomes a single
    // replacement, and the x that follows is kept.
    const Case cases[] = {
        {"empty", "", true, ""},
        {"ascii", "abc", true, "abc"},
        {"two-byte and four-byte", kEAcute + kFlag, true, kEAcute + kFlag},
        {"lone continuation byte", "a\x80z", false, "a" + fffd + "z"},
        {"overlong slash", "\xC0\xAF", false, fffd + fffd},
        {"encoded surrogate", "\xED\xA0\x80", false, fffd + fffd + fffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false, repeat(fffd, 4)},
        {"truncated sequence is one replacement", "\xE2\x82", false, fffd},
        {"truncated then ascii", "\xF0\x9F\x87x", false, fffd + "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UnicodeText::isValidUTF8(c.bytes), c.valid);
        EXPECT_EQ(UnicodeText::repairedUTF8(c.bytes), c.repaired);
        // Repair must yield valid text for every row, so callers can pass its result on without
        // checking it again.
        EXPECT_TRUE(UnicodeText::isValidUTF8(UnicodeText::repairedUTF8(c.bytes)));
    }
}

TEST(UnicodeText, ScalarsRoundTripAndNonScalarsBecomeReplacements) {
    const std::string text = "a" + kEAcute + kFlag;
    // The flag gives two scalars, because decoding works below the level of visible characters.
    EXPECT_EQ(UnicodeText::scalars(text), (std::u32string{U'a', 0xE9, 0x1F1E9, 0x1F1EA}));
    EXPECT_EQ(UnicodeText::fromScalars(UnicodeText::scalars(text)), text);
    // A surrogate and a value past U+10FFFF have no UTF-8 form, so each turns into one U+FFFD
    // instead of malformed bytes.
    EXPECT_EQ(UnicodeText::fromScalars(std::u32string{0xD800, 0x110000}), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(UnicodeText, ScalarPropertiesFollowTheUnicodeDatabase) {
    struct Case {
        char32_t scalar;
        GeneralCategory category;
        bool whitespace;
        bool bidiControl;
        bool numeric;
    };
    using G = GeneralCategory;
    // Category and whitespace are separate questions: tab, line feed and U+0085 are controls that
    // count as whitespace, while U+007F is a control that does not. U+200B is a format character
    // and not whitespace, so trimming leaves it in place. Numeric covers more than decimal digits,
    // as the Roman numeral and the fraction show.
    const Case cases[] = {
        {U'A', G::uppercaseLetter, false, false, false},
        {U'a', G::lowercaseLetter, false, false, false},
        {U'7', G::decimalNumber, false, false, true},
        {0x0663, G::decimalNumber, false, false, true}, // Arabic-Indic three
        {0x2167, G::letterNumber, false, false, true},  // Roman numeral eight
        {0x00BD, G::otherNumber, false, false, true},   // one half
        {0x0301, G::nonspacingMark, false, false, false},
        {U' ', G::spaceSeparator, true, false, false},
        {0x00A0, G::spaceSeparator, true, false, false},
        {U'\t', G::control, true, false, false},
        {U'\n', G::control, true, false, false},
        {0x0085, G::control, true, false, false},
        {0x007F, G::control, false, false, false},
        {0x2028, G::lineSeparator, true, false, false},
        {0x2029, G::paragraphSeparator, true, false, false},
        {0x200B, G::format, false, false, false},
        {0x200D, G::format, false, false, false},
        {0x200E, G::format, false, true, false},
        {0x061C, G::format, false, true, false},
        {0x202E, G::format, false, true, false},
        {0x2066, G::format, false, true, false},
        {0xE000, G::privateUse, false, false, false},
        {0x0378, G::unassigned, false, false, false},
        {0x1F600, G::otherSymbol, false, false, false},
    };
    for (const Case& c : cases) {
        // The cast makes the stream print a number; C++20 deletes the narrow stream operator for
        // char32_t.
        SCOPED_TRACE(::testing::Message() << "U+" << std::hex << static_cast<std::uint32_t>(c.scalar));
        EXPECT_EQ(UnicodeText::generalCategory(c.scalar), c.category);
        EXPECT_EQ(UnicodeText::isWhitespace(c.scalar), c.whitespace);
        EXPECT_EQ(UnicodeText::isBidiControl(c.scalar), c.bidiControl);
        EXPECT_EQ(UnicodeText::hasNumericValue(c.scalar), c.numeric);
    }
}

TEST(UnicodeText, WalksScalarsToFindRemoveAndTrim) {
    const auto isControl = [](char32_t s) { return UnicodeText::generalCategory(s) == GeneralCategory::control; };
    EXPECT_TRUE(UnicodeText::containsGeneralCategory("a\tb", GeneralCategory::control));
    // The literal is split because a hex escape takes every hex digit after it, and the b would
    // become part of the \x8B before it.
    EXPECT_FALSE(UnicodeText::containsGeneralCategory("a\xE2\x80\x8B" "b", GeneralCategory::control)); // U+200B is format
    EXPECT_EQ(UnicodeText::removingScalars("a\tb\r\nc", isControl), "abc");
    // Only the two ends are trimmed, and the double space inside stays. The trailing C2 A0 is a
    // no-break space, which a check for ASCII blanks alone would leave behind.
    EXPECT_EQ(UnicodeText::trimmingScalars(" \t a  b \xC2\xA0", UnicodeText::isWhitespace), "a  b");
    EXPECT_EQ(UnicodeText::trimmingScalars("   ", UnicodeText::isWhitespace), "");
    EXPECT_EQ(UnicodeText::trimmingScalars("", UnicodeText::isWhitespace), "");
}

TEST(UnicodeText, CountsAndCutsWholeCharacters) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t count;
    };
    // Characters here are grapheme clusters. An e followed by U+0301 counts once, like the
    // precomposed letter, and four regional indicators in a row pair up into two flags instead of
    // merging into one.
    const Case cases[] = {
        {"empty", "", 0},
        {"ascii", "abc", 3},
        {"precomposed and combining accents", kEAcute + kEWithCombining, 2},
        {"flag", kFlag, 1},
        {"two flags", kFlag + kFlag, 2},
        {"joined family", kFamily, 1},
        {"CR LF is one character", "a\r\nb", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UnicodeText::characterCount(c.text), c.count);
        EXPECT_EQ(UnicodeText::characters(c.text).size(), c.count);
    }
    const std::string mixed = "x" + kEWithCombining + kFlag; // the slices point into it
    const auto pieces = UnicodeText::characters(mixed);
    // The assertion stops the test here on a wrong size, since the lines below index the vector
    // unchecked.
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[1], kEWithCombining);
    EXPECT_EQ(pieces[2], kFlag);

    // 35 pairs make 70 characters; the first 64 are 32 whole pairs.
    EXPECT_EQ(UnicodeText::prefixCharacters(repeat("ab", 35), 64), repeat("ab", 32));
    // The limit counts characters, not bytes: two characters here are 1 + 18 = 19 bytes.
    EXPECT_EQ(UnicodeText::prefixCharacters("a" + kFamily + "b", 2), "a" + kFamily);
    EXPECT_EQ(UnicodeText::prefixCharacters("abc", 10), "abc");
    EXPECT_EQ(UnicodeText::prefixCharacters("abc", 0), "");
}

TEST(UnicodeText, PrefixFittingUTF8BytesKeepsWholeCharactersAndStopsAtTheFirstMisfit) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    // The limit is in bytes, but the cut falls between characters. With a limit of 2, the a and
    // the bare e would fit, yet the e belongs to a three-byte character, so only the a remains.
    // 122 + 8 = 130 exceeds 128, so the flag goes; the y after it would fit but is not taken,
    // because the result must be a true prefix of the text.
    const Case cases[] = {
        {"fits", "abc", 3, "abc"},
        {"ascii cut", std::string(200, 'x'), 128, std::string(128, 'x')},
        {"64 two-byte letters fit 128", repeat(kEAcute, 64), 128, repeat(kEAcute, 64)},
        {"65 two-byte letters give 64", repeat(kEAcute, 65), 128, repeat(kEAcute, 64)},
        {"a character is never split", "a" + kEWithCombining, 2, "a"},
        {"flag that would end past the limit is dropped whole", std::string(122, 'x') + kFlag + "y", 128,
         std::string(122, 'x')},
        {"zero limit", "abc", 0, ""},
        {"malformed bytes come out repaired", "ab\xFF", 10, "ab\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UnicodeText::prefixFittingUTF8Bytes(c.text, c.limit), c.expected);
    }
}

TEST(UnicodeText, SplitsAtEveryKindOfWhitespace) {
    using Pieces = std::vector<std::string>;
    // Leading, trailing and repeated separators produce no empty pieces.
    EXPECT_EQ(UnicodeText::splitAtWhitespace("  Browser\tweb\n"), (Pieces{"Browser", "web"}));
    // The separators are U+2028, U+00A0 and CR LF; the last is two whitespace scalars but still
    // makes only one break.
    EXPECT_EQ(UnicodeText::splitAtWhitespace("a\xE2\x80\xA8" "b\xC2\xA0" "c\r\nd"), (Pieces{"a", "b", "c", "d"}));
    EXPECT_EQ(UnicodeText::splitAtWhitespace(" \t\n"), Pieces{});
    EXPECT_EQ(UnicodeText::splitAtWhitespace(""), Pieces{});
    // The joiner U+200D inside the family is not whitespace, so the emoji stays in one piece.
    EXPECT_EQ(UnicodeText::splitAtWhitespace(kFamily + " " + kEWithCombining), (Pieces{kFamily, kEWithCombining}));
}

TEST(UnicodeText, MeasuresAndCutsUTF16) {
    EXPECT_EQ(UnicodeText::utf16Length(""), 0u);
    EXPECT_EQ(UnicodeText::utf16Length("a" + kEAcute), 2u);
    // Each regional indicator lies above U+FFFF and takes a surrogate pair, so a flag is 2 + 2
    // units. The family is three pairs plus two joiners of one unit each, which makes 8.
    EXPECT_EQ(UnicodeText::utf16Length(kFlag), 4u);
    EXPECT_EQ(UnicodeText::utf16Length(kFamily), 8u);
    EXPECT_EQ(UnicodeText::utf16(kFlag), (std::u16string{0xD83C, 0xDDE9, 0xD83C, 0xDDEA}));
    EXPECT_EQ(UnicodeText::fromUTF16(UnicodeText::utf16("a" + kFamily)), "a" + kFamily);
    // A high surrogate without its partner and a low one standing alone are each replaced, and the
    // b between them survives.
    EXPECT_EQ(UnicodeText::fromUTF16(std::u16string{u'a', 0xD83C, u'b', 0xDC00}), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");

    // A scalar above U+FFFF is never split.
    EXPECT_EQ(UnicodeText::prefixFittingUTF16Units("ab" + kFlag, 3), "ab");
    // Unlike the byte and character prefixes, this one cuts between scalars, not characters: two
    // letters and one surrogate pair fill the 4 units, so half of the flag is kept. With 3 units
    // the pair does not fit and is left out.
    EXPECT_EQ(UnicodeText::prefixFittingUTF16Units("ab" + kFlag, 4), "ab\xF0\x9F\x87\xA9");
    EXPECT_EQ(UnicodeText::prefixFittingUTF16Units("ab", 4096), "ab");
    EXPECT_EQ(UnicodeText::prefixFittingUTF16Units(std::string(5000, 'q'), 4096), std::string(4096, 'q'));
}

TEST(UnicodeText, NormalisesAndComparesCanonically) {
    // Both spellings of the accented e reach the same composed form, so normalised texts can be
    // compared byte by byte.
    EXPECT_EQ(UnicodeText::nfc(kEWithCombining), kEAcute);
    EXPECT_EQ(UnicodeText::nfc("plain"), "plain");
    EXPECT_TRUE(UnicodeText::isCanonicallyEquivalent(kEAcute, kEWithCombining));
    EXPECT_FALSE(UnicodeText::isCanonicallyEquivalent(kEAcute, "e"));
    // Compatibility forms are not canonical: the "fi" ligature stays itself.
    EXPECT_FALSE(UnicodeText::isCanonicallyEquivalent("\xEF\xAC\x81", "fi"));
}

TEST(UnicodeText, MapsCaseWithoutALocale) {
    EXPECT_EQ(UnicodeText::lowercased("HeLLo " + std::string("\xC3\x89")), "hello " + kEAcute);
    // The result is an i followed by U+0307, so lowercasing can turn one scalar into two.
    EXPECT_EQ(UnicodeText::lowercased(kDottedCapitalI), "i\xCC\x87"); // not the Turkish rule
    EXPECT_EQ(UnicodeText::lowercased("I"), "i");
    // Sharp s becomes two letters, so the number of characters can grow too.
    EXPECT_EQ(UnicodeText::uppercased("stra\xC3\x9F" "e"), "STRASSE");
}

TEST(UnicodeText, FoldsCaseAndDiacriticsAsAsked) {
    using F = TextFolding;
    const F both = F::caseInsensitive | F::diacriticInsensitive;
    struct Case {
        const char* name;
        std::string a;
        std::string b;
        F folding;
        bool equal;
    };
    // Folding also evens out composed and decomposed spellings, even with none. Case folding turns
    // U+0130 into i plus U+0307, and dropping diacritics then removes the dot, so that row needs
    // both options. Dotless i is a letter of its own with no mark to remove, so it never meets i.
    const Case cases[] = {
        {"case only: letters", "Browser", "BROWSER", F::caseInsensitive, true},
        {"case only: sharp s", "Stra\xC3\x9F" "e", "STRASSE", F::caseInsensitive, true},
        {"case only keeps accents", "Caf" + kEAcute, "cafe", F::caseInsensitive, false},
        {"diacritics only keeps case", "Caf" + kEAcute, "cafe", F::diacriticInsensitive, false},
        {"both", "Caf" + kEAcute, "CAFE", both, true},
        {"decomposed and precomposed", "caf" + kEWithCombining, "Caf" + kEAcute, F::caseInsensitive, true},
        {"none is canonical equality", "caf" + kEWithCombining, "caf" + kEAcute, F::none, true},
        {"dotted capital I folds to i", kDottedCapitalI + "stanbul", "istanbul", both, true},
        {"dotless i stays itself", kDotlessI, "i", both, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Folded forms and compare must agree, so a key stored in folded form finds the same
        // matches as a direct comparison.
        EXPECT_EQ(UnicodeText::folded(c.a, c.folding) == UnicodeText::folded(c.b, c.folding), c.equal);
        EXPECT_EQ(UnicodeText::compare(c.a, c.b, c.folding) == 0, c.equal);
    }
}

TEST(UnicodeText, SearchesOnCharacterBoundariesUnderFolding) {
    using F = TextFolding;
    const F both = F::caseInsensitive | F::diacriticInsensitive;
    struct Case {
        const char* name;
        std::string text;
        std::string part;
        F folding;
        bool contains;
        bool hasPrefix;
    };
    // A match has to begin and end on character boundaries. In the last row the first e carries an
    // accent and does not count, but the plain e after it does, so the text contains the part
    // without starting with it. An empty part is found at the start of the text.
    const Case cases[] = {
        {"plain", "Quiet Studio Code", "Code", F::none, true, false},
        {"case", "Quiet Studio Code", "quiet", F::caseInsensitive, true, true},
        {"case missing", "Quiet Studio Code", "quiet", F::none, false, false},
        {"diacritic folded", "Caf" + kEAcute + " Menu", "cafe", both, true, true},
        {"accent needs diacritic folding", "Caf" + kEAcute, "cafe", F::caseInsensitive, false, false},
        {"base letter is not found inside an accented character", "Caf" + kEWithCombining, "Cafe", F::none, false,
         false},
        {"part of a flag is not a match", kFlag, "\xF0\x9F\x87\xA9", F::none, false, false},
        {"empty part", "abc", "", both, true, true},
        {"empty text", "", "a", both, false, false},
        {"longer part", "ab", "abc", both, false, false},
        {"second occurrence on a boundary", "e\xCC\x81" "e", "e", F::none, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UnicodeText::contains(c.text, c.part, c.folding), c.contains);
        EXPECT_EQ(UnicodeText::hasPrefix(c.text, c.part, c.folding), c.hasPrefix);
    }
}

TEST(UnicodeText, OrdersFoldedFormsByCodePoint) {
    const TextFolding both = TextFolding::caseInsensitive | TextFolding::diacriticInsensitive;
    // Folded, a sorts before b. Unfolded, the capital B (0x42) comes before the a (0x61), which
    // turns the answer round in the next line.
    EXPECT_EQ(UnicodeText::compare("avocado", "Banana", both), std::strong_ordering::less);
    EXPECT_EQ(UnicodeText::compare("avocado", "Banana", TextFolding::none), std::strong_ordering::greater);
    EXPECT_EQ(UnicodeText::compare(kEAcute + "clair", "Eclair", both), std::strong_ordering::equal);
    // Folding reduces the accented letter to e, which precedes z; by its own code point, U+00E9,
    // it would follow z.
    EXPECT_EQ(UnicodeText::compare("zeta", kEAcute + "clair", both), std::strong_ordering::greater);
}

TEST(UnicodeText, LocalizedStandardOrderIsCaseInsensitiveAndNumeric) {
    struct Case {
        std::string a;
        std::string b;
        std::strong_ordering expected;
    };
    // Runs of digits compare by value, so 2 comes before 10 although the character 2 is greater
    // than 1. Accents and case decide only when the base letters tie, and texts that differ only
    // in case must not come out equal, so a sorted list has one fixed order.
    const Case cases[] = {
        {"File 2", "File 10", std::strong_ordering::less},
        {"avocado", "Banana", std::strong_ordering::less},
        {"Zebra", "avocado", std::strong_ordering::greater},
        {kEAcute + "clair", "Eclair", std::strong_ordering::greater}, // accents count, after the base letters
        {"same", "same", std::strong_ordering::equal},
        {"Same", "same", std::strong_ordering::less}, // collation-equal texts still get an order
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        EXPECT_EQ(UnicodeText::compareLocalizedStandard(c.a, c.b), c.expected);
        // Comparing 0 with an ordering reverses it, less becoming greater, so this checks that
        // swapping the arguments flips the answer and that equal stays equal.
        EXPECT_EQ(UnicodeText::compareLocalizedStandard(c.b, c.a), 0 <=> c.expected);
    }
    EXPECT_EQ(UnicodeText::compareLocalizedStandard("File 2", "File 10", "de"), std::strong_ordering::less);
}

} // namespace
} // namespace skarvo
