// CustomShortcutsTests.cpp
//
// The user's shortcut store: reading stored documents leniently, the cleaning of buttons and
// labels, the limits, the strip it makes over the catalogue, and the buttons the user makes.
#include "StreamCore/Shortcuts/CustomShortcuts.hpp"

#include "Support/JsonExpectations.hpp"

#include <gtest/gtest.h>

#include <set>

namespace skarvo {
namespace {

using Outcome = CustomShortcuts::LoadOutcome;

const Modifiers kCommand = Modifiers::command;

// The defaults already satisfy every cleaning rule, so a button built from them passes through
// unchanged and a test has to spell out only the part it is about.
Shortcut keyButton(std::string id, const char* character, Modifiers modifiers = Modifiers::command,
                   std::string label = "Label", ShortcutGlyph glyph = ShortcutGlyph::symbol("star")) {
    return {std::move(id), std::move(label), std::move(glyph), ShortcutAction::key(KeyCombo::character(character, modifiers))};
}

// A button's JSON, for documents written by hand.
std::string buttonJson(const std::string& id, const char* character) {
    // Goes through the same encoder as the library, so hand-written documents hold buttons in the
    // form the loader reads.
    return encodeJsonText(keyButton(id, character));
}

// Elements must already be JSON text, since they are joined without quoting: {"1", "2"} gives
// "[1,2]" and no elements give "[]". This lets a test slip a bare number or null between buttons.
std::string listJson(const std::vector<std::string>& elements) {
    std::string out = "[";
    for (std::size_t i = 0; i < elements.size(); ++i)
        out += (i ? "," : "") + elements[i];
    return out + "]";
}

// Keeps the order, so comparing with an expected list checks which buttons survived as well as
// their sequence.
std::vector<std::string> customIds(const std::vector<Shortcut>& shortcuts) {
    std::vector<std::string> out;
    for (const Shortcut& shortcut : shortcuts)
        out.push_back(shortcut.id);
    return out;
}

// An app's own list holds key buttons only. The window buttons are left out here because the strip
// adds them itself after the app's keys.
std::vector<Shortcut> builtInKeys(std::string_view bundleID) {
    std::vector<Shortcut> keys = ShortcutLibrary::builtIn().shortcuts(bundleID);
    // erase_if keeps the catalogue order of what remains, which the comparison with keys() relies
    // on.
    std::erase_if(keys, [](const Shortcut& s) { return s.action.kind() != ShortcutAction::Kind::key; });
    return keys;
}

TEST(CustomShortcutsLoad, VersionsAndForms) {
    // The two buttons differ in both id and combo, so neither can be dropped as a repeat and a
    // count of 2 means that the whole list was read.
    const std::string two = listJson({buttonJson("a", "a"), buttonJson("b", "b")});
    // A newer version and a malformed frame both give an empty store, but under different
    // outcomes. The newer document here carries two readable buttons and still yields 0.
    // 4000000000 does not fit a signed 32-bit integer, so the version has to be held in a wider
    // type.
    const struct {
        const char* why;
        std::string document;
        Outcome outcome;
        std::size_t globals;
    } cases[] = {
        {"newer version", R"({"version":2,"global":)" + two + "}", Outcome::newerVersion(2), 0},
        {"much newer version", R"({"version":4000000000})", Outcome::newerVersion(4000000000), 0},
        {"version 0 is read as the current format", R"({"version":0,"global":)" + two + "}", Outcome::intact(), 2},
        {"current version", R"({"version":1,"global":)" + two + R"(,"apps":{},"other":true})", Outcome::intact(), 2},
        {"lists may be absent", R"({"version":1})", Outcome::intact(), 0},
        {"null lists are absent", R"({"version":1,"global":null,"apps":null})", Outcome::intact(), 0},
        {"no version", R"({"global":)" + two + "}", Outcome::unreadable(), 0},
        {"version as text", R"({"version":"1"})", Outcome::unreadable(), 0},
        {"version not whole", R"({"version":1.5})", Outcome::unreadable(), 0},
        {"not an object", "[1]", Outcome::unreadable(), 0},
        {"not JSON", "version 1", Outcome::unreadable(), 0},
        {"empty", "", Outcome::unreadable(), 0},
        {"global not an array", R"({"version":1,"global":{}})", Outcome::unreadable(), 0},
        {"apps not an object", R"({"version":1,"apps":[]})", Outcome::unreadable(), 0},
        {"an app list not an array", R"({"version":1,"apps":{"org.example.A":5}})", Outcome::unreadable(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const CustomShortcuts::Loaded loaded = CustomShortcuts::load(c.document);
        EXPECT_EQ(loaded.outcome, c.outcome) << toString(loaded.outcome.kind());
        EXPECT_EQ(loaded.shortcuts.global().size(), c.globals);
        // No row here expects a repaired document, so everything that is not intact must have left
        // the store exactly as a new one, apps included.
        if (c.outcome.kind() != Outcome::Kind::intact) {
            EXPECT_EQ(loaded.shortcuts, CustomShortcuts());
        }
    }
}

TEST(CustomShortcutsLoad, CodableFormRefusesNewerDocuments) {
    // This path has no outcome to return, so what load() reports as newer or unreadable becomes a
    // decoding error carrying a category and a path. The path is empty when the document as a
    // whole is refused.
    testing::expectDecodingFailure<CustomShortcuts>(
        R"({"version":2})", {DecodingError::Category::DataCorrupted, "", "format version 2 is newer"});
    testing::expectDecodingFailure<CustomShortcuts>(R"({"global":[]})",
                                                    {DecodingError::Category::KeyNotFound, "version"});
    testing::expectDecodingFailure<CustomShortcuts>(R"({"version":1,"apps":[]})",
                                                    {DecodingError::Category::TypeMismatch, "apps"});
    // Single buttons that cannot be read are skipped, as by load().
    const auto decoded = decodeJsonText<CustomShortcuts>(R"({"version":1,"global":[7,)" + buttonJson("a", "a") + "]}");
    // The 7 is dropped without a trace here, whereas load() would report the same document as
    // repaired.
    EXPECT_EQ(customIds(decoded.global()), std::vector<std::string>{"a"});
}

TEST(CustomShortcutsLoad, UnreadableButtonsCostOnlyThemselves) {
    const std::string a = buttonJson("a", "a");
    const std::string b = buttonJson("b", "b");
    // Several repaired rows have an intact twin that differs only in the bad element, which shows
    // that this element alone changes the outcome. Cleaning a label counts as a repair too, even
    // though no button is lost.
    const struct {
        const char* why;
        std::string document;
        Outcome outcome;
        std::vector<std::string> global;
        std::vector<std::string> app;
    } cases[] = {
        {"a bare number among buttons", R"({"version":1,"global":[)" + a + ",7," + b + "]}", Outcome::repaired(), {"a", "b"}, {}},
        {"the same without it", R"({"version":1,"global":[)" + a + "," + b + "]}", Outcome::intact(), {"a", "b"}, {}},
        {"a button lacking its action", R"({"version":1,"global":[)" + a + R"(,{"id":"x","label":"X","glyph":{"text":{"_0":"x"}}}]})",
         Outcome::repaired(), {"a"}, {}},
        {"null in an app list", R"({"version":1,"apps":{"org.example.A":[null,)" + b + "]}}", Outcome::repaired(), {}, {"b"}},
        {"an app list as it is", R"({"version":1,"apps":{"org.example.A":[)" + b + "]}}", Outcome::intact(), {}, {"b"}},
        {"a label cleaned", R"({"version":1,"global":[)" + encodeJsonText(keyButton("a", "a", kCommand, " Label")) + "]}",
         Outcome::repaired(), {"a"}, {}},
        {"an empty app list", R"({"version":1,"apps":{"org.example.A":[]}})", Outcome::intact(), {}, {}},
        {"an identifier that is not editable", R"({"version":1,"apps":{"":[)" + b + "]}}", Outcome::repaired(), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const CustomShortcuts::Loaded loaded = CustomShortcuts::load(c.document);
        EXPECT_EQ(loaded.outcome, c.outcome) << toString(loaded.outcome.kind());
        EXPECT_EQ(customIds(loaded.shortcuts.global()), c.global);
        const auto entry = loaded.shortcuts.apps().find("org.example.A");
        // A missing entry is compared as an empty list, so rows without app buttons need no
        // separate check.
        EXPECT_EQ(entry == loaded.shortcuts.apps().end() ? std::vector<std::string>{} : customIds(entry->second), c.app);
    }
}

TEST(CustomShortcutsLoad, LimitsOfListsAndApps) {
    // Ids and combos run from "a" to "m" without repeats, so only the length limit can drop one.
    // The first 12 stay and "m" goes.
    std::vector<std::string> thirteen;
    for (char c = 'a'; c < 'a' + 13; ++c)
        thirteen.push_back(buttonJson(std::string(1, c), std::string(1, c).c_str()));
    const auto globals = CustomShortcuts::load(R"({"version":1,"global":)" + listJson(thirteen) + "}");
    EXPECT_EQ(globals.outcome, Outcome::repaired());
    EXPECT_EQ(customIds(globals.shortcuts.global()),
              (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}));

    // 250 apps, listed from the largest identifier down: the 200 smallest in code-point order stay.
    std::string apps;
    // The set sorts by bytes, which for these ASCII identifiers is code-point order, so its first
    // 200 elements are the expected survivors.
    std::set<std::string> identifiers;
    // Counting down makes the two possible rules differ: keeping the first 200 as written would
    // leave App249 to App50 instead of the smallest identifiers.
    for (int i = 249; i >= 0; --i) {
        const std::string identifier = "org.example.App" + std::to_string(i);
        identifiers.insert(identifier);
        apps += (apps.empty() ? "\"" : ",\"") + identifier + "\":[" + buttonJson("a", "a") + "]";
    }
    const auto many = CustomShortcuts::load(R"({"version":1,"apps":{)" + apps + "}}");
    EXPECT_EQ(many.outcome, Outcome::repaired());
    // Asserted before the walk below, which advances through the 250 expected identifiers once per
    // stored app and relies on apps() iterating in ascending order.
    ASSERT_EQ(many.shortcuts.apps().size(), CustomShortcuts::maxApps);
    auto expected = identifiers.begin();
    for (const auto& [identifier, list] : many.shortcuts.apps())
        EXPECT_EQ(identifier, *expected++);
    EXPECT_TRUE(many.shortcuts.isEdited("org.example.App100")); // "App1" < "App100" < "App11"
    // As text "App99" sorts after all the others, so it is cut. Ordering by number would have kept
    // it among 0 to 199.
    EXPECT_FALSE(many.shortcuts.isEdited("org.example.App99"));
}

TEST(CustomShortcutsCleaning, ButtonsKeptAndDropped) {
    const std::string id64(64, 'i');
    const struct {
        const char* why;
        std::vector<Shortcut> input;
        std::vector<std::string> kept;
    } cases[] = {
        {"a repeated combo", {keyButton("a", "c"), keyButton("b", "c")}, {"a"}},
        {"a repeated id", {keyButton("a", "c"), keyButton("a", "v")}, {"a"}},
        // "b" is dropped for its combo, and its id still blocks the later "b".
        {"an id seen on a dropped button", {keyButton("a", "c"), keyButton("b", "c"), keyButton("b", "v")}, {"a"}},
        {"canonically equivalent ids", {keyButton("caf\u00E9", "c"), keyButton("cafe\u0301", "v")}, {"caf\u00E9"}},
        {"canonically equivalent combos", {keyButton("a", "\u00E9"), keyButton("b", "e\u0301")}, {"a"}},
        {"a window action", {{"w", "Close", ShortcutGlyph::symbol("xmark"), ShortcutAction::window(WindowCommand::close)}, keyButton("a", "c")}, {"a"}},
        {"caps lock", {keyButton("caps", "c", Modifiers{Modifiers::command, Modifiers::capsLock}), keyButton("a", "c")}, {"a"}},
        {"two letters", {{"ab", "AB", ShortcutGlyph::symbol("s"), ShortcutAction::key({KeyCombo::Key::character("ab"), kCommand})}}, {}},
        {"a tab character", {{"tab", "Tab", ShortcutGlyph::symbol("s"), ShortcutAction::key({KeyCombo::Key::character("\t"), kCommand})}}, {}},
        {"an empty id", {keyButton("", "c")}, {}},
        {"ids of 64 and 65 bytes", {keyButton(id64, "c"), keyButton(id64 + "i", "v")}, {id64}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(customIds(CustomShortcuts::sanitized(c.input, CustomShortcuts::maxShortcutsPerApp)), c.kept);
    }
    // All 26 buttons are valid and distinct, so the limit passed in is the only reason to drop
    // any, and it keeps them from the front.
    std::vector<Shortcut> many;
    for (char c = 'a'; c <= 'z'; ++c)
        many.push_back(keyButton(std::string(1, c), std::string(1, c).c_str()));
    EXPECT_EQ(CustomShortcuts::sanitized(many, 3).size(), 3u);
    EXPECT_EQ(customIds(CustomShortcuts::sanitized(many, 3)), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(CustomShortcutsCleaning, Labels) {
    // Separators and control characters collapse into one space, while the listed bidirectional
    // controls vanish without leaving one. The limit is 24 user-perceived characters: 30 pairs of
    // "e" and an accent are 60 scalars, of which 48 stay. Trimming runs again after the cut: 23
    // letters, a space and "yzw" are cut to 24 characters, and then the trailing space goes.
    const struct {
        const char* why;
        std::string label;
        std::string cleaned;
    } cases[] = {
        {"30 letters", std::string(30, 'x'), std::string(24, 'x')},
        {"24 letters", std::string(24, 'x'), std::string(24, 'x')},
        {"runs of separators", "\t Copy \n\n all\u2028 ", "Copy all"},
        {"a paragraph separator and a control", "a\u2029b\u0007c", "a b c"},
        {"a no-break space", "a\u00A0b", "a b"},
        {"right-to-left override", "Re\u202Edo", "Redo"},
        {"every listed bidirectional control", "\u200Ea\u200F\u202Ab\u202B\u202C\u202Dc\u2066\u2067\u2068\u2069", "abc"},
        {"the Arabic letter mark is no formatting control", "a\u061Cb", "a\u061Cb"},
        {"a format character stays", "a\u200Db", "a\u200Db"},
        {"cut, then trimmed again", std::string(23, 'x') + " yzw", std::string(23, 'x')},
        {"characters, not scalars", [] { std::string s; for (int i = 0; i < 30; ++i) s += "e\u0301"; return s; }(),
         [] { std::string s; for (int i = 0; i < 24; ++i) s += "e\u0301"; return s; }()},
        {"separators only", "\t \t", ""},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(CustomShortcuts::sanitizedLabel(c.label), c.cleaned);
    }
    // An empty label becomes the combo's symbols.
    const auto kept = CustomShortcuts::sanitized({keyButton("a", "z", {Modifiers::shift, Modifiers::command}, "\t \t ")}, 30);
    ASSERT_EQ(kept.size(), 1u);
    // The symbols put shift before command and show the key in upper case, although the combo
    // stores "z".
    EXPECT_EQ(kept[0].label, "\u21E7\u2318Z");
}

TEST(CustomShortcutsCleaning, Glyphs) {
    const std::string name64(64, 'n');
    // Text glyphs are cleaned like labels but cut to 8 characters, and may end up empty. Symbol
    // names are limited to 64 bytes and replaced whole when empty or too long, because a shortened
    // name would no longer name the same symbol.
    const struct {
        const char* why;
        ShortcutGlyph glyph;
        ShortcutGlyph cleaned;
    } cases[] = {
        {"ten letters of text", ShortcutGlyph::text("abcdefghij"), ShortcutGlyph::text("abcdefgh")},
        {"text cleaned as a label", ShortcutGlyph::text("\t\u202E a  b"), ShortcutGlyph::text("a b")},
        {"text may end up empty", ShortcutGlyph::text(" \n"), ShortcutGlyph::text("")},
        {"an empty symbol name", ShortcutGlyph::symbol(""), ShortcutGlyph::symbol("keyboard")},
        {"a symbol name of 65 bytes", ShortcutGlyph::symbol(name64 + "n"), ShortcutGlyph::symbol("keyboard")},
        {"a symbol name of 64 bytes", ShortcutGlyph::symbol(name64), ShortcutGlyph::symbol(name64)},
        {"a symbol name is not cleaned", ShortcutGlyph::symbol(" doc "), ShortcutGlyph::symbol(" doc ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto kept = CustomShortcuts::sanitized({keyButton("a", "c", kCommand, "Label", c.glyph)}, 30);
        // A bad glyph is mended and never costs the button itself.
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].glyph, c.cleaned);
    }
}

TEST(CustomShortcutsEditing, SetKeysResetAndStrip) {
    const ShortcutLibrary& builtIn = ShortcutLibrary::builtIn();
    CustomShortcuts shortcuts;
    EXPECT_FALSE(shortcuts.isEdited("com.apple.Safari"));
    // Without an entry, the app's keys fall back to the catalogue's, and with no global buttons
    // the strip equals the catalogue's list.
    EXPECT_EQ(shortcuts.keys("com.apple.Safari", builtIn), builtInKeys("com.apple.Safari"));
    EXPECT_EQ(shortcuts.strip("com.apple.Safari", builtIn), builtIn.shortcuts("com.apple.Safari"));

    // This list differs from the catalogue's, so it is stored as an entry.
    ASSERT_TRUE(shortcuts.setKeys({keyButton("x", "x")}, "com.apple.Safari", builtIn));
    EXPECT_TRUE(shortcuts.isEdited("com.apple.Safari"));
    // The catalogue's own key buttons again: the entry goes.
    EXPECT_TRUE(shortcuts.setKeys(builtInKeys("com.apple.Safari"), "com.apple.Safari", builtIn));
    EXPECT_FALSE(shortcuts.isEdited("com.apple.Safari"));

    // An empty list is an entry: the strip shows the global buttons and the window buttons.
    shortcuts.setGlobal({keyButton("g", "g")});
    ASSERT_TRUE(shortcuts.setKeys({}, "com.apple.Safari", builtIn));
    EXPECT_TRUE(shortcuts.isEdited("com.apple.Safari"));
    // The order is global buttons, then the app's keys, then the window buttons. The middle part
    // is empty here.
    EXPECT_EQ(customIds(shortcuts.strip("com.apple.Safari", builtIn)),
              (std::vector<std::string>{"g", "closeWindow", "minimize", "fullScreen", "quit"}));
    // Drops the empty list so that the catalogue's keys return for the next check. The global
    // buttons are unaffected.
    shortcuts.reset("com.apple.Safari");
    EXPECT_FALSE(shortcuts.isEdited("com.apple.Safari"));

    // A global button hides an app button with the same action.
    shortcuts.setGlobal({keyButton("myCopy", "c")});
    const std::vector<Shortcut> strip = shortcuts.strip("com.apple.Safari", builtIn);
    // One global button, Safari's 22 key buttons less the hidden copy, and 4 window buttons make
    // 26.
    EXPECT_EQ(strip.size(), 1 + 22 - 1 + 4u);
    EXPECT_EQ(strip.front().id, "myCopy");
    // Index 6 follows escape, tab and the four arrows. The hidden button has another id than
    // "myCopy", so it is the action that is matched.
    EXPECT_EQ(std::count(strip.begin(), strip.end(), builtIn.defaultSet.shortcuts[6]), 0); // the default copy

    // Identifiers of 1 to 255 bytes are accepted; an empty or longer one is refused even when the
    // list to store is empty.
    EXPECT_FALSE(shortcuts.setKeys({}, "", builtIn));
    EXPECT_FALSE(shortcuts.setKeys({}, std::string(256, 'a'), builtIn));
    EXPECT_TRUE(shortcuts.setKeys({}, std::string(255, 'a'), builtIn));
    EXPECT_TRUE(CustomShortcuts::isEditable(std::string(255, 'a')));
    EXPECT_FALSE(CustomShortcuts::isEditable(""));
}

TEST(CustomShortcutsEditing, AppLimit) {
    const ShortcutLibrary& builtIn = ShortcutLibrary::builtIn();
    CustomShortcuts shortcuts;
    // Empty lists are enough to fill the store, because each differs from the catalogue's keys and
    // so takes up an entry.
    for (std::size_t i = 0; i < CustomShortcuts::maxApps; ++i)
        ASSERT_TRUE(shortcuts.setKeys({}, "org.example.App" + std::to_string(i), builtIn));
    // Copied so that the refused call can be shown to leave the store untouched.
    const CustomShortcuts full = shortcuts;
    EXPECT_FALSE(shortcuts.setKeys({keyButton("a", "a")}, "org.example.Another", builtIn));
    EXPECT_EQ(shortcuts, full);
    // An app that has an entry may still change it, and removing an entry makes room.
    EXPECT_TRUE(shortcuts.setKeys({keyButton("a", "a")}, "org.example.App7", builtIn));
    // Removes a different app from the one just edited, leaving one free place for the identifier
    // refused before.
    shortcuts.reset("org.example.App8");
    EXPECT_TRUE(shortcuts.setKeys({keyButton("a", "a")}, "org.example.Another", builtIn));
}

TEST(CustomShortcutsDocument, WritesAllMembersAndReadsBackIntact) {
    // Both sides are parsed, so spacing does not matter. Empty lists are written out, not omitted.
    EXPECT_EQ(parseJson(CustomShortcuts().documentText()), parseJson(R"({"version":1,"global":[],"apps":{}})"));

    CustomShortcuts shortcuts;
    // The label is cleaned when it is set, so the document already holds "Go". Were the spaces
    // written out, loading would have to clean them and report a repair instead of an intact
    // document.
    shortcuts.setGlobal({keyButton("g", "g", kCommand, "  Go  ", ShortcutGlyph::text("\u2318G"))});
    ASSERT_TRUE(shortcuts.setKeys({keyButton("a", "a"), keyButton("b", "b")}, "org.example.A", ShortcutLibrary::builtIn()));
    // The empty list has to survive the round trip: it means no app keys, while a missing entry
    // would bring the catalogue's back.
    ASSERT_TRUE(shortcuts.setKeys({}, "org.example.B", ShortcutLibrary::builtIn()));
    const std::string text = shortcuts.documentText();
    EXPECT_EQ(text, dumpJson(parseJson(text))); // compact
    const CustomShortcuts::Loaded loaded = CustomShortcuts::load(text);
    EXPECT_EQ(loaded.outcome, Outcome::intact());
    EXPECT_EQ(loaded.shortcuts, shortcuts);
    EXPECT_EQ(loaded.shortcuts.global().front().label, "Go");
    EXPECT_EQ(decodeJsonText<CustomShortcuts>(text), shortcuts);
}

TEST(CustomShortcutsEditing, ButtonsTheUserMakes) {
    const struct {
        const char* why;
        std::string name;
        KeyCombo combo;
        Shortcut expected;
    } cases[] = {
        {"a space with command and no name", "", {KeyCombo::Key::character(" "), kCommand},
         {"custom.s1", "\u2318\u2423", ShortcutGlyph::symbol("keyboard"), ShortcutAction::key(KeyCombo::named(NamedKey::space, kCommand))}},
        {"a name", "  Save\tall ", {KeyCombo::Key::character("s"), kCommand},
         {"custom.s1", "Save all", ShortcutGlyph::text("\u2318S"), ShortcutAction::key({KeyCombo::Key::character("s"), kCommand})}},
        // Not lowercased here, and nothing is checked until the button is stored.
        {"an upper-case key", "Big", {KeyCombo::Key::character("S"), Modifiers::capsLock},
         {"custom.s1", "Big", ShortcutGlyph::text("S"), ShortcutAction::key({KeyCombo::Key::character("S"), Modifiers::capsLock})}},
        {"a name of separators only", "\n\u202E", KeyCombo::named(NamedKey::f5, Modifiers::control),
         {"custom.s1", "\u2303F5", ShortcutGlyph::symbol("keyboard"), ShortcutAction::key(KeyCombo::named(NamedKey::f5, Modifiers::control))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const Shortcut made = Shortcut::custom("s1", c.name, c.combo);
        EXPECT_EQ(made, c.expected);
        EXPECT_TRUE(made.isCustom());
    }
    // Only the id's prefix decides, and letter case counts, so "Custom.x" is not taken for a
    // button the user made.
    EXPECT_FALSE(keyButton("copy", "c").isCustom());
    EXPECT_FALSE(keyButton("Custom.x", "c").isCustom());
}

} // namespace
} // namespace skarvo
