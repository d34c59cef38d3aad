// AppIdentityTests.cpp
//
// Windows of apps that one interpreter runs, on the test desktop (Xvfb with openbox) with the
// real host and the command-line phone's client: two python3 programs, each with a desktop entry
// of its own in a temporary applications folder, and windows of the same class, as every Tk
// window has, are listed under their own entries' names.
#include "HostFixture.hpp"

#include "HostKit/Assembly/DesktopServices.hpp"
#include "HostKit/Fakes/Services/FakeDesktopServices.hpp"
#include "Support/PlatformTestSupport.hpp"
#include "HostKit/Xdg/TestAppFiles.hpp"
#include "HostKit/X11/TestWindows.hpp"
#include "Support/ScopedEnvironment.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

extern char** environ;

namespace skarvo::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kPython = "/usr/bin/python3";

// A window titled by its first argument, of the class Tk gives all its windows, owned by this
// process; it stays until the process is ended.
constexpr const char* kWindowScript = R"(import os, sys
from Xlib import X, Xatom, display
shown = display.Display()
screen = shown.screen()
window = screen.root.create_window(0, 0, 420, 320, 0, screen.root_depth, X.InputOutput, X.CopyFromParent,
                                   background_pixel=screen.white_pixel, event_mask=X.ExposureMask)
window.set_wm_name(sys.argv[1])
window.set_wm_class("app", "Tk")
window.change_property(shown.intern_atom("_NET_WM_PID"), Xatom.CARDINAL, 32, [os.getpid()])
window.map()
shown.flush()
while True:
    shown.next_event()
)";

class AppIdentityEndToEnd : public HostFixture {
protected:
    void SetUp() override {
        driver = test::DesktopDriver::open();
        SKARVO_REQUIRE_SERVICE(driver.has_value(), "an X display (DISPLAY) with an EWMH window manager");
        SKARVO_REQUIRE_SERVICE(::access(kPython, X_OK) == 0, kPython);
        root = fs::path(::testing::TempDir()) / ("skarvo-identity-" + std::to_string(::getpid()));
        fs::remove_all(root);
        for (const char* name : {"one", "two"}) {
            const fs::path script = root / "scripts" / (std::string(name) + ".py");
            test::writeFile(script, kWindowScript);
            test::writeFile(root / "home" / "applications" / ("python." + std::string(name) + ".desktop"),
                            test::desktopEntry(std::string("Python ") + name, std::string(kPython) + " " + script.string() +
                                                                                " \"Window " + name + "\""));
        }
        variables.set("XDG_DATA_HOME", (root / "home").string());
        variables.set("XDG_DATA_DIRS", (root / "system").string());
        variables.set("XDG_CONFIG_HOME", (root / "config").string());
        variables.unset("GIO_LAUNCHED_DESKTOP_FILE");
        services = x11SessionServices();
        services.injectors = std::make_shared<FakeInputInjectorFactory>();
        HostFixture::SetUp();
        pair(phone);
    }

    void TearDown() override {
        HostFixture::TearDown();
        for (const pid_t pid : started) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        fs::remove_all(root);
    }

    // Runs a script as a desktop launcher without a record of its entry would.
    void run(const std::string& name) {
        const std::string script = (root / "scripts" / (name + ".py")).string();
        const std::string title = "Window " + name;
        const char* arguments[] = {kPython, script.c_str(), title.c_str(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, kPython, nullptr, nullptr, const_cast<char* const*>(arguments), environ), 0);
        started.push_back(pid);
    }

    // The app names of the listed windows, by title.
    std::map<std::string, std::string> listed(PhoneClient& client) {
        client.send(ControlMessage{ControlMessage::ListWindows{}});
        const std::optional<ControlMessage> answer = receiveFirst(
            client, [](const ControlMessage& message) { return message.kind() == ControlMessage::Kind::windowList; });
        std::map<std::string, std::string> names;
        if (answer)
            for (const WindowInfo& window : std::get<ControlMessage::WindowList>(answer->value).windows)
                names[window.title] = window.appName;
        return names;
    }

    std::optional<test::DesktopDriver> driver;
    fs::path root;
    test::ScopedEnvironment variables;
    TestPhone phone = makePhone("Identity");
    std::vector<pid_t> started;
};

TEST_F(AppIdentityEndToEnd, TwoPython3AppsAreListedUnderTheirOwnEntries) {
    run("one");
    run("two");
    auto client = connect(phone);
    std::map<std::string, std::string> names;
    ASSERT_TRUE(test::eventually([&] {
        names = listed(*client);
        return names.contains("Window one") && names.contains("Window two");
    }, 20s)) << "the python3 windows were never listed";
    EXPECT_EQ(names["Window one"], "Python one");
    EXPECT_EQ(names["Window two"], "Python two");
}

} // namespace
} // namespace skarvo::e2e
