// UnicodeText.cpp
//
// ICU does the Unicode work. The break iterator and collators are costly to build, so each
// thread keeps its own (ICU objects are not safe to share between threads while in use).
#include "StreamCore/Text/UnicodeText.hpp"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>

namespace skarvo {
namespace {

// Turns UTF-8 that may be ill-formed into cut, compared, folded or converted text, with ICU
// supplying the Unicode data. Scalar work runs through forEachScalar, which decodes and repairs as
// it goes; character work takes byte offsets from characterBoundaries; case mapping and folding go
// through a UTF-16 UnicodeString and back. Functions that cut a new string at byte offsets repair
// the text first through WellFormed, so that the offsets fit the bytes they return. Search and
// ordering under a folding compare the output of folded byte by byte. The break iterator and the
// collators are kept per thread and reused between calls.
constexpr char32_t kReplacement = 0xFFFD;

void check(UErrorCode status, const char* what) {
    // ICU warnings pass, since U_FAILURE holds for error codes alone. ICU calls do nothing when
    // handed a failed status, so one check can cover several calls in a row.
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("ICU ") + what + " failed: " + u_errorName(status));
}

// Calls visit(scalar, startByte, endByte) for each scalar; an ill-formed subsequence is one U+FFFD.
template <class Visit> void forEachScalar(std::string_view text, Visit&& visit) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::int64_t length = static_cast<std::int64_t>(text.size());
    std::int64_t at = 0;
    while (at < length) {
        const std::int64_t start = at;
        UChar32 scalar = 0;
        // The macro moves `at` past at least one byte, so the loop ends. For the bytes 61 E2 82 62
        // the visits are U+0061 at 0 to 1, U+FFFD at 1 to 3 (a cut-off three-byte sequence) and
        // U+0062 at 3 to 4.
        U8_NEXT_OR_FFFD(bytes, at, length, scalar);
        // A visitor that returns false ends the walk; the searches and the prefix cut rely on this
        // to stop early.
        if (!visit(static_cast<char32_t>(scalar), static_cast<std::size_t>(start), static_cast<std::size_t>(at)))
            return;
    }
}

// ICU string lengths are 32-bit, so the byte count has to fit std::int32_t.
icu::UnicodeString unicodeString(std::string_view text) {
    // fromUTF8 substitutes U+FFFD for ill-formed input.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string utf8String(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Well-formed text without a copy when it already is.
struct WellFormed {
    // Well-formed input is borrowed, not copied, so the caller's bytes must outlive this object.
    // Ill-formed input is repaired into storage, and its offsets can differ from those of the
    // original bytes.
    explicit WellFormed(std::string_view text) {
        if (UnicodeText::isValidUTF8(text)) {
            view = text;
        } else {
            storage = UnicodeText::repairedUTF8(text);
            view = storage;
        }
    }
    std::string storage;
    // May point into this object's own storage, so use it as a local and do not copy it: the
    // copy's view would still refer to the first object's storage.
    std::string_view view;
};

// Built on a thread's first call, with the root locale so that boundaries do not follow the user's
// language. If building throws, the thread's next call tries again. All callers on a thread share
// the one iterator, so each has to set its own text before reading boundaries.
icu::BreakIterator& characterBreaks() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        check(status, "character break iterator");
        return made;
    }();
    return *iterator;
}

// The byte offsets of the character boundaries of the text, 0 and its size included.
std::vector<std::size_t> characterBoundaries(std::string_view text) {
    // Starting with 0 means the list is never empty, so callers may subtract 1 from its size;
    // empty text gives {0}, which is zero characters. For e, U+0301 and x (1, 2 and 1 bytes) the
    // result is {0, 3, 4}.
    std::vector<std::size_t> boundaries{0};
    if (text.empty())
        return boundaries;
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    check(status, "utext_openUTF8");
    icu::BreakIterator& breaks = characterBreaks();
    // The iterator reads the bytes in place and still refers to them after this function returns,
    // which is why setText must come before any later use.
    breaks.setText(utext, status);
    utext_close(utext); // the iterator keeps its own shallow clone
    // Checked after the close, so that the UText is released even when this throws.
    check(status, "setText");
    breaks.first();
    // Over a UTF-8 UText the iterator reports byte offsets, not UTF-16 indexes, in ascending
    // order. Position 0 from first() is already in the list.
    for (std::int32_t at = breaks.next(); at != icu::BreakIterator::DONE; at = breaks.next())
        boundaries.push_back(static_cast<std::size_t>(at));
    return boundaries;
}

