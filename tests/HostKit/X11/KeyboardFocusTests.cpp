// KeyboardFocusTests.cpp
//
// The keyboard focus on the test desktop (Xvfb with openbox): an answer naming this process's
// window stands while nothing happens, and stops standing once the desktop changes in any way
// that could move the keyboard or the window. openbox acts a moment after it is asked, so every
// check waits for the state it expects.
#include "HostKit/X11/KeyboardFocus.hpp"

#include "Support/PlatformTestSupport.hpp"
#include "HostKit/X11/TestWindows.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <vector>

namespace skarvo {
namespace {

using test::eventually;

class X11KeyboardFocusTest : public ::testing::Test {
protected:
    void SetUp() override {
        driver = test::DesktopDriver::open();
        SKARVO_REQUIRE_SERVICE(driver.has_value(), "an X display (DISPLAY) with an EWMH window manager");
        focus = X11KeyboardFocus::open("");
        ASSERT_TRUE(focus);
    }
    void TearDown() override {
        if (!driver)
            return;
        for (unsigned long window : windows)
            driver->close(window);
    }

    unsigned long open(const char* title) {
        windows.push_back(driver->openOwnWindow(title, 400, 300));
        return windows.back();
    }
    // Brings `window` forward until the focus names this process in an answer that stands.
    bool settle(unsigned long window) {
        driver->activate(window);
        return eventually([&] { return focus->keyboardOwner() == ::getpid() && focus->lastAnswerStands(); });
    }

    std::optional<test::DesktopDriver> driver;
    std::shared_ptr<X11KeyboardFocus> focus;
    std::vector<unsigned long> windows;
};

TEST_F(X11KeyboardFocusTest, AnAnswerStandsUntilTheDesktopChanges) {
    const unsigned long window = open("Focus watch");
    Display* display = driver->display();
    const Window root = DefaultRootWindow(display);
    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<void()> undo;
    };
    const Case cases[] = {
        {"another client grabs the keyboard",
         [&] {
             XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
             XSync(display, False);
         },
         [&] {
             XUngrabKeyboard(display, CurrentTime);
             XSync(display, False);
         }},
        {"another window is mapped", [&] { open("Focus watch other"); }, [] {}},
        {"the window is moved",
         [&] {
             XMoveWindow(display, window, 120, 90);
             XSync(display, False);
         },
         [] {}},
        {"another window is activated", [&] { driver->activate(windows.at(1)); }, [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(settle(window));
        c.change();
        EXPECT_TRUE(eventually([&] { return !focus->lastAnswerStands(); }));
        c.undo();
    }
    EXPECT_TRUE(focus->watches());
}

} // namespace
} // namespace skarvo
