// KeyCombo.hpp
//
// A key with modifiers: what a shortcut button sends, what the phone asks the host to check,
// and the key of the host's shortcut-plan cache. Decoding checks only the form; whoever acts on
// a combo from outside asks isWellFormed() first, since a decoded combo may hold any text.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"
#include "StreamCore/Shortcuts/Modifiers.hpp"
#include "StreamCore/Shortcuts/NamedKey.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

namespace skarvo {

// A typed character; by convention one lower-case character.
struct KeyComboCharacter {
    std::string character;
    // Canonically equivalent texts are the same key ("é" composed or decomposed).
    bool operator==(const KeyComboCharacter& other) const;
};

struct KeyComboNamed {
    NamedKey key = NamedKey::escape;
    bool operator==(const KeyComboNamed&) const = default;
};

struct KeyComboKey {
    using Character = KeyComboCharacter;
    using Named = KeyComboNamed;
    enum class Kind { character, named };

    std::variant<Character, Named> value;

    static KeyComboKey character(std::string text) { return {Character{std::move(text)}}; }
    static KeyComboKey named(NamedKey key) { return {Named{key}}; }

    Kind kind() const { return static_cast<Kind>(value.index()); }
    bool operator==(const KeyComboKey&) const = default;
};

struct KeyCombo {
    using Key = KeyComboKey;

    // The most UTF-16 code units a character key may have.
    static constexpr std::size_t maxCharacterUnits = 8;

    Key key;
    Modifiers modifiers;

    static KeyCombo named(NamedKey key, Modifiers modifiers) { return {Key::named(key), modifiers}; }
    // The key is the character in lower case: "C" gives "c".
    static KeyCombo character(std::string_view character, Modifiers modifiers);

    // Caps lock never; a named key always; a character key only when it is exactly one
    // character of at most maxCharacterUnits UTF-16 units and holds no control scalar.
    bool isWellFormed() const;

    // The modifiers' symbols, then the named key's glyph or the character in upper case (when
    // that is still one character, so "ß" stays "ß"): command-c shows as ⌘C.
    std::string symbols() const;

    bool operator==(const KeyCombo&) const = default;
};

// JSON: {"character":{"_0":"c"}} or {"named":{"_0":"pageDown"}}.
void toJson(JsonOut& out, const KeyComboKey& key);
void fromJson(const JsonIn& in, KeyComboKey& key);
// JSON: {"key":…,"modifiers":8}.
void toJson(JsonOut& out, const KeyCombo& combo);
void fromJson(const JsonIn& in, KeyCombo& combo);

} // namespace skarvo

// Hashes agree with equality: a character key is hashed in its NFC form.
template <> struct std::hash<skarvo::KeyComboKey> {
    std::size_t operator()(const skarvo::KeyComboKey& key) const noexcept;
};
template <> struct std::hash<skarvo::KeyCombo> {
    std::size_t operator()(const skarvo::KeyCombo& combo) const noexcept;
};