// ICU owns the instance; callers use the reference and must not delete it.
const icu::Normalizer2& nfcNormalizer() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    check(status, "NFC instance");
    return *normalizer;
}

const icu::Normalizer2& nfdNormalizer() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFDInstance(status);
    check(status, "NFD instance");
    return *normalizer;
}

icu::UnicodeString normalized(const icu::Normalizer2& normalizer, const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = normalizer.normalize(text, status);
    check(status, "normalize");
    return out;
}

// The binary search needs ascending offsets, which is the order characterBoundaries produces.
bool isBoundary(const std::vector<std::size_t>& boundaries, std::size_t offset) {
    return std::binary_search(boundaries.begin(), boundaries.end(), offset);
}

// One collator per thread and locale name, kept until the thread ends. The returned reference
// belongs to the calling thread and must not be handed to another.
icu::Collator& standardCollator(std::string_view locale) {
    thread_local std::map<std::string, std::unique_ptr<icu::Collator>, std::less<>> collators;
    // std::less<> lets the map be searched with the string_view, without building a std::string on
    // each hit.
    auto found = collators.find(locale);
    if (found != collators.end())
        return *found->second;
    UErrorCode status = U_ZERO_ERROR;
    // The empty name selects the root locale explicitly, not the process default. The std::string
    // copy supplies the terminating null that a string_view need not have.
    const icu::Locale icuLocale = locale.empty() ? icu::Locale::getRoot() : icu::Locale(std::string(locale).c_str());
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icuLocale, status));
    check(status, "collator");
    collator->setStrength(icu::Collator::SECONDARY); // case and width differences are tertiary
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    check(status, "numeric collation");
    // Stored once fully configured: a failure above throws and leaves no half-set collator in the
    // map.
    return *collators.emplace(std::string(locale), std::move(collator)).first->second;
}

} // namespace

bool UnicodeText::isValidUTF8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::int64_t length = static_cast<std::int64_t>(bytes.size());
    std::int64_t at = 0;
    while (at < length) {
        if (data[at] < 0x80) { // the common ASCII run, without the decoder
            ++at;
            continue;
        }
        UChar32 scalar = 0;
        // U8_NEXT yields a negative value for ill-formed input, which keeps it apart from a
        // genuine U+FFFD in the text; forEachScalar could not tell the two apart.
        U8_NEXT(data, at, length, scalar);
        if (scalar < 0)
            return false;
    }
    return true;
}

std::string UnicodeText::repairedUTF8(std::string_view bytes) {
    if (isValidUTF8(bytes))
        return std::string(bytes);
    std::string out;
    // The result can outgrow the input, since U+FFFD takes three bytes and may stand for a single
    // bad one: 61 FF is two bytes and becomes four. The reserve is a starting size, not a bound.
    out.reserve(bytes.size() + 8);
    forEachScalar(bytes, [&](char32_t scalar, std::size_t, std::size_t) {
        appendScalar(out, scalar);
        return true;
    });
    return out;
}

std::u32string UnicodeText::scalars(std::string_view text) {
    std::u32string out;
    // A scalar takes at least one byte, so the byte count is enough room for all of them.
    out.reserve(text.size());
    forEachScalar(text, [&](char32_t scalar, std::size_t, std::size_t) {
        out.push_back(scalar);
        return true;
    });
    return out;
}

std::string UnicodeText::fromScalars(std::u32string_view scalars) {
    std::string out;
    out.reserve(scalars.size());
    for (char32_t scalar : scalars)
        appendScalar(out, scalar);
    return out;
}

void UnicodeText::appendScalar(std::string& text, char32_t scalar) {
    // U8_APPEND_UNSAFE does no checking of its own, so surrogates and values above U+10FFFF have
    // to be replaced before it runs.
    if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF))
        scalar = kReplacement;
    std::uint8_t buffer[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(scalar));
    text.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

