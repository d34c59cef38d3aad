// XkbKeyboardLayoutTests.cpp
//
// The X server's layout as shortcut planning reads it, on the test display: us and de tables
// (letters, the third level, dead keys, control characters) and the layout's identifier, which
// follows setxkbmap; the keys the toolkits take for characters the active group lacks, and the
// plans made over them. The layout is put back to us afterwards.
#include "HostKit/Input/ShortcutPlanner.hpp"
#include "Support/PlatformTestSupport.hpp"
#include "HostKit/Keyboard/XkbKeyboardLayout.hpp"
#include "StreamCore/Input/ShortcutPlan.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace skarvo {
namespace {

class XkbLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKARVO_REQUIRE_SERVICE(std::getenv("DISPLAY") != nullptr, "an X display");
        ASSERT_EQ(std::system("setxkbmap us"), 0);
    }
    void TearDown() override {
        if (std::getenv("DISPLAY")) {
            EXPECT_EQ(std::system("setxkbmap us"), 0);
        }
    }
    XkbLayoutSource source;
};

TEST_F(XkbLayoutTest, TablesOfUsAndGerman) {
    const std::optional<KeyboardLayoutReading> us = source.current();
    ASSERT_TRUE(us);
    EXPECT_NE(us->id.find("/us/"), std::string::npos) << us->id;
    const struct {
        std::uint16_t key;
        Modifiers modifiers;
        std::optional<std::string> usText, deText;
    } cases[] = {
        {0, {}, "a", "a"},
        {6, {}, "z", "y"},
        {16, {}, "y", "z"},
        {6, Modifiers::shift, "Z", "Y"},
        {6, Modifiers::command, "z", "y"},          // command leaves the base level
        {14, Modifiers::option, "e", "\xE2\x82\xAC"}, // de: AltGr+e is the euro sign
        {50, {}, "`", std::nullopt},                // de: a dead circumflex
        {36, {}, std::nullopt, std::nullopt},       // return types a control character
        {63, {}, std::nullopt, std::nullopt},       // no such key
    };
    for (const auto& c : cases)
        EXPECT_EQ(us->table->character(c.key, c.modifiers), c.usText) << c.key;
    EXPECT_EQ(ShortcutPlan::make(KeyCombo::character("z", Modifiers::command), *us->table, {}).keyStroke,
              (HostKeyStroke{6, Modifiers::command}));

    ASSERT_EQ(std::system("setxkbmap de"), 0);
    const std::optional<KeyboardLayoutReading> de = source.current();
    ASSERT_TRUE(de);
    EXPECT_NE(de->id, us->id);
    EXPECT_EQ(source.currentID(), de->id);
    for (const auto& c : cases)
        EXPECT_EQ(de->table->character(c.key, c.modifiers), c.deText) << c.key;
    EXPECT_EQ(ShortcutPlan::make(KeyCombo::character("z", Modifiers::command), *de->table, {}).keyStroke,
              (HostKeyStroke{16, Modifiers::command}));
    EXPECT_EQ(ShortcutPlan::make(KeyCombo::character("\xE2\x82\xAC", Modifiers::command), *de->table, {}).keyStroke,
              (HostKeyStroke{14, {Modifiers::command, Modifiers::option}}));
}

TEST_F(XkbLayoutTest, ShortcutsOnLayoutsThatLackTheCharacterOrTakeOptionForTheThirdLevel) {
    const Modifiers command = Modifiers::command;
    const Modifiers commandOption{Modifiers::command, Modifiers::option};
    const HostKeyStroke insert{114, command};
    const struct {
        const char* layout;
        KeyCombo combo;
        std::optional<HostKeyStroke> stroke; // none: no key delivers it
    } cases[] = {
        {"us", KeyCombo::character("c", command), HostKeyStroke{8, command}},
        {"us", KeyCombo::character("a", commandOption), HostKeyStroke{0, commandOption}},
        {"de", KeyCombo::character("a", commandOption), HostKeyStroke{0, commandOption}},
        {"de", KeyCombo::character("z", commandOption), HostKeyStroke{16, commandOption}},
        {"no", KeyCombo::character("t", commandOption), HostKeyStroke{17, commandOption}},
        {"no", KeyCombo::character("\xC3\xB8", command), HostKeyStroke{41, command}},
        {"fr", KeyCombo::character("a", commandOption), HostKeyStroke{12, commandOption}},
        // Russian first, US second: the C and Z keys of the US group.
        {"ru,us", KeyCombo::character("c", command), HostKeyStroke{8, command}},
        {"ru,us", KeyCombo::character("z", command), HostKeyStroke{6, command}},
        {"ru,us", KeyCombo::character("a", commandOption), HostKeyStroke{0, commandOption}},
        // No Latin group at all: the clipboard's own keys for copy, cut and paste, nothing else.
        {"ru", KeyCombo::character("c", command), insert},
        {"ru", KeyCombo::character("v", command), HostKeyStroke{114, Modifiers::shift}},
        {"ru", KeyCombo::character("x", command), HostKeyStroke{117, Modifiers::shift}},
        {"ru", KeyCombo::character("z", command), std::nullopt},
        {"ru", KeyCombo::character("c", commandOption), std::nullopt},
        {"el", KeyCombo::character("c", command), insert},
        {"el", KeyCombo::character("s", command), std::nullopt},
        {"us", KeyCombo::character("\xC3\xB8", command), std::nullopt},
    };
    ShortcutPlanner planner(std::make_shared<XkbLayoutSource>());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + std::get<KeyCombo::Key::Character>(c.combo.key.value).character);
        ASSERT_EQ(std::system(("setxkbmap '" + std::string(c.layout) + "'").c_str()), 0);
        EXPECT_EQ(planner.plan(c.combo).plan.keyStroke, c.stroke);
    }
}

} // namespace
} // namespace skarvo
