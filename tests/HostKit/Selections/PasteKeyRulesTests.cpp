// PasteKeyRulesTests.cpp
//
// Which key pastes into a window, by the class it gives itself: terminals, the xterm family,
// editors whose Control+V is something else, and windows that say nothing; and by its app's
// entry being a terminal emulator's.
#include "HostKit/Selections/PasteKeyRules.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

TEST(PasteKeyRules, TerminalsPasteWithTheirOwnKeys) {
    struct Case {
        const char* instance;
        const char* windowClass;
        std::optional<PasteKey> key;
    };
    const Case cases[] = {
        {"gedit", "Gedit", PasteKey::controlV},
        {"Navigator", "firefox", PasteKey::controlV},
        {"skarvo-input-log", "SkarvoInputLog", PasteKey::controlV},
        {"gnome-terminal-server", "Gnome-terminal", PasteKey::controlShiftV},
        {"konsole", "konsole", PasteKey::controlShiftV},
        {"xfce4-terminal", "Xfce4-terminal", PasteKey::controlShiftV},
        {"kitty", "kitty", PasteKey::controlShiftV},
        {"Alacritty", "Alacritty", PasteKey::controlShiftV},
        {"xterm", "XTerm", PasteKey::shiftInsert},
        {"xterm", "UXTerm", PasteKey::shiftInsert},
        {"urxvt", "URxvt", PasteKey::shiftInsert},
        {"emacs", "Emacs", std::nullopt},
        {"gvim", "Gvim", std::nullopt},
        {"", "", std::nullopt},
        // Only one of the two names may be known.
        {"my-shell", "XTerm", PasteKey::shiftInsert},
        {"kitty", "", PasteKey::controlShiftV},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.instance) + "/" + c.windowClass);
        EXPECT_EQ(PasteKeyRules::forWindowClass(c.instance, c.windowClass), c.key);
    }
}


TEST(PasteKeyRules, AnAppWhoseEntryIsATerminalEmulatorPastesWithControlShiftVUnlessItsClassSaysOtherwise) {
    struct Case {
        const char* instance;
        const char* windowClass;
        bool isTerminal;
        std::optional<PasteKey> key;
    };
    const Case cases[] = {
        // A terminal the class table does not know.
        {"cool-retro-term", "cool-retro-term", true, PasteKey::controlShiftV},
        {"", "", true, PasteKey::controlShiftV},
        {"", "", false, std::nullopt},
        {"cool-retro-term", "cool-retro-term", false, PasteKey::controlV},
        // The class table wins where it knows the window.
        {"xterm", "XTerm", true, PasteKey::shiftInsert},
        {"konsole", "konsole", true, PasteKey::controlShiftV},
        {"emacs", "Emacs", true, std::nullopt},
        {"gedit", "Gedit", false, PasteKey::controlV},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.instance) + "/" + c.windowClass + (c.isTerminal ? " terminal" : ""));
        EXPECT_EQ(PasteKeyRules::forWindow(c.instance, c.windowClass, c.isTerminal), c.key);
    }
}

} // namespace
} // namespace skarvo