GeneralCategory UnicodeText::generalCategory(char32_t scalar) {
    // Mapped case by case because the two enums list the categories in different orders; a plain
    // cast would give wrong answers.
    switch (static_cast<UCharCategory>(u_charType(static_cast<UChar32>(scalar)))) {
    case U_UNASSIGNED: return GeneralCategory::unassigned;
    case U_UPPERCASE_LETTER: return GeneralCategory::uppercaseLetter;
    case U_LOWERCASE_LETTER: return GeneralCategory::lowercaseLetter;
    case U_TITLECASE_LETTER: return GeneralCategory::titlecaseLetter;
    case U_MODIFIER_LETTER: return GeneralCategory::modifierLetter;
    case U_OTHER_LETTER: return GeneralCategory::otherLetter;
    case U_NON_SPACING_MARK: return GeneralCategory::nonspacingMark;
    case U_ENCLOSING_MARK: return GeneralCategory::enclosingMark;
    case U_COMBINING_SPACING_MARK: return GeneralCategory::spacingMark;
    case U_DECIMAL_DIGIT_NUMBER: return GeneralCategory::decimalNumber;
    case U_LETTER_NUMBER: return GeneralCategory::letterNumber;
    case U_OTHER_NUMBER: return GeneralCategory::otherNumber;
    case U_SPACE_SEPARATOR: return GeneralCategory::spaceSeparator;
    case U_LINE_SEPARATOR: return GeneralCategory::lineSeparator;
    case U_PARAGRAPH_SEPARATOR: return GeneralCategory::paragraphSeparator;
    case U_CONTROL_CHAR: return GeneralCategory::control;
    case U_FORMAT_CHAR: return GeneralCategory::format;
    case U_PRIVATE_USE_CHAR: return GeneralCategory::privateUse;
    case U_SURROGATE: return GeneralCategory::surrogate;
    case U_DASH_PUNCTUATION: return GeneralCategory::dashPunctuation;
    case U_START_PUNCTUATION: return GeneralCategory::openPunctuation;
    case U_END_PUNCTUATION: return GeneralCategory::closePunctuation;
    case U_CONNECTOR_PUNCTUATION: return GeneralCategory::connectorPunctuation;
    case U_OTHER_PUNCTUATION: return GeneralCategory::otherPunctuation;
    case U_MATH_SYMBOL: return GeneralCategory::mathSymbol;
    case U_CURRENCY_SYMBOL: return GeneralCategory::currencySymbol;
    case U_MODIFIER_SYMBOL: return GeneralCategory::modifierSymbol;
    case U_OTHER_SYMBOL: return GeneralCategory::otherSymbol;
    case U_INITIAL_PUNCTUATION: return GeneralCategory::initialPunctuation;
    case U_FINAL_PUNCTUATION: return GeneralCategory::finalPunctuation;
    // The number of categories, not a category; listed so that the switch names every enumerator
    // without a default.
    case U_CHAR_CATEGORY_COUNT: break;
    }
    return GeneralCategory::unassigned;
}

bool UnicodeText::isWhitespace(char32_t scalar) {
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE);
}

bool UnicodeText::isBidiControl(char32_t scalar) {
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_BIDI_CONTROL);
}

