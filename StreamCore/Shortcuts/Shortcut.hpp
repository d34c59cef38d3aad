// Shortcut.hpp
//
// One button of the phone's shortcut strip: what it shows (a symbol image or a short text)
// and what it does (a window command or a key combo sent to the app).
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"
#include "StreamCore/Shortcuts/KeyCombo.hpp"
#include "StreamCore/Windows/WindowCommand.hpp"

#include <string>
#include <string_view>
#include <variant>

namespace skarvo {

// The name of an image of the phone platform's symbol set, such as "doc.on.doc".
struct ShortcutGlyphSymbol {
    std::string name;
    bool operator==(const ShortcutGlyphSymbol& other) const;
};

// A short text drawn instead of an image, such as "⌘A".
struct ShortcutGlyphText {
    std::string text;
    bool operator==(const ShortcutGlyphText& other) const;
};

struct ShortcutGlyph {
    using Symbol = ShortcutGlyphSymbol;
    using Text = ShortcutGlyphText;
    enum class Kind { symbol, text };

    std::variant<Symbol, Text> value;

    static ShortcutGlyph symbol(std::string name) { return {Symbol{std::move(name)}}; }
    static ShortcutGlyph text(std::string text) { return {Text{std::move(text)}}; }

    Kind kind() const { return static_cast<Kind>(value.index()); }
    bool operator==(const ShortcutGlyph&) const = default;
};

struct ShortcutActionWindow {
    WindowCommand command = WindowCommand::close;
    bool operator==(const ShortcutActionWindow&) const = default;
};

struct ShortcutActionKey {
    KeyCombo combo;
    bool operator==(const ShortcutActionKey&) const = default;
};

struct ShortcutAction {
    using Window = ShortcutActionWindow;
    using Key = ShortcutActionKey;
    enum class Kind { window, key };

    std::variant<Window, Key> value;

    static ShortcutAction window(WindowCommand command) { return {Window{command}}; }
    static ShortcutAction key(KeyCombo combo) { return {Key{std::move(combo)}}; }

    Kind kind() const { return static_cast<Kind>(value.index()); }
    bool operator==(const ShortcutAction&) const = default;
};

struct Shortcut {
    using Glyph = ShortcutGlyph;
    using Action = ShortcutAction;

    std::string id; // identity within its list; user buttons begin with "custom."
    std::string label;
    Glyph glyph;
    Action action;

    // The beginning of the ids of buttons the user made.
    static constexpr std::string_view customIDPrefix = "custom.";

    // A button the user made: the id is customIDPrefix followed by the suffix; the name is
    // cleaned as a label; a character key of one space becomes the named key space. With a name
    // left, the glyph is the combo's symbols as text; without one, the label is those symbols and
    // the glyph the symbol "keyboard". No limit or well-formedness test is applied here: the
    // user store applies them when the button is stored.
    static Shortcut custom(std::string_view idSuffix, std::string_view name, KeyCombo combo);

    bool isCustom() const { return id.starts_with(customIDPrefix); }

    // Texts compare as canonically equivalent Unicode.
    bool operator==(const Shortcut& other) const;
};

// JSON: {"symbol":{"_0":…}} or {"text":{"_0":…}}.
void toJson(JsonOut& out, const ShortcutGlyph& glyph);
void fromJson(const JsonIn& in, ShortcutGlyph& glyph);
// JSON: {"window":{"_0":"close"}} or {"key":{"_0":{…KeyCombo…}}}.
void toJson(JsonOut& out, const ShortcutAction& action);
void fromJson(const JsonIn& in, ShortcutAction& action);
// JSON: {"id":…,"label":…,"glyph":…,"action":…}.
void toJson(JsonOut& out, const Shortcut& shortcut);
void fromJson(const JsonIn& in, Shortcut& shortcut);

} // namespace skarvo
