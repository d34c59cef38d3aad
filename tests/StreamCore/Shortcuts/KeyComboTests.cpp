// KeyComboTests.cpp
//
// Named keys, the combo's well-formedness rule, its display text, its JSON form and its hash.
#include "StreamCore/Text/ControlScalar.hpp"
#include "StreamCore/Shortcuts/KeyCombo.hpp"

#include "Support/JsonExpectations.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace skarvo {
namespace {

using testing::DecodingFailure;
using testing::expectDecodes;
using testing::expectDecodingFailure;
using testing::expectEncodes;
using testing::jsonString;
using C = DecodingError::Category;

// Walks the whole key list for the round trip through text and JSON, then pins exact values for a
// sample of keys.
TEST(NamedKey, RawValuesUsagesAndGlyphs) {
    // The count guards the loop below, which would pass just as well over a list that had lost a
    // key.
    ASSERT_EQ(kAllNamedKeys.size(), 26u);
    for (NamedKey key : kAllNamedKeys) {
        SCOPED_TRACE(rawValue(key));
        EXPECT_EQ(namedKeyFromRawValue(rawValue(key)), key);
        expectEncodes(key, jsonString(rawValue(key)));
    }
    // The raw value is the stored text and may differ from the enumerator: deleteKey is written
    // "delete", while returnKey keeps its full name.
    const struct {
        NamedKey key;
        const char* raw;
        std::uint16_t usage;
        const char* glyph;
    } cases[] = {
        {NamedKey::escape, "escape", 0x29, "Esc"},
        {NamedKey::returnKey, "returnKey", 0x28, "\u21A9"},
        {NamedKey::deleteKey, "delete", 0x2A, "\u232B"},
        {NamedKey::forwardDelete, "forwardDelete", 0x4C, "\u2326"},
        {NamedKey::space, "space", 0x2C, "\u2423"},
        {NamedKey::right, "right", 0x4F, "\u2192"},
        {NamedKey::pageDown, "pageDown", 0x4E, "\u21DF"},
        {NamedKey::f1, "f1", 0x3A, "F1"},
        {NamedKey::f12, "f12", 0x45, "F12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(rawValue(c.key), c.raw);
        EXPECT_EQ(hidUsage(c.key), c.usage);
        EXPECT_EQ(glyph(c.key), c.glyph);
    }
    // The cast relies on f1 to f12 being consecutive enumerators in order. The last step gives
    // 0x3A + 11 = 0x45, which agrees with the f12 row above.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(hidUsage(static_cast<NamedKey>(static_cast<int>(NamedKey::f1) + i)), 0x3A + i);
    // The look-up takes exact raw values only: another letter case, a shortened name, the
    // enumerator name deleteKey, a number past f12 and empty text all give no key.
    for (const char* unknown : {"Escape", "return", "deleteKey", "f13", ""})
        EXPECT_FALSE(namedKeyFromRawValue(unknown).has_value()) << unknown;
}

// Caps lock makes either kind of key ill-formed. A character key must also be one visible
// character, not too long in UTF-16 units and free of control characters.
TEST(KeyCombo, WellFormednessRule) {
    // Length alone does not decide: "ab" and the decomposed é are both two UTF-16 units, but only
    // the second is one visible character. The flag is two surrogate pairs, 4 units, and passes;
    // the family is four pairs and three joiners, 8 + 3 = 11 units, and fails although it shows as
    // one character.
    const struct {
        const char* why;
        KeyCombo combo;
        bool wellFormed;
    } cases[] = {
        {"named key", KeyCombo::named(NamedKey::escape, {}), true},
        {"named key with caps lock", KeyCombo::named(NamedKey::escape, Modifiers::capsLock), false},
        {"named key with an unnamed bit", KeyCombo::named(NamedKey::escape, Modifiers(0x20)), true},
        {"letter", {KeyComboKey::character("a"), Modifiers::command}, true},
        {"letter with caps lock", {KeyComboKey::character("a"), {Modifiers::command, Modifiers::capsLock}}, false},
        {"composed e acute", {KeyComboKey::character("\xC3\xA9"), {}}, true},
        {"decomposed e acute", {KeyComboKey::character("e\xCC\x81"), {}}, true},
        {"flag of four UTF-16 units", {KeyComboKey::character("\U0001F1F8\U0001F1EA"), {}}, true},
        {"family of eleven UTF-16 units",
         {KeyComboKey::character("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"), {}}, false},
        {"two letters", {KeyComboKey::character("ab"), {}}, false},
        {"empty", {KeyComboKey::character(""), {}}, false},
        {"delete control U+007F", {KeyComboKey::character("\x7F"), {}}, false},
        {"tab", {KeyComboKey::character("\t"), {}}, false},
        {"line break", {KeyComboKey::character("\n"), {}}, false},
        {"zero-width joiner alone (a format character)", {KeyComboKey::character("\u200D"), {}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.combo.isWellFormed(), c.wellFormed);
    }
}

// The check has to decode UTF-8 instead of looking at single bytes. U+200D is stored as E2 80 8D,
// whose last two bytes would look like control codes on their own, while U+0085 really is one and
// takes the two bytes C2 85.
TEST(KeyCombo, ControlScalarsAreOnlyCategoryCc) {
    EXPECT_TRUE(containsControlScalar("a\x01"));
    EXPECT_TRUE(containsControlScalar("\xC2\x85")); // U+0085 next line
    EXPECT_FALSE(containsControlScalar("\u200D"));
    EXPECT_FALSE(containsControlScalar("\u2028\u2029"));
    EXPECT_FALSE(containsControlScalar("\uE000"));
    EXPECT_FALSE(containsControlScalar(""));
}

// Letter case is dropped when the combo is built and put back only for display, so "A" and "a"
// with the same modifiers are one combo.
TEST(KeyCombo, CharacterFactoryLowercasesAndSymbolsShowUpperCase) {
    const KeyCombo shiftA = KeyCombo::character("A", Modifiers::shift);
    EXPECT_EQ(shiftA, (KeyCombo{KeyComboKey::character("a"), Modifiers::shift}));
    EXPECT_EQ(shiftA.symbols(), "\u21E7A");
    EXPECT_EQ(KeyCombo::character("c", Modifiers::command).symbols(), "\u2318C");
    // The upper case of ß is SS, two characters, so the key shows as it is.
    EXPECT_EQ(KeyCombo::character("\xC3\x9F", Modifiers::command).symbols(), "\u2318\xC3\x9F");
    // Command is listed first here but its symbol comes after option's: the text follows the fixed
    // modifier order, then the key's glyph.
    EXPECT_EQ(KeyCombo::named(NamedKey::pageDown, {Modifiers::command, Modifiers::option}).symbols(), "\u2325\u2318\u21DF");
    EXPECT_EQ(KeyCombo::named(NamedKey::escape, {}).symbols(), "Esc");
}

TEST(Modifiers, SymbolsHaveAFixedOrder) {
    Modifiers all;
    // Command goes in first and is still shown last, so the order of insertion leaves no trace in
    // the text.
    for (Modifiers m : {Modifiers::command, Modifiers::shift, Modifiers::option, Modifiers::control})
        all.insert(m);
    EXPECT_EQ(all.symbols(), "\u2303\u2325\u21E7\u2318");
    // With every bit set the text is the same as for the four modifiers above: caps lock and bits
    // without a name add no symbol.
    EXPECT_EQ(Modifiers(0xFF).symbols(), "\u2303\u2325\u21E7\u2318");
    EXPECT_EQ(Modifiers::capsLock.symbols(), "");
    EXPECT_EQ(Modifiers().symbols(), "");
}

// The key is an object with one member named after its case, and the payload sits under "_0".
// Modifiers are written as their plain number, so the bit values are part of the stored form and
// changing one would alter the meaning of saved combos.
TEST(KeyCombo, JsonFormRoundTrips) {
    expectEncodes(KeyCombo::character("c", Modifiers::command), R"({"key":{"character":{"_0":"c"}},"modifiers":8})");
    expectEncodes(KeyCombo::named(NamedKey::pageDown, {Modifiers::shift, Modifiers::control}),
                  R"({"key":{"named":{"_0":"pageDown"}},"modifiers":3})");
    // Encoding does not apply the well-formedness rule either: two letters and all eight modifier
    // bits are written as they stand. Callers that need a usable combo have to ask isWellFormed
    // themselves.
    expectEncodes(KeyCombo{KeyComboKey::character("ab"), Modifiers(0xFF)},
                  R"({"key":{"character":{"_0":"ab"}},"modifiers":255})");
    // Members in any order, unknown members ignored; an ill-formed combo still decodes.
    expectDecodes(R"({"modifiers":0,"note":1,"key":{"x":{},"character":{"extra":2,"_0":"\t"}}})",
                  KeyCombo{KeyComboKey::character("\t"), {}});
}

// Each row expects a category and the path to the member at fault. A value of the wrong JSON type
// is a TypeMismatch, as with "8" in quotes, while a number that does not fit a byte, such as 256,
// -1 or 1.5, is DataCorrupted. A null key is ValueNotFound, but an absent member is KeyNotFound.
TEST(KeyCombo, JsonFailures) {
    const std::string kInvalid = DecodingError::kInvalidNumberOfKeys;
    const struct {
        const char* why;
        const char* text;
        DecodingFailure failure;
    } cases[] = {
        {"both key cases", R"({"key":{"character":{"_0":"c"},"named":{"_0":"tab"}},"modifiers":8})",
         {C::TypeMismatch, "key", kInvalid}},
        {"no known key case", R"({"key":{"letter":{"_0":"c"}},"modifiers":8})", {C::TypeMismatch, "key", kInvalid}},
        {"empty key", R"({"key":{},"modifiers":8})", {C::TypeMismatch, "key", kInvalid}},
        {"missing payload", R"({"key":{"character":{}},"modifiers":8})", {C::KeyNotFound, "key.character._0"}},
        {"payload not a string", R"({"key":{"character":{"_0":7}},"modifiers":8})", {C::TypeMismatch, "key.character._0"}},
        {"case body not an object", R"({"key":{"named":"tab"},"modifiers":8})", {C::TypeMismatch, "key.named"}},
        {"unknown named key", R"({"key":{"named":{"_0":"PageDown"}},"modifiers":8})",
         {C::DataCorrupted, "key.named._0", "Cannot initialize NamedKey from invalid String value PageDown"}},
        {"modifiers above a byte", R"({"key":{"named":{"_0":"tab"}},"modifiers":256})", {C::DataCorrupted, "modifiers"}},
        {"negative modifiers", R"({"key":{"named":{"_0":"tab"}},"modifiers":-1})", {C::DataCorrupted, "modifiers"}},
        {"fractional modifiers", R"({"key":{"named":{"_0":"tab"}},"modifiers":1.5})", {C::DataCorrupted, "modifiers"}},
        {"modifiers as a string", R"({"key":{"named":{"_0":"tab"}},"modifiers":"8"})", {C::TypeMismatch, "modifiers"}},
        {"modifiers missing", R"({"key":{"named":{"_0":"tab"}}})", {C::KeyNotFound, "modifiers"}},
        {"key null", R"({"key":null,"modifiers":8})", {C::ValueNotFound, "key"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expectDecodingFailure<KeyCombo>(c.text, c.failure);
    }
}

// An unordered container needs equal keys to have equal hashes, so the hash must treat both
// spellings of é alike. Hashing the stored bytes would not do: they are C3 A9 in one and 65 CC 81
// in the other.
TEST(KeyCombo, CanonicallyEquivalentKeysAreEqualAndHashAlike) {
    const KeyCombo composed = KeyCombo::character("\xC3\xA9", Modifiers::option);
    const KeyCombo decomposed{KeyComboKey::character("e\xCC\x81"), Modifiers::option};
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(std::hash<KeyCombo>{}(composed), std::hash<KeyCombo>{}(decomposed));
    // Five combos go in and four remain, because the two spellings of é count as one. Plain e, é
    // with another modifier and the named tab key each stay separate.
    const std::unordered_set<KeyCombo> combos{composed,
                                              decomposed,
                                              KeyCombo::character("e", Modifiers::option),
                                              KeyCombo::character("\xC3\xA9", Modifiers::command),
                                              KeyCombo::named(NamedKey::tab, {})};
    EXPECT_EQ(combos.size(), 4u);
    // A character key never equals a named key, even one whose raw value is the same text.
    EXPECT_NE((KeyCombo{KeyComboKey::character("tab"), {}}), KeyCombo::named(NamedKey::tab, {}));
}

} // namespace
} // namespace skarvo