bool UnicodeText::hasNumericValue(char32_t scalar) {
    // Asks for the numeric type, not the category, so a letter with a number's meaning such as "五"
    // counts too.
    return u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool UnicodeText::containsScalar(std::string_view text, const ScalarTest& test) {
    bool found = false;
    forEachScalar(text, [&](char32_t scalar, std::size_t, std::size_t) {
        // Overwritten for each scalar, yet the walk stops at the first hit, so the last value
        // written is the answer. Empty text leaves it false.
        found = test(scalar);
        return !found;
    });
    return found;
}

bool UnicodeText::containsGeneralCategory(std::string_view text, GeneralCategory category) {
    return containsScalar(text, [category](char32_t scalar) { return generalCategory(scalar) == category; });
}

std::string UnicodeText::removingScalars(std::string_view text, const ScalarTest& test) {
    std::string out;
    out.reserve(text.size());
    // The test sees U+FFFD for an ill-formed subsequence, so a test that matches U+FFFD removes
    // those as well.
    forEachScalar(text, [&](char32_t scalar, std::size_t, std::size_t) {
        if (!test(scalar))
            appendScalar(out, scalar);
        return true;
    });
    return out;
}

std::string UnicodeText::trimmingScalars(std::string_view text, const ScalarTest& test) {
    const WellFormed wellFormed(text);
    // begin starts at the far end and end at 0, so when the test holds for every scalar, or there
    // are none, begin >= end and the result is empty.
    std::size_t begin = wellFormed.view.size();
    std::size_t end = 0;
    forEachScalar(wellFormed.view, [&](char32_t scalar, std::size_t start, std::size_t stop) {
        if (test(scalar))
            return true;
        // begin stays at the first scalar kept while end follows the latest one. For " a b " that
        // gives 1 and 4, hence "a b" with its inner space.
        begin = std::min(begin, start);
        end = stop;
        return true;
    });
    if (begin >= end)
        return {};
    return std::string(wellFormed.view.substr(begin, end - begin));
}

// The slices point into the caller's bytes, so `text` must outlive them; it is not repaired here.
std::vector<std::string_view> UnicodeText::characters(std::string_view text) {
    const std::vector<std::size_t> boundaries = characterBoundaries(text);
    std::vector<std::string_view> out;
    out.reserve(boundaries.size() - 1);
    for (std::size_t i = 1; i < boundaries.size(); ++i)
        out.push_back(text.substr(boundaries[i - 1], boundaries[i] - boundaries[i - 1]));
    return out;
}

std::size_t UnicodeText::characterCount(std::string_view text) {
    return characterBoundaries(text).size() - 1;
}

std::string UnicodeText::prefixCharacters(std::string_view text, std::size_t count) {
    const WellFormed wellFormed(text);
    const std::vector<std::size_t> boundaries = characterBoundaries(wellFormed.view);
    if (count + 1 >= boundaries.size())
        return std::string(wellFormed.view);
    // boundaries[count] is where character number `count` ends: "abc" has {0, 1, 2, 3}, so a count
    // of 2 cuts at byte 2 and gives "ab".
    return std::string(wellFormed.view.substr(0, boundaries[count]));
}

std::string UnicodeText::prefixFittingUTF8Bytes(std::string_view text, std::size_t maxBytes) {
    const WellFormed wellFormed(text);
    // Text within the limit skips the break iterator.
    if (wellFormed.view.size() <= maxBytes)
        return std::string(wellFormed.view);
    const std::vector<std::size_t> boundaries = characterBoundaries(wellFormed.view);
    // The last boundary at or below the limit: characters are taken whole, in order.
    auto past = std::upper_bound(boundaries.begin(), boundaries.end(), maxBytes);
    // Offset 0 is at or below any limit, so there is an element before `past`. For "aé" with é as
    // one scalar the boundaries are {0, 1, 3}: a limit of 2 finds 3, steps back to 1 and returns
    // "a". A first character wider than the limit gives an empty string.
    return std::string(wellFormed.view.substr(0, *std::prev(past)));
}

std::vector<std::string> UnicodeText::splitAtWhitespace(std::string_view text) {
    const WellFormed wellFormed(text);
    std::vector<std::string> pieces;
    std::string current;
    for (std::string_view character : characters(wellFormed.view)) {
        char32_t first = 0;
        // Returning false at once reads just the first scalar. CR LF is a single character, so
        // both are dropped on account of the CR.
        forEachScalar(character, [&](char32_t scalar, std::size_t, std::size_t) {
            first = scalar;
            return false;
        });
        if (isWhitespace(first)) {
            if (!current.empty())
                pieces.push_back(std::move(current));
            // A moved-from string has unspecified contents, so it is cleared before the next piece
            // is collected.
            current.clear();
        } else {
            current.append(character);
        }
    }
    // The last piece has no whitespace after it to push it out.
    if (!current.empty())
        pieces.push_back(std::move(current));
    return pieces;
}

std::size_t UnicodeText::utf16Length(std::string_view text) {
    std::size_t units = 0;
    forEachScalar(text, [&](char32_t scalar, std::size_t, std::size_t) {
        units += scalar > 0xFFFF ? 2 : 1;
        return true;
    });
    return units;
}

std::u16string UnicodeText::utf16(std::string_view text) {
    const icu::UnicodeString unicode = unicodeString(text);
    // The buffer need not be null-terminated, so the length is passed along; the copy is made
    // before `unicode` is destroyed.
    return std::u16string(unicode.getBuffer(), static_cast<std::size_t>(unicode.length()));
}

std::string UnicodeText::fromUTF16(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    const std::int64_t length = static_cast<std::int64_t>(units.size());
    std::int64_t at = 0;
    while (at < length) {
        UChar32 scalar = 0;
        // Joins a surrogate pair into one scalar and returns a lone surrogate as it is. D83D DE00
        // becomes U+1F600, four bytes of UTF-8, while D83D by itself becomes U+FFFD on the next
        // line.
        U16_NEXT(units.data(), at, length, scalar);
        appendScalar(out, U_IS_SURROGATE(scalar) ? kReplacement : static_cast<char32_t>(scalar));
    }
    return out;
}

std::string UnicodeText::prefixFittingUTF16Units(std::string_view text, std::size_t maxUnits) {
    const WellFormed wellFormed(text);
    std::size_t units = 0;
    std::size_t end = 0;
    forEachScalar(wellFormed.view, [&](char32_t scalar, std::size_t, std::size_t stop) {
        units += scalar > 0xFFFF ? 2 : 1;
        // Stops before `end` moves, so the scalar that passes the limit is left out whole. "a😀b"
        // with a limit of 2 counts 1, then 3, and returns "a". The cut falls between scalars, so
        // it can part a letter from its combining mark.
        if (units > maxUnits)
            return false;
        end = stop;
        return true;
    });
    return std::string(wellFormed.view.substr(0, end));
}

std::string UnicodeText::nfc(std::string_view text) {
    const WellFormed wellFormed(text);
    const icu::Normalizer2& normalizer = nfcNormalizer();
    const icu::StringPiece piece(wellFormed.view.data(), static_cast<std::int32_t>(wellFormed.view.size()));
    UErrorCode status = U_ZERO_ERROR;
    // Text already in NFC is returned without normalising it. A failed test is not reported here;
    // it falls through to the full normalisation.
    if (normalizer.isNormalizedUTF8(piece, status) && U_SUCCESS(status))
        return std::string(wellFormed.view);
    // Reset, since ICU would skip normalizeUTF8 if the status still held a failure.
    status = U_ZERO_ERROR;
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<std::int32_t>(wellFormed.view.size()));
    normalizer.normalizeUTF8(0, piece, sink, nullptr, status);
    check(status, "normalizeUTF8");
    return out;
}

