// ShortcutLibraryTests.cpp
//
// Buttons, sets and the catalogue: their JSON forms and the look-ups that choose the buttons
// for the app in front.
#include "StreamCore/Shortcuts/ShortcutLibrary.hpp"

#include "Support/JsonExpectations.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

using testing::DecodingFailure;
using testing::expectDecodingFailure;
using testing::expectEncodes;
using C = DecodingError::Category;

// Label and glyph are the same for every button made here, so two of them differ only by id and
// key combo.
Shortcut libraryKeyButton(std::string id, std::string_view character, Modifiers modifiers) {
    return {std::move(id), "label", ShortcutGlyph::symbol("sym"),
            ShortcutAction::key(KeyCombo::character(character, modifiers))};
}

// Keeps order and repeats, since both are part of what the look-ups promise: one id can appear
// twice in a result.
std::vector<std::string> libraryIds(const std::vector<Shortcut>& shortcuts) {
    std::vector<std::string> out;
    for (const Shortcut& s : shortcuts)
        out.push_back(s.id);
    return out;
}

// GoogleTest builds a new fixture for each test, so a test may change the library without
// affecting the others.
class ShortcutLibraryLookups : public ::testing::Test {
protected:
    ShortcutLibraryLookups() {
        library.defaultSet = {"default", "General", {},
                              {libraryKeyButton("copy", "c", Modifiers::command),
                               {"up", "Up", ShortcutGlyph::symbol("arrow.up"),
                                ShortcutAction::key(KeyCombo::named(NamedKey::up, {}))},
                               libraryKeyButton("closeTab", "w", Modifiers::command),
                               libraryKeyButton("newTab", "t", Modifiers::command),
                               {"closeWindow", "Close Window", ShortcutGlyph::symbol("xmark"),
                                ShortcutAction::window(WindowCommand::close)}},
                              true};
        // Shares command-W with the default set under another id, and reuses the id "copy"
        // for another action.
        const ShortcutSet terminal{"terminal", "Terminal", {"com.apple.Terminal", "org.alacritty"},
                                   {libraryKeyButton("close", "w", Modifiers::command),
                                    libraryKeyButton("copy", "c", {Modifiers::command, Modifiers::shift}),
                                    libraryKeyButton("newTab", "t", Modifiers::command)},
                                   true};
        // Shares org.alacritty with the terminal set, and is the one set here that leaves the
        // default buttons out.
        const ShortcutSet solo{"solo", "Solo", {"com.example.Solo", "org.alacritty"},
                               {libraryKeyButton("only", "o", Modifiers::control)}, false};
        // The order matters: with solo first, org.alacritty would get only the button "only".
        library.appSets = {terminal, solo};
    }
    ShortcutLibrary library;
};

