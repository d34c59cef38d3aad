// Shortcut.cpp
#include "StreamCore/Shortcuts/Shortcut.hpp"

#include "StreamCore/Shortcuts/CustomShortcuts.hpp"
#include "StreamCore/Text/UnicodeText.hpp"

#include <array>

namespace skarvo {
namespace {

// Compares shortcut buttons, builds the user's own and converts them to and from JSON. A button
// made by custom() gets its label from CustomShortcuts::sanitizedLabel() and its symbols from
// KeyCombo::symbols(). In JSON each level hands its payload to the next type's functions, from the
// button through its action down to the key combo.
constexpr std::array<std::string_view, 2> kGlyphCases{"symbol", "text"};
constexpr std::array<std::string_view, 2> kActionCases{"window", "key"};

} // namespace

bool ShortcutGlyphSymbol::operator==(const ShortcutGlyphSymbol& other) const {
    return UnicodeText::isCanonicallyEquivalent(name, other.name);
}

bool ShortcutGlyphText::operator==(const ShortcutGlyphText& other) const {
    return UnicodeText::isCanonicallyEquivalent(text, other.text);
}

bool Shortcut::operator==(const Shortcut& other) const {
    // Glyph and action compare their variants, which must hold the same alternative first, so the
    // symbol "A" never equals the text "A".
    return UnicodeText::isCanonicallyEquivalent(id, other.id) &&
           UnicodeText::isCanonicallyEquivalent(label, other.label) && glyph == other.glyph && action == other.action;
}

Shortcut Shortcut::custom(std::string_view idSuffix, std::string_view name, KeyCombo combo) {
    // Done before symbols() is called, so the button shows the named key's glyph U+2423 rather
    // than a blank. It also makes a typed space equal to the named key, as the two kinds would
    // otherwise compare as different combos.
    if (const auto* character = std::get_if<KeyCombo::Key::Character>(&combo.key.value);
        character && character->character == " ")
        combo.key = KeyCombo::Key::named(NamedKey::space);
    const std::string symbols = combo.symbols();
    std::string label = CustomShortcuts::sanitizedLabel(name);
    // The glyph is chosen while an empty label still means that no name was left; filling in the
    // label first would make the "keyboard" case unreachable. With command-c, the name "Copy"
    // gives the label "Copy" and the glyph text ⌘C, while a blank name gives the label ⌘C and the
    // symbol "keyboard".
    Glyph glyph = label.empty() ? Glyph::symbol("keyboard") : Glyph::text(symbols);
    if (label.empty())
        label = symbols;
    return Shortcut{std::string(customIDPrefix) + std::string(idSuffix), std::move(label), std::move(glyph),
                    Action::key(std::move(combo))};
}

void toJson(JsonOut& out, const ShortcutGlyph& glyph) {
    switch (glyph.kind()) {
    case ShortcutGlyph::Kind::symbol:
        out.enumCase("symbol").encode("_0", std::get<ShortcutGlyph::Symbol>(glyph.value).name);
        return;
    case ShortcutGlyph::Kind::text:
        out.enumCase("text").encode("_0", std::get<ShortcutGlyph::Text>(glyph.value).text);
        return;
    }
}

void fromJson(const JsonIn& in, ShortcutGlyph& glyph) {
    in.oneCase(kGlyphCases, [&](std::size_t index, const JsonIn& body) {
        // The index is a position in kGlyphCases, which must keep the order of Kind. Decoding
        // finishes before the assignment, so a payload that throws leaves the glyph as it was.
        switch (static_cast<ShortcutGlyph::Kind>(index)) {
        case ShortcutGlyph::Kind::symbol: glyph = ShortcutGlyph::symbol(body.decode<std::string>("_0")); return;
        case ShortcutGlyph::Kind::text: glyph = ShortcutGlyph::text(body.decode<std::string>("_0")); return;
        }
    });
}

void toJson(JsonOut& out, const ShortcutAction& action) {
    switch (action.kind()) {
    case ShortcutAction::Kind::window:
        // The reader below asks for the same "_0" key and case names, so changing one side alone
        // would make stored buttons unreadable.
        out.enumCase("window").encode("_0", std::get<ShortcutAction::Window>(action.value).command);
        return;
    case ShortcutAction::Kind::key:
        out.enumCase("key").encode("_0", std::get<ShortcutAction::Key>(action.value).combo);
        return;
    }
}

void fromJson(const JsonIn& in, ShortcutAction& action) {
    in.oneCase(kActionCases, [&](std::size_t index, const JsonIn& body) {
        // As with glyphs, kActionCases and Kind must stay in the same order, or a window payload
        // would be decoded as a key combo.
        switch (static_cast<ShortcutAction::Kind>(index)) {
        case ShortcutAction::Kind::window: action = ShortcutAction::window(body.decode<WindowCommand>("_0")); return;
        case ShortcutAction::Kind::key: action = ShortcutAction::key(body.decode<KeyCombo>("_0")); return;
        }
    });
}

void toJson(JsonOut& out, const Shortcut& shortcut) {
    out.encode("id", shortcut.id);
    out.encode("label", shortcut.label);
    out.encode("glyph", shortcut.glyph);
    out.encode("action", shortcut.action);
}

// Takes the texts and the combo as they stand; id length, label cleaning and the combo's form are
// left to CustomShortcuts::sanitized().
void fromJson(const JsonIn& in, Shortcut& shortcut) {
    shortcut.id = in.decode<std::string>("id");
    shortcut.label = in.decode<std::string>("label");
    shortcut.glyph = in.decode<ShortcutGlyph>("glyph");
    shortcut.action = in.decode<ShortcutAction>("action");
}

} // namespace skarvo
