// BuiltInShortcutsTests.cpp
//
// The catalogue the phone ships: the buttons each kind of app gets, the combos it asks the host
// about, its JSON form, and the terminal identifiers this host's apps are known by.
#include "StreamCore/Shortcuts/ShortcutLibrary.hpp"
#include "StreamCore/Text/UnicodeText.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

namespace skarvo {
namespace {

std::vector<std::string> ids(const std::vector<Shortcut>& shortcuts) {
    std::vector<std::string> out;
    for (const Shortcut& shortcut : shortcuts)
        out.push_back(shortcut.id);
    return out;
}

const ShortcutLibrary& library() { return ShortcutLibrary::builtIn(); }

TEST(BuiltInShortcuts, ButtonsPerApp) {
    const struct {
        const char* bundleID;
        std::size_t count;
        std::vector<std::string> first; // the set's own buttons, then the first default ones
    } cases[] = {
        {"com.apple.Terminal", 25, {"interrupt", "endOfInput", "clear", "up", "history", "escape", "tab", "left", "down"}},
        {"com.apple.Safari", 26, {"address", "back", "forward", "reload", "newTab", "closeTab", "reopenTab", "escape"}},
        {"com.microsoft.VSCode", 27, {"quickOpen", "commands", "comment", "searchFiles", "terminal", "sidebar", "escape"}},
        {"com.apple.dt.Xcode", 26, {"build", "run", "stop", "openQuickly", "comment", "escape"}},
        {"org.example.Other", 21, {"escape", "tab", "left"}},
        {"", 21, {"escape"}},
        // Matched exactly: letter case counts.
        {"com.apple.terminal", 21, {"escape"}},
        {"com.apple.safari", 21, {"escape"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundleID);
        const std::vector<std::string> got = ids(library().shortcuts(c.bundleID));
        ASSERT_EQ(got.size(), c.count);
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + static_cast<long>(c.first.size())), c.first);
    }
    // The terminal's "Previous Command" does what the default "up" does, so "up" appears once,
    // as the terminal's; the browser's own new and close tab hide the default ones.
    const std::vector<std::string> terminal = ids(library().shortcuts("com.apple.Terminal"));
    EXPECT_EQ(std::count(terminal.begin(), terminal.end(), "up"), 1);
    EXPECT_EQ(library().shortcuts("com.apple.Terminal")[3].label, "Previous Command");
    const std::vector<std::string> safari = ids(library().shortcuts("com.apple.Safari"));
    EXPECT_EQ(std::count(safari.begin(), safari.end(), "newTab"), 1);
    EXPECT_EQ(std::count(safari.begin(), safari.end(), "closeTab"), 1);
    EXPECT_EQ(library().shortcuts("org.example.Other"), ShortcutLibrary::defaultShortcuts());
}

TEST(BuiltInShortcuts, SetsAndTheirIdentifiers) {
    EXPECT_EQ(library().defaultSet.id, "default");
    EXPECT_EQ(library().defaultSet.name, "General");
    EXPECT_TRUE(library().defaultSet.bundleIDs.empty());
    EXPECT_EQ(library().defaultSet.shortcuts.size(), 21u);
    ASSERT_EQ(library().appSets.size(), 4u);
    EXPECT_EQ(library().appSets[0], ShortcutSet::terminal());
    EXPECT_EQ(library().appSets[1], ShortcutSet::browser());
    EXPECT_EQ(library().appSets[2], ShortcutSet::codeEditor());
    EXPECT_EQ(library().appSets[3], ShortcutSet::xcode());
    for (const ShortcutSet& set : library().appSets)
        EXPECT_TRUE(set.includesDefault) << set.id;

    // Apps on this host are known by their desktop-file IDs: the terminal set names GNOME
    // Terminal's and Konsole's, so their windows get the terminal buttons.
    EXPECT_EQ(ShortcutSet::terminal().bundleIDs,
              (std::vector<std::string>{"com.apple.Terminal", "com.googlecode.iterm2", "org.gnome.Terminal",
                                        "dev.warp.Warp-Stable", "org.kde.konsole", "org.alacritty"}));
    for (const char* terminal : {"org.gnome.Terminal", "org.kde.konsole"}) {
        ASSERT_TRUE(library().appSet(terminal).has_value()) << terminal;
        EXPECT_EQ(library().appSet(terminal)->id, "terminal");
        EXPECT_EQ(library().shortcuts(terminal).size(), 25u);
    }

    // No identifier is in two sets, so the search order never decides; Xcode finds its own set
    // although the code editors come first.
    std::set<std::string> seen;
    std::size_t buttons = library().defaultSet.shortcuts.size();
    for (const ShortcutSet& set : library().appSets) {
        buttons += set.shortcuts.size();
        for (const std::string& bundleID : set.bundleIDs)
            EXPECT_TRUE(seen.insert(bundleID).second) << bundleID;
    }
    EXPECT_EQ(buttons, 44u);
    ASSERT_TRUE(library().appSet("com.apple.dt.Xcode").has_value());
    EXPECT_EQ(library().appSet("com.apple.dt.Xcode")->id, "xcode");
}

TEST(BuiltInShortcuts, KeyCombosInFirstAppearanceOrder) {
    const Modifiers command = Modifiers::command;
    const Modifiers control = Modifiers::control;
    const Modifiers shiftCommand{Modifiers::shift, Modifiers::command};
    const auto c = [](const char* character, Modifiers modifiers) { return KeyCombo::character(character, modifiers); };
    const auto n = [](NamedKey key) { return KeyCombo::named(key, {}); };
    const std::vector<KeyCombo> expected{
        // The default set's 17 key buttons.
        n(NamedKey::escape), n(NamedKey::tab), n(NamedKey::left), n(NamedKey::up), n(NamedKey::down),
        n(NamedKey::right), c("c", command), c("v", command), c("x", command), c("z", command),
        c("z", shiftCommand), c("a", command), c("s", command), c("f", command), c("t", command),
        c("w", command), c("`", command),
        // Terminal.
        c("c", control), c("d", control), c("k", command), c("r", control),
        // Browser.
        c("l", command), c("[", command), c("]", command), c("r", command), c("t", shiftCommand),
        // Code editor.
        c("p", command), c("p", shiftCommand), c("/", command), c("f", shiftCommand), c("`", control),
        c("b", command),
        // Xcode.
        c(".", command), c("o", shiftCommand),
    };
    EXPECT_EQ(library().keyCombos(), expected);
    for (const KeyCombo& combo : library().keyCombos()) {
        EXPECT_TRUE(combo.isWellFormed()) << combo.symbols();
        if (const auto* character = std::get_if<KeyCombo::Key::Character>(&combo.key.value)) {
            EXPECT_EQ(character->character, UnicodeText::lowercased(character->character));
        }
    }
}

TEST(BuiltInShortcuts, JsonFormRoundTrips) {
    const Json value = encodeJsonValue(library());
    std::size_t actions = 0;
    const std::function<void(const Json&)> count = [&](const Json& node) {
        if (node.is_object()) {
            actions += node.contains("action") ? 1 : 0;
            for (const auto& [name, member] : node.items())
                count(member);
        } else if (node.is_array()) {
            for (const Json& element : node)
                count(element);
        }
    };
    count(value);
    EXPECT_EQ(actions, 44u);
    EXPECT_EQ(decodeJsonText<ShortcutLibrary>(dumpJson(value)), library());
}

} // namespace
} // namespace skarvo