// An app's own buttons come first, followed by the default ones whose combo is not already taken,
// if the set includes them. For the terminal, command-W and command-T drop closeTab and the
// default newTab, so 3 + 5 - 2 = 6 buttons remain. closeWindow stays because it runs a window
// command and has no combo to clash.
TEST_F(ShortcutLibraryLookups, ChoosesButtonsForAnApp) {
    const std::vector<std::string> defaults{"copy", "up", "closeTab", "newTab", "closeWindow"};
    const struct {
        const char* bundleID;
        std::vector<std::string> ids;
    } cases[] = {
        {"", defaults},
        {"com.unknown.App", defaults},
        {"com.apple.terminal", defaults},        // letter case differs
        {"com.apple", defaults},                 // a prefix is no match
        // The terminal's command-W hides the default closeTab; the default "copy" (command-C)
        // follows although the set has a button with the same id.
        {"com.apple.Terminal", {"close", "copy", "newTab", "copy", "up", "closeWindow"}},
        // Listed in two sets: the first set in order wins.
        {"org.alacritty", {"close", "copy", "newTab", "copy", "up", "closeWindow"}},
        {"com.example.Solo", {"only"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundleID);
        EXPECT_EQ(libraryIds(library.shortcuts(c.bundleID)), c.ids);
    }
    // appSet gives nothing where shortcuts falls back to the default set. The second call shows
    // that the default set's own id does not find it either.
    EXPECT_FALSE(library.appSet("").has_value());
    EXPECT_FALSE(library.appSet("default").has_value());
    // Must be an ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(library.appSet("com.example.Solo").has_value());
    EXPECT_EQ(library.appSet("com.example.Solo")->id, "solo");
}

// The default set is read first, then the app sets in order. closeWindow adds nothing, the
// terminal's command-W and command-T are already listed, and its shift-command-C is new; solo then
// adds control-O, which makes six.
TEST_F(ShortcutLibraryLookups, KeyCombosAreListedOnceInFirstAppearanceOrder) {
    const std::vector<KeyCombo> expected{
        KeyCombo::character("c", Modifiers::command), KeyCombo::named(NamedKey::up, {}),
        KeyCombo::character("w", Modifiers::command), KeyCombo::character("t", Modifiers::command),
        KeyCombo::character("c", {Modifiers::command, Modifiers::shift}), KeyCombo::character("o", Modifiers::control)};
    EXPECT_EQ(library.keyCombos(), expected);
}

TEST_F(ShortcutLibraryLookups, CatalogueRoundTripsThroughJson) {
    const std::string text = encodeJsonText(library);
    EXPECT_EQ(decodeJsonText<ShortcutLibrary>(text), library);
    // A member name misspelt alike in encoder and decoder would survive the round trip above, so
    // the text is also read as plain JSON. Index 1 is solo, the second app set.
    const Json json = parseJson(text);
    EXPECT_EQ(json["appSets"][1]["bundleIDs"], Json::parse(R"(["com.example.Solo","org.alacritty"])"));
    EXPECT_EQ(json["defaultSet"]["includesDefault"], true);
}

// Glyph and action use the same form as a combo's key: one member named after the case, with its
// payload under "_0". In a key action the outer "key" is the action's case and the inner one is
// the combo's own member.
TEST(Shortcut, JsonForms) {
    expectEncodes(Shortcut{"copy", "Copy", ShortcutGlyph::symbol("doc.on.doc"),
                           ShortcutAction::key(KeyCombo::character("c", Modifiers::command))},
                  R"({"id":"copy","label":"Copy","glyph":{"symbol":{"_0":"doc.on.doc"}},
                      "action":{"key":{"_0":{"key":{"character":{"_0":"c"}},"modifiers":8}}}})");
    expectEncodes(Shortcut{"quit", "Quit App", ShortcutGlyph::text("\u2318Q"), ShortcutAction::window(WindowCommand::quitApp)},
                  R"({"id":"quit","label":"Quit App","glyph":{"text":{"_0":"⌘Q"}},"action":{"window":{"_0":"quitApp"}}})");
    // Empty lists are written as empty arrays and not left out.
    expectEncodes(ShortcutSet{"s", "S", {}, {}, false},
                  R"({"id":"s","name":"S","bundleIDs":[],"shortcuts":[],"includesDefault":false})");

    const std::string kInvalid = DecodingError::kInvalidNumberOfKeys;
    // A valid glyph member to splice into the rows, so that the glyph cannot be the cause of their
    // failure.
    const std::string glyph = R"("glyph":{"text":{"_0":"//"}})";
    // With two action cases the error is at "action", although the empty combo inside would fail
    // too: the number of cases is checked before any payload. An error deep inside keeps its full
    // path, as in action.key._0.modifiers.
    const struct {
        const char* why;
        std::string text;
        DecodingFailure failure;
    } cases[] = {
        {"unknown window command", R"({"id":"a","label":"b",)" + glyph + R"(,"action":{"window":{"_0":"Close"}}})",
         {C::DataCorrupted, "action.window._0"}},
        {"two action cases",
         R"({"id":"a","label":"b",)" + glyph + R"(,"action":{"window":{"_0":"close"},"key":{"_0":{}}}})",
         {C::TypeMismatch, "action", kInvalid}},
        {"glyph without a case", R"({"id":"a","label":"b","glyph":{},"action":{"window":{"_0":"close"}}})",
         {C::TypeMismatch, "glyph", kInvalid}},
        {"label missing", R"({"id":"a",)" + glyph + R"(,"action":{"window":{"_0":"close"}}})", {C::KeyNotFound, "label"}},
        {"bad combo inside", R"({"id":"a","label":"b",)" + glyph + R"(,"action":{"key":{"_0":{"key":{"named":{"_0":"tab"}},"modifiers":300}}}})",
         {C::DataCorrupted, "action.key._0.modifiers"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expectDecodingFailure<Shortcut>(c.text, c.failure);
    }
    // Array positions in a path count from 0, so the number 1 in second place is reported as Index
    // 1. includesDefault is missing as well, but the bad element is reported first.
    expectDecodingFailure<ShortcutSet>(R"({"id":"s","name":"S","bundleIDs":["a",1],"shortcuts":[]})",
                                       {C::TypeMismatch, "bundleIDs.Index 1"});
    // includesDefault has no default value: a set without it is refused.
    expectDecodingFailure<ShortcutSet>(R"({"id":"s","name":"S","bundleIDs":[],"shortcuts":[]})",
                                       {C::KeyNotFound, "includesDefault"});
    expectDecodingFailure<ShortcutLibrary>(R"({"defaultSet":{"id":"s","name":"S","bundleIDs":[],"shortcuts":[],"includesDefault":true}})",
                                           {C::KeyNotFound, "appSets"});
}

// The first two buttons spell é differently in id, label and glyph, yet are equal. Each later copy
// changes a single member, so the inequality can come only from that member.
TEST(Shortcut, EqualityIsMemberwiseWithCanonicalTexts) {
    const Shortcut a{"caf\xC3\xA9", "Caf\xC3\xA9", ShortcutGlyph::text("\xC3\xA9"), ShortcutAction::window(WindowCommand::close)};
    const Shortcut b{"cafe\xCC\x81", "Cafe\xCC\x81", ShortcutGlyph::text("e\xCC\x81"), ShortcutAction::window(WindowCommand::close)};
    EXPECT_EQ(a, b);
    Shortcut c = a;
    c.action = ShortcutAction::window(WindowCommand::minimize);
    EXPECT_NE(a, c);
    Shortcut d = a;
    // The text is the same é as before; only the glyph's case changes from text to symbol, and
    // that alone makes the buttons differ.
    d.glyph = ShortcutGlyph::symbol("\xC3\xA9");
    EXPECT_NE(a, d);
}

} // namespace
} // namespace skarvo
