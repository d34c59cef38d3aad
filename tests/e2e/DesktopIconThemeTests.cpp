// DesktopIconThemeTests.cpp
//
// App icons from the icon theme the desktop names, on the test desktop with the real host and the
// command-line phone's client: a settings manager of the test's own owns _XSETTINGS_S<screen>
// and names a theme in Net/IconThemeName, while the GTK settings file names another. Icons are
// served from the named theme, from the theme it inherits and from the default theme, and never
// from the theme of the settings file. The themes are temporary folders in the test's own
// XDG_DATA_DIRS.
#include "HostFixture.hpp"

#include "HostKit/Assembly/DesktopServices.hpp"
#include "HostKit/Fakes/Services/FakeDesktopServices.hpp"
#include "Support/PlatformTestSupport.hpp"
#include "HostKit/Xdg/TestAppFiles.hpp"
#include "HostKit/X11/TestWindows.hpp"
#include "StreamCore/Overview/OverviewImage.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/XSettingsBlob.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <filesystem>
#include <set>

namespace skarvo::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A settings manager as a desktop runs one: the owner of the screen's settings selection, with
// the settings in a property of its window. The selection goes with the connection.
class TestSettingsManager {
public:
    static std::unique_ptr<TestSettingsManager> start(const std::vector<std::uint8_t>& settings) {
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return nullptr;
        auto manager = std::unique_ptr<TestSettingsManager>(new TestSettingsManager(display));
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        const Atom property = XInternAtom(display, "_XSETTINGS_SETTINGS", False);
        XChangeProperty(display, window, property, property, 8, PropModeReplace, settings.data(),
                        static_cast<int>(settings.size()));
        const Atom selection =
            XInternAtom(display, ("_XSETTINGS_S" + std::to_string(DefaultScreen(display))).c_str(), False);
        XSetSelectionOwner(display, selection, window, CurrentTime);
        XSync(display, False);
        if (XGetSelectionOwner(display, selection) != window)
            return nullptr;
        return manager;
    }
    ~TestSettingsManager() { XCloseDisplay(display_); }

private:
    explicit TestSettingsManager(Display* display) : display_(display) {}
    Display* display_;
};

class DesktopIconThemeEndToEnd : public HostFixture {
protected:
    void SetUp() override {
        driver = test::DesktopDriver::open();
        SKARVO_REQUIRE_SERVICE(driver.has_value(), "an X display (DISPLAY) with an EWMH window manager");
        root = fs::path(::testing::TempDir()) / ("skarvo-icon-theme-" + std::to_string(::getpid()));
        fs::remove_all(root);
        const fs::path apps = root / "home" / "applications";
        const fs::path icons = root / "system" / "icons";
        // Each icon is in one theme only.
        for (const char* icon : {"desktop", "inherited", "default", "settings-file"})
            test::writeFile(apps / (std::string("theme.") + icon + ".desktop"),
                            test::desktopEntry(icon, "/bin/true", "Icon=skarvo-" + std::string(icon) + "-icon\n"));
        test::writeFile(icons / "SkarvoDesktop" / "index.theme",
                        "[Icon Theme]\nName=Desktop\nInherits=SkarvoParent\nDirectories=apps/48\n\n[apps/48]\nSize=48\n");
        test::writePNG(icons / "SkarvoDesktop" / "apps" / "48" / "skarvo-desktop-icon.png", 48);
        test::writeFile(icons / "SkarvoParent" / "index.theme",
                        "[Icon Theme]\nName=Parent\nInherits=hicolor\nDirectories=apps/64\n\n[apps/64]\nSize=64\n");
        test::writePNG(icons / "SkarvoParent" / "apps" / "64" / "skarvo-inherited-icon.png", 64);
        test::writePNG(icons / "Adwaita" / "64x64" / "apps" / "skarvo-default-icon.png", 64);
        test::writeFile(icons / "SkarvoFileTheme" / "index.theme",
                        "[Icon Theme]\nName=File\nDirectories=apps/48\n\n[apps/48]\nSize=48\n");
        test::writePNG(icons / "SkarvoFileTheme" / "apps" / "48" / "skarvo-settings-file-icon.png", 48);
        test::writeFile(root / "config" / "gtk-3.0" / "settings.ini", "[Settings]\ngtk-icon-theme-name=SkarvoFileTheme\n");
        manager = TestSettingsManager::start(test::XSettingsBlob()
                                                 .integer("Net/DoubleClickTime", 400)
                                                 .string("Net/ThemeName", "Skarvo")
                                                 .string("Net/IconThemeName", "SkarvoDesktop")
                                                 .bytes());
        ASSERT_TRUE(manager) << "the test's settings manager did not get the selection";
        variables.set("XDG_DATA_HOME", (root / "home").string());
        variables.set("XDG_DATA_DIRS", (root / "system").string());
        variables.set("XDG_CONFIG_HOME", (root / "config").string());
        services = x11SessionServices();
        services.injectors = std::make_shared<FakeInputInjectorFactory>();
        HostFixture::SetUp();
        pair(phone);
    }

    void TearDown() override {
        HostFixture::TearDown();
        manager.reset();
        fs::remove_all(root);
    }

    std::optional<test::DesktopDriver> driver;
    fs::path root;
    test::ScopedEnvironment variables;
    std::unique_ptr<TestSettingsManager> manager;
    TestPhone phone = makePhone("Icon Theme Phone");
};

TEST_F(DesktopIconThemeEndToEnd, IconsComeFromTheThemeTheDesktopNamesItsParentAndTheDefaultTheme) {
    auto client = connect(phone);
    const std::vector<std::string> ids{"theme.desktop", "theme.inherited", "theme.default", "theme.settings-file"};
    client->send(ControlMessage{ControlMessage::AppIconRequest{ids}});
    // The icons of one request come together once all are made; none comes after them.
    std::set<std::string> served;
    const auto deadline = PhoneClient::Clock::now() + 60s;
    for (;;) {
        const auto until = served.size() < 3 ? deadline : PhoneClient::Clock::now() + 2s;
        const std::optional<PhoneClient::Arrival> arrival = client->receiveAny(until);
        if (!arrival)
            break;
        const Frame* frame = std::get_if<Frame>(&*arrival);
        if (!frame || frame->kind != FrameKind::Image)
            continue;
        const OverviewImage image = OverviewImage::fromPayload(frame->payload);
        if (const auto* app = std::get_if<OverviewImage::Subject::App>(&image.subject.value))
            served.insert(app->bundleID);
    }
    EXPECT_EQ(served, (std::set<std::string>{"theme.desktop", "theme.inherited", "theme.default"}));
}

} // namespace
} // namespace skarvo::e2e