bool UnicodeText::isCanonicallyEquivalent(std::string_view a, std::string_view b) {
    // Identical bytes skip the normalisation. Otherwise ill-formed parts are compared as U+FFFD,
    // so the single bytes FE and FF count as equivalent.
    return a == b || nfc(a) == nfc(b);
}

bool UnicodeText::isCanonicallyEquivalent(std::span<const std::string> a, std::span<const std::string> b) {
    // With both end iterators given, std::equal returns false for lists of different lengths
    // instead of reading past the shorter one.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const std::string& x, const std::string& y) { return isCanonicallyEquivalent(x, y); });
}

std::string UnicodeText::lowercased(std::string_view text) {
    // The mapping depends on context and can change the length: a capital sigma at the end of a
    // word becomes "ς", elsewhere "σ".
    return utf8String(unicodeString(text).toLower(icu::Locale::getRoot()));
}

std::string UnicodeText::uppercased(std::string_view text) {
    return utf8String(unicodeString(text).toUpper(icu::Locale::getRoot()));
}

std::string UnicodeText::folded(std::string_view text, TextFolding folding) {
    if (folding == TextFolding::none)
        return nfc(text);
    // Canonical caseless matching: fold the decomposed form and decompose again, since case
    // folding can undo a decomposition ("İ" folds to i + U+0307).
    icu::UnicodeString working = normalized(nfdNormalizer(), unicodeString(text));
    // The default folding leaves out the Turkic rules, so "I" folds to "i" whatever the user's
    // language.
    if (hasFolding(folding, TextFolding::caseInsensitive))
        working = normalized(nfdNormalizer(), working.foldCase(U_FOLD_CASE_DEFAULT));
    // The text is decomposed by now, so accents are separate scalars that can be dropped: "É" is E
    // + U+0301, e + U+0301 after case folding, and "e" here. Spacing and enclosing marks stay.
    if (hasFolding(folding, TextFolding::diacriticInsensitive)) {
        icu::UnicodeString stripped;
        for (std::int32_t at = 0; at < working.length();) {
            const UChar32 scalar = working.char32At(at);
            if (u_charType(scalar) != U_NON_SPACING_MARK)
                stripped.append(scalar);
            // char32At reads a whole surrogate pair, so the index moves by 2 for a scalar above
            // U+FFFF.
            at += U16_LENGTH(scalar);
        }
        working = std::move(stripped);
    }
    // Composes again what was kept: with case folding alone, "É" ends as the single scalar "é".
    return utf8String(normalized(nfcNormalizer(), working));
}

