// X11HostPermissionsTests.cpp
//
// Against the test display (Xvfb, which offers Composite, DAMAGE and XTEST), and against X
// servers of the test's own started with one of those extensions switched off.
#include "HostKit/Linux/X11HostPermissions.hpp"

#include "HostKit/Linux/PlatformTestSupport.hpp"
#include "HostKit/Server/HostPermissions.hpp"

#include <X11/Xlib.h>

namespace skarvo {
namespace {

// Whether `name` (DISPLAY when empty) accepts a connection within `patience`.
bool displayIsOpen(const std::string& name = {}, std::chrono::milliseconds patience = std::chrono::milliseconds(0)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str())) {
            XCloseDisplay(display);
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        ::usleep(50000);
    }
}

TEST(X11HostPermissions, TheTestDisplayAllowsCaptureAndInput) {
    SKARVO_REQUIRE_SERVICE(displayIsOpen(), "the X display (DISPLAY)");
    X11HostPermissions system;
    EXPECT_EQ(HostPermissions::check(system, HostPermissions::Missing::Leave), (HostPermissions{true, true}));
    EXPECT_EQ(HostPermissions::check(system, HostPermissions::Missing::Request), (HostPermissions{true, true}));
    EXPECT_TRUE(HostPermissions::requestScreenRecording(system));
    EXPECT_TRUE(HostPermissions::requestAccessibility(system));
}

TEST(X11HostPermissions, NoDisplayAllowsNothing) {
    X11HostPermissions system(":65000"); // no server listens there
    EXPECT_EQ(HostPermissions::check(system, HostPermissions::Missing::Request), (HostPermissions{false, false}));
}

TEST(X11HostPermissions, AMissingExtensionWithdrawsItsPermission) {
    struct Case {
        const char* disabled;
        HostPermissions expected;
    };
    const Case cases[] = {
        {"Composite", {false, true}},
        {"DAMAGE", {false, true}},
        {"XTEST", {true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disabled);
        // Xvfb writes its display number to descriptor 3 once it accepts connections. Without
        // -noreset it would reset whenever its last client leaves, refusing the next check.
        std::optional<test::ChildProcess> server =
            test::ChildProcess::start({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-extension", c.disabled}, 3);
        const std::optional<std::string> number = server ? server->readLine(std::chrono::seconds(10)) : std::nullopt;
        SKARVO_REQUIRE_SERVICE(number.has_value(), "Xvfb");

        const std::string name = ":" + *number;
        ASSERT_TRUE(displayIsOpen(name, std::chrono::seconds(5))) << "Xvfb said it serves " << name;

        X11HostPermissions system(name);
        EXPECT_EQ(HostPermissions::check(system, HostPermissions::Missing::Leave), c.expected);
    }
}

} // namespace
} // namespace skarvo
