// UnicodeText.hpp
//
// Every Unicode rule of the system goes through here, backed by ICU, so that names, titles,
// clipboard text and typed text are cut, compared and cleaned the same way everywhere: scalars
// and their properties, user-perceived characters (extended grapheme clusters), UTF-16 lengths,
// normalisation, case mapping, and the case- and diacritic-insensitive folding that name
// searches and sorting use.
//
// Texts are UTF-8 std::strings. Text from other programs (window titles, pasteboard bytes) may
// be malformed; every function here reads each maximal ill-formed subsequence as one U+FFFD, and
// every function that returns a new string returns well-formed UTF-8. Only `characters` hands
// back slices of its argument, which keep the argument's bytes as they are.
//
// No locale is used unless a function says so: results do not depend on the user's language.
#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace skarvo {

// The Unicode General_Category of a scalar.
enum class GeneralCategory {
    uppercaseLetter,      // Lu
    lowercaseLetter,      // Ll
    titlecaseLetter,      // Lt
    modifierLetter,       // Lm
    otherLetter,          // Lo
    nonspacingMark,       // Mn
    spacingMark,          // Mc
    enclosingMark,        // Me
    decimalNumber,        // Nd
    letterNumber,         // Nl
    otherNumber,          // No
    connectorPunctuation, // Pc
    dashPunctuation,      // Pd
    openPunctuation,      // Ps
    closePunctuation,     // Pe
    initialPunctuation,   // Pi
    finalPunctuation,     // Pf
    otherPunctuation,     // Po
    mathSymbol,           // Sm
    currencySymbol,       // Sc
    modifierSymbol,       // Sk
    otherSymbol,          // So
    spaceSeparator,       // Zs
    lineSeparator,        // Zl
    paragraphSeparator,   // Zp
    control,              // Cc
    format,               // Cf
    surrogate,            // Cs
    privateUse,           // Co
    unassigned,           // Cn
};

// What a comparison or search disregards. Flags combine with `|`.
enum class TextFolding : unsigned {
    none = 0,
    // Unicode full case folding: "Straße" and "STRASSE" compare equal.
    caseInsensitive = 1,
    // Nonspacing marks are removed after canonical decomposition: "Café" and "Cafe" compare equal.
    diacriticInsensitive = 2,
};

constexpr TextFolding operator|(TextFolding a, TextFolding b) {
    return static_cast<TextFolding>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool hasFolding(TextFolding set, TextFolding flag) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(flag)) != 0;
}

// A namespace of functions; nothing to instantiate.
class UnicodeText {
public:
    UnicodeText() = delete;

    using ScalarTest = std::function<bool(char32_t)>;

    // --- Encoding -----------------------------------------------------------------------------

    // True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above
    // U+10FFFF).
    static bool isValidUTF8(std::string_view bytes);

    // The text with every maximal ill-formed subsequence replaced by U+FFFD; well-formed text
    // comes back unchanged.
    static std::string repairedUTF8(std::string_view bytes);

    // The Unicode scalars of the text, in order.
    static std::u32string scalars(std::string_view text);

    // UTF-8 of the scalars; a value that is not a scalar (a surrogate, above U+10FFFF) becomes
    // U+FFFD.
    static std::string fromScalars(std::u32string_view scalars);
    static void appendScalar(std::string& text, char32_t scalar);

    // --- Properties of one scalar -------------------------------------------------------------

    static GeneralCategory generalCategory(char32_t scalar);
    // The White_Space property: spaces, tabs and line breaks of every kind.
    static bool isWhitespace(char32_t scalar);
    // The Bidi_Control property (U+061C, U+200E, U+200F, U+202A…U+202E, U+2066…U+2069).
    static bool isBidiControl(char32_t scalar);
    // True when the scalar has a numeric value (Numeric_Type other than None): digits of every
    // script, fractions, Roman numerals and the like.
    static bool hasNumericValue(char32_t scalar);

    // --- Walking scalars ----------------------------------------------------------------------

    static bool containsScalar(std::string_view text, const ScalarTest& test);
    static bool containsGeneralCategory(std::string_view text, GeneralCategory category);
    // The text without the scalars for which the test holds.
    static std::string removingScalars(std::string_view text, const ScalarTest& test);
    // The text without the scalars for which the test holds at its start and end; inner ones stay.
    static std::string trimmingScalars(std::string_view text, const ScalarTest& test);

    // --- Characters (extended grapheme clusters) ----------------------------------------------

    // The characters of the text, as slices of it.
    static std::vector<std::string_view> characters(std::string_view text);
    static std::size_t characterCount(std::string_view text);
    // The first `count` characters (all of them when there are fewer).
    static std::string prefixCharacters(std::string_view text, std::size_t count);
    // Whole characters from the start while their UTF-8 bytes add up to at most `maxBytes`; the
    // first character that would pass the limit ends the text, even when a later one would fit.
    static std::string prefixFittingUTF8Bytes(std::string_view text, std::size_t maxBytes);
    // The text cut at each character that is whitespace (its first scalar has White_Space), with
    // empty pieces dropped; line breaks count as whitespace.
    static std::vector<std::string> splitAtWhitespace(std::string_view text);

    // --- UTF-16 -------------------------------------------------------------------------------

    // Code units of the text in UTF-16: a scalar above U+FFFF counts 2.
    static std::size_t utf16Length(std::string_view text);
    static std::u16string utf16(std::string_view text);
    // UTF-8 of UTF-16 code units; an unpaired surrogate becomes U+FFFD.
    static std::string fromUTF16(std::u16string_view units);
    // The longest prefix of whole scalars whose UTF-16 length is at most `maxUnits`.
    static std::string prefixFittingUTF16Units(std::string_view text, std::size_t maxUnits);

    // --- Normalisation and case ---------------------------------------------------------------

    // Normalization Form C.
    static std::string nfc(std::string_view text);
    // True when the texts are canonically equivalent ("é" as one scalar or as e + U+0301).
    static bool isCanonicallyEquivalent(std::string_view a, std::string_view b);
    // Lists of the same length whose texts are canonically equivalent pair by pair, in order.
    static bool isCanonicallyEquivalent(std::span<const std::string> a, std::span<const std::string> b);
    // Full, locale-independent case mappings ("ß" upper-cases to "SS").
    static std::string lowercased(std::string_view text);
    static std::string uppercased(std::string_view text);

    // --- Folding, search and order ------------------------------------------------------------

    // The form in which texts are compared under the folding, in NFC. Two texts are equal under
    // the folding exactly when their folded forms are equal.
    static std::string folded(std::string_view text, TextFolding folding);
    // True when `part` occurs in `text` under the folding, starting and ending on character
    // boundaries of the folded text (so "e" is not found inside "é" unless diacritics are
    // ignored). An empty part occurs in every text.
    static bool contains(std::string_view text, std::string_view part, TextFolding folding);
    // True when `text` begins with `prefix` under the folding, ending on a character boundary.
    static bool hasPrefix(std::string_view text, std::string_view prefix, TextFolding folding);
    // Order of the folded forms by code point, no locale.
    static std::strong_ordering compare(std::string_view a, std::string_view b, TextFolding folding);

    // The order a file manager shows names in: collation of the given ICU locale ("" for the
    // root collation), case-insensitive, runs of digits compared by their value ("File 2" before
    // "File 10"). Texts the collation finds equal but that differ are ordered by code point, so
    // only identical texts compare equal.
    static std::strong_ordering compareLocalizedStandard(std::string_view a, std::string_view b,
                                                         std::string_view locale = "");
};

} // namespace skarvo