bool UnicodeText::contains(std::string_view text, std::string_view part, TextFolding folding) {
    const std::string foldedPart = folded(part, folding);
    // Also reached when folding removes everything, as with a lone U+0301 while diacritics are
    // ignored; such a part is found in every text.
    if (foldedPart.empty())
        return true;
    const std::string foldedText = folded(text, folding);
    // A plain byte search comes first, so text without a match does not pay for the boundaries.
    std::size_t at = foldedText.find(foldedPart);
    if (at == std::string::npos)
        return false;
    const std::vector<std::size_t> boundaries = characterBoundaries(foldedText);
    // Moves on by one byte, so that overlapping occurrences are tried as well.
    for (; at != std::string::npos; at = foldedText.find(foldedPart, at + 1)) {
        // Rejects a hit that splits a character: "x" matches at byte 0 of x + U+0301, but the
        // boundaries are {0, 3} and the hit ends at 1.
        if (isBoundary(boundaries, at) && isBoundary(boundaries, at + foldedPart.size()))
            return true;
    }
    return false;
}

bool UnicodeText::hasPrefix(std::string_view text, std::string_view prefix, TextFolding folding) {
    const std::string foldedPrefix = folded(prefix, folding);
    if (foldedPrefix.empty())
        return true;
    const std::string foldedText = folded(text, folding);
    if (!foldedText.starts_with(foldedPrefix))
        return false;
    // A prefix as long as the whole text ends on a boundary by definition, which saves computing
    // them. The start needs no test, as 0 is a boundary.
    return foldedText.size() == foldedPrefix.size() || isBoundary(characterBoundaries(foldedText), foldedPrefix.size());
}

std::strong_ordering UnicodeText::compare(std::string_view a, std::string_view b, TextFolding folding) {
    // UTF-8 byte order is code-point order.
    return folded(a, folding) <=> folded(b, folding);
}

std::strong_ordering UnicodeText::compareLocalizedStandard(std::string_view a, std::string_view b,
                                                           std::string_view locale) {
    // Both sides are repaired up front so that the collation and the tie-break below read the same
    // bytes.
    const WellFormed left(a);
    const WellFormed right(b);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = standardCollator(locale).compareUTF8(
        icu::StringPiece(left.view.data(), static_cast<std::int32_t>(left.view.size())),
        icu::StringPiece(right.view.data(), static_cast<std::int32_t>(right.view.size())), status);
    check(status, "compareUTF8");
    switch (result) {
    case UCOL_LESS: return std::strong_ordering::less;
    case UCOL_GREATER: return std::strong_ordering::greater;
    case UCOL_EQUAL: break;
    }
    // Breaks ties between texts the collation finds equal: "File" and "file" differ in case alone,
    // and "File" comes first because 46 is below 66. Texts that become identical once repaired
    // compare equal.
    return left.view <=> right.view;
}

} // namespace skarvo
