// KeyCombo.cpp
#include "StreamCore/Shortcuts/KeyCombo.hpp"

#include "StreamCore/Text/ControlScalar.hpp"
#include "StreamCore/Text/UnicodeText.hpp"

#include <array>

namespace skarvo {
namespace {

// Compares key combos, shows them as text, tests their form and converts them to JSON and hashes.
// Character keys are equal when their text is canonically equivalent, and the hash normalizes the
// same text, so the two must change together. Reading JSON takes a character key's text as it
// stands; isWellFormed() is the separate step that judges it.
constexpr std::array<std::string_view, 2> kKeyCases{"character", "named"};

// The shifts of the seed make the mix depend on order, so swapping the two arguments generally
// gives another hash.
std::size_t combineHash(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

} // namespace

bool KeyComboCharacter::operator==(const KeyComboCharacter& other) const {
    return UnicodeText::isCanonicallyEquivalent(character, other.character);
}

KeyCombo KeyCombo::character(std::string_view character, Modifiers modifiers) {
    // Only this factory lowers the case. KeyComboKey::character() and the JSON reader keep the
    // text as given, and equality does not fold case, so a decoded "C" differs from "c".
    return {Key::character(UnicodeText::lowercased(character)), modifiers};
}

bool KeyCombo::isWellFormed() const {
    // Tested before the kind, so caps lock rules out named keys too. Modifiers 0x18 fail here
    // because bit 0x10 is set, while 0x28 passes with its unnamed bit.
    if (modifiers.contains(Modifiers::capsLock))
        return false;
    switch (key.kind()) {
    case Key::Kind::named: return true;
    case Key::Kind::character: {
        const std::string& text = std::get<Key::Character>(key.value).character;
        // One character can hold many combining marks, so the count alone does not bound the size:
        // "e" with eight combining accents is one character but nine units, and fails. Empty text
        // fails with a count of 0.
        return UnicodeText::characterCount(text) == 1 && UnicodeText::utf16Length(text) <= maxCharacterUnits &&
               !containsControlScalar(text);
    }
    }
    return false;
}

std::string KeyCombo::symbols() const {
    std::string text = modifiers.symbols();
    switch (key.kind()) {
    case Key::Kind::named: text += glyph(std::get<Key::Named>(key.value).key); break;
    case Key::Kind::character: {
        const std::string& character = std::get<Key::Character>(key.value).character;
        std::string upper = UnicodeText::uppercased(character);
        // Empty text also takes the second branch, since its count is 0, and adds nothing after
        // the modifiers.
        text += UnicodeText::characterCount(upper) == 1 ? upper : character;
        break;
    }
    }
    return text;
}

void toJson(JsonOut& out, const KeyComboKey& key) {
    switch (key.kind()) {
    case KeyComboKey::Kind::character:
        out.enumCase("character").encode("_0", std::get<KeyComboKey::Character>(key.value).character);
        return;
    case KeyComboKey::Kind::named:
        out.enumCase("named").encode("_0", std::get<KeyComboKey::Named>(key.value).key);
        return;
    }
}

void fromJson(const JsonIn& in, KeyComboKey& key) {
    in.oneCase(kKeyCases, [&](std::size_t index, const JsonIn& body) {
        // The index is a position in kKeyCases, so that array and Kind must list their cases in
        // the same order.
        switch (static_cast<KeyComboKey::Kind>(index)) {
        case KeyComboKey::Kind::character: key = KeyComboKey::character(body.decode<std::string>("_0")); return;
        case KeyComboKey::Kind::named: key = KeyComboKey::named(body.decode<NamedKey>("_0")); return;
        }
    });
}

void toJson(JsonOut& out, const KeyCombo& combo) {
    out.encode("key", combo.key);
    out.encode("modifiers", combo.modifiers);
}

void fromJson(const JsonIn& in, KeyCombo& combo) {
    combo.key = in.decode<KeyComboKey>("key");
    combo.modifiers = in.decode<Modifiers>("modifiers");
}

} // namespace skarvo

std::size_t std::hash<skarvo::KeyComboKey>::operator()(const skarvo::KeyComboKey& key) const noexcept {
    using Kind = skarvo::KeyComboKey::Kind;
    // Keeps a character key with the text "tab" apart from the named key tab, whose raw value is
    // the same text.
    const std::size_t discriminator = static_cast<std::size_t>(key.kind());
    std::string text;
    switch (key.kind()) {
    case Kind::character:
        text = skarvo::UnicodeText::nfc(std::get<skarvo::KeyComboKey::Character>(key.value).character);
        break;
    case Kind::named: text = std::string(skarvo::rawValue(std::get<skarvo::KeyComboKey::Named>(key.value).key)); break;
    }
    return skarvo::combineHash(std::hash<std::size_t>{}(discriminator), std::hash<std::string>{}(text));
}

std::size_t std::hash<skarvo::KeyCombo>::operator()(const skarvo::KeyCombo& combo) const noexcept {
    return skarvo::combineHash(std::hash<skarvo::KeyComboKey>{}(combo.key), std::hash<skarvo::Modifiers>{}(combo.modifiers));
}
