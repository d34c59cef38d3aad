// WindowShowingTests.cpp
//
// What goes back when a stream that showed its window ends: the table of what the start changed
// against what the desktop is now.
#include "StreamCore/Windows/WindowShowing.hpp"

#include <gtest/gtest.h>

#include <string>

namespace skarvo {
namespace window_showing_test {
namespace {

// The undo is worked out from two inputs alone: what the start changed and how things stand at the
// end.
struct Case {
    std::string name;
    WindowShowing changed;
    WindowShowingNow now;
    WindowShowingUndo undo;
};

constexpr std::uint32_t kWindow = 0x1200007;
// After the window come the desktop shown before the start, the one the stream switched to, and
// whether the window was restored from minimised. Desktop 0 is a real desktop; only an empty value
// means that no switch took place.
const WindowShowing kSwitched{kWindow, 0u, 2u, false};
const WindowShowing kRestored{kWindow, std::nullopt, std::nullopt, true};
const WindowShowing kBoth{kWindow, 0u, 2u, true};

TEST(WindowShowing, PutsBackOnlyWhatTheStreamChangedAndNobodyChangedSince) {
    // The two halves are decided separately. The desktop goes back only if the current one is
    // still the stream's, here 2, whether or not the window still exists. The window is minimised
    // only if the stream restored it, it still exists and it is not minimised already. An
    // unreadable current desktop counts as changed, so it is left.
    const Case cases[] = {
        {"nothing changed: nothing to do", WindowShowing{kWindow}, {1u, true, false}, {}},
        {"the desktop shown is still the stream's: back", kSwitched, {2u, true, false}, {false, 0u}},
        {"the user went to another desktop: left", kSwitched, {3u, true, false}, {}},
        {"the user went back themselves: nothing to do", kSwitched, {0u, true, false}, {}},
        {"the current desktop cannot be read: left", kSwitched, {std::nullopt, true, false}, {}},
        {"the window went, its desktop is still shown: back", kSwitched, {2u, false, false}, {false, 0u}},
        {"the window is still restored: minimised again", kRestored, {0u, true, false}, {true, std::nullopt}},
        {"minimised again meanwhile: left", kRestored, {0u, true, true}, {}},
        {"the window went: nothing to minimise", kRestored, {0u, false, false}, {}},
        {"both as the stream left them: both back", kBoth, {2u, true, false}, {true, 0u}},
        {"the user moved on, the window as left: only the window", kBoth, {1u, true, false}, {true, std::nullopt}},
        {"the user minimised it, the desktop as left: only the desktop", kBoth, {2u, true, true}, {false, 0u}},
        {"a switch to the same desktop is none", WindowShowing{kWindow, 2u, 2u, false}, {2u, true, false}, {}},
    };
    for (const Case& one : cases) {
        const WindowShowingUndo undo = undoShowing(one.changed, one.now);
        // Comparing the halves one by one shows which of the two went wrong in a failed row.
        EXPECT_EQ(undo.minimizeWindow, one.undo.minimizeWindow) << one.name;
        EXPECT_EQ(undo.showDesktop, one.undo.showDesktop) << one.name;
    }
}

TEST(WindowShowing, KnowsWhetherAStartChangedAnything) {
    EXPECT_FALSE(WindowShowing{kWindow}.changedAnything());
    EXPECT_TRUE(kSwitched.changedAnything());
    EXPECT_TRUE(kRestored.changedAnything());
}

} // namespace
} // namespace window_showing_test
} // namespace skarvo
