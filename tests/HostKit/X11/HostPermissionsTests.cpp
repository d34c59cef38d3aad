// HostPermissionsTests.cpp
//
// Against the test display (Xvfb, which offers Composite, DAMAGE and XTEST), and against X
// servers of the test's own started with one of those extensions switched off; the accessibility
// bus on session buses of the test's own.
#include "HostKit/X11/HostPermissions.hpp"

#include "HostKit/Accessibility/AccessibilityBusStatus.hpp"
#include "Support/PlatformTestSupport.hpp"
#include "HostKit/X11/TestWindows.hpp"
#include "HostKit/Server/HostPermissions.hpp"

#include <X11/Xlib.h>

#include <filesystem>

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

// A session bus of the test's own, and on it (unless `withAccessibility` is off) an accessibility
// bus launcher with assistive technologies as `enabled` says. The launcher gets no display and a
// runtime folder of its own, so it touches neither the test services' accessibility bus nor the
// display's note of it.
struct PrivateSession {
    std::optional<test::ChildProcess> bus;
    std::optional<test::ChildProcess> launcher;
    std::string address;
    std::string runtime;

    PrivateSession(bool withAccessibility, bool enabled) {
        bus = test::ChildProcess::start({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
        if (const std::optional<std::string> line = bus ? bus->readLine(std::chrono::seconds(10)) : std::nullopt)
            address = *line;
        if (!withAccessibility || address.empty())
            return;
        char folder[] = "/tmp/skarvo-a11y-XXXXXX";
        if (::mkdtemp(folder) == nullptr)
            return;
        runtime = folder;
        launcher = test::ChildProcess::start({"env", "-u", "DISPLAY", "XDG_RUNTIME_DIR=" + runtime,
                                              "DBUS_SESSION_BUS_ADDRESS=" + address, "/usr/libexec/at-spi-bus-launcher",
                                              std::string("--a11y=") + (enabled ? "1" : "0")});
    }
    ~PrivateSession() {
        launcher.reset();
        bus.reset();
        if (!runtime.empty())
            std::filesystem::remove_all(runtime);
    }
};

TEST(X11HostPermissions, AccessibilityAsksForAssistiveTechnologiesWhereTheDesktopHasThem) {
    SKARVO_REQUIRE_SERVICE(displayIsOpen(), "the X display (DISPLAY)");
    SKARVO_REQUIRE_SERVICE(std::filesystem::exists("/usr/libexec/at-spi-bus-launcher"), "at-spi2-core");
    struct Case {
        const char* name;
        bool withAccessibility;
        bool enabled;
        bool trustedBefore; // read without prompting
        bool trustedAfterRequest;
    };
    const Case cases[] = {
        // No accessibility bus at all: shortcuts go as key strokes, input is not withheld.
        {"no accessibility bus", false, false, true, true},
        {"assistive technologies on", true, true, true, true},
        // Off: withheld until asked for, which turns them on.
        {"assistive technologies off", true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateSession session(c.withAccessibility, c.enabled);
        ASSERT_FALSE(session.address.empty());
        AccessibilityBusStatus status(session.address);
        if (c.withAccessibility) {
            const auto wanted = c.enabled ? AccessibilityBusStatus::State::on : AccessibilityBusStatus::State::off;
            ASSERT_TRUE(test::eventually([&] { return status.read() == wanted; }, std::chrono::seconds(10)));
        } else {
            EXPECT_EQ(status.read(), AccessibilityBusStatus::State::unreachable);
        }
        X11HostPermissions system("", session.address);
        EXPECT_EQ(system.accessibilityTrusted(PermissionAuthority::Prompt::Never), c.trustedBefore);
        EXPECT_EQ(HostPermissions::requestAccessibility(system), c.trustedAfterRequest);
        EXPECT_EQ(system.accessibilityTrusted(PermissionAuthority::Prompt::Never), c.trustedAfterRequest);
    }
}

} // namespace
} // namespace skarvo
