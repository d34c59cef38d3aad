// PasteKeyRulesTests.cpp
//
// Which key pastes into a window, by the class it gives itself: terminals, the xterm family,
// editors whose Control+V is something else, and windows that say nothing.
#include "HostKit/Linux/PasteKeyRules.hpp"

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

} // namespace
} // namespace skarvo
