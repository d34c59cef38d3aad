// AppsTests.cpp
//
// The real host's launchable apps on the test desktop (Xvfb with openbox) and the command-line
// phone's client: a temporary XDG_DATA_HOME and two XDG_DATA_DIRS entries with crafted desktop
// entries and a temporary hicolor icon theme, the app list with its order, its left-out
// entries and running state, launching the tests' X client and programs that fail in each way,
// the apps' icons with the overview's limits (a replaced icon served new, a theme's inherited
// icon, icons that are named pipes holding nothing else up), and a new entry showing up.
#include "HostFixture.hpp"

#include "HostKit/Apps/DesktopAppLauncher.hpp"
#include "HostKit/Assembly/DesktopServices.hpp"
#include "HostKit/Fakes/Services/FakeDesktopServices.hpp"
#include "Support/PlatformTestSupport.hpp"
#include "HostKit/Xdg/TestAppFiles.hpp"
#include "HostKit/X11/TestWindows.hpp"
#include "HostKit/X11/WindowSystem.hpp"
#include "StreamCore/Overview/OverviewImage.hpp"
#include "tools/skarvo-phone/AppCommands.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <set>
#include <cstdlib>
#include <map>

namespace skarvo::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// An app's ID is its entry's file name without ".desktop", so this one stands for
// user()/test.Client.desktop. The tests use it for windows, launches and icons alike, and the ID
// must stay equal to the file name written in writeCatalogue.
constexpr const char* kClientID = "test.Client";
constexpr const char* kRunningID = "running.Already";

// The environment variables the host reads its apps from, restored after the test.
class ScopedVariables {
public:
    // Only the first change of a name records its old value. SetUp unsets
    // GIO_LAUNCHED_DESKTOP_FILE, and one test sets and unsets it again; what is put back is still
    // the value from before SetUp.
    void set(const char* name, const std::string& value) {
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name);
            // getenv returns a pointer into the environment, which the setenv below may
            // invalidate, so the text is copied first. An empty optional means the variable did
            // not exist, which differs from an existing variable with an empty value.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        ::setenv(name, value.c_str(), 1);
    }
    void unset(const char* name) {
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        ::unsetenv(name);
    }
    // Puts back each variable touched, and removes those that did not exist before. As a member of
    // the fixture this runs when the fixture is destroyed, after TearDown, so the host still sees
    // the test's values while it is being stopped.
    ~ScopedVariables() {
        for (const auto& [name, value] : saved_)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

using test::writeFile;
using test::writePNG;

// Lets most entries be written without the extra lines. `extra` is raw text of the entry, so each
// line in it has to end in a newline of its own.
std::string entry(const std::string& name, const std::string& exec, const std::string& extra = "") {
    return test::desktopEntry(name, exec, extra);
}

// Width and height from a PNG's header.
std::pair<std::uint32_t, std::uint32_t> pngSize(const Bytes& data) {
    // A PNG starts with an 8-byte signature, then the IHDR chunk: 4 bytes of length, 4 of type,
    // the width at byte 16 and the height at byte 20. Fewer than 24 bytes cannot hold both. {0, 0}
    // matches no size the tests expect, so bad data fails the comparison instead of being read
    // past its end.
    if (data.size() < 24 || data[1] != 'P' || data[2] != 'N' || data[3] != 'G')
        return {0, 0};
    // PNG numbers are big-endian: the bytes 0, 0, 0, 96 give 96. Each byte is widened to 32
    // unsigned bits before the shift, because a byte of 128 or more shifted by 24 would not fit a
    // signed int.
    const auto word = [&](std::size_t at) {
        return std::uint32_t(data[at]) << 24 | std::uint32_t(data[at + 1]) << 16 | std::uint32_t(data[at + 2]) << 8 |
               std::uint32_t(data[at + 3]);
    };
    return {word(16), word(20)};
}

// The inotify watches the test process holds, over all its inotify descriptors.
std::size_t inotifyWatches() {
    // The kernel writes one "inotify wd:" line per watch into the descriptor's fdinfo. Watches
    // that other code in this process holds are counted too, so callers have to compare two counts
    // and not rely on one alone.
    std::size_t watches = 0;
    for (const fs::directory_entry& info : fs::directory_iterator("/proc/self/fdinfo")) {
        std::ifstream lines(info.path());
        for (std::string line; std::getline(lines, line);)
            watches += line.starts_with("inotify wd:") ? 1 : 0;
    }
    return watches;
}

// The process's resident memory and the processor time it used so far, for the figures printed.
std::string processFigures() {
    std::ifstream status("/proc/self/status");
    std::string rss;
    // Six is the length of "VmRSS:". The blanks after the colon stay in the text and part the
    // figure from "RSS" in the result. Without such a line the figure is just left empty.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            rss = line.substr(6);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Time in user mode and in the kernel are added, whole seconds first, then the microseconds: 1
    // s + 2 s and 300000 + 400000 µs make 3.7.
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return "RSS" + rss + ", CPU " + std::to_string(cpu) + " s";
}

// Named pipes made for the test. Going, each is opened for writing once more and removed, so
// a reader a faulty host left waiting in open() is let go and the test can end.
class Pipes {
public:
    // The destructor has to run before the fixture's TearDown, which stops the host. A Pipes local
    // to a test body does so, also when an ASSERT leaves the test early.
    ~Pipes() {
        for (const fs::path& pipe : made_) {
            // With O_NONBLOCK, opening a pipe for writing fails at once when nobody reads, so this
            // loop cannot hang itself. When a reader is waiting, the open lets its open() return
            // and the close then gives it the end of the file. Several rounds also catch a reader
            // that comes back for another try.
            for (int round = 0; round < 20; ++round)
                if (const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); writer >= 0)
                    ::close(writer);
            // Removed only after the rounds above, which need the path to reach the pipe.
            fs::remove(pipe);
        }
    }
    // A failed ASSERT leaves only this function and not the calling test. The path is recorded
    // after mkfifo succeeded, so the destructor handles only pipes made here.
    void make(const fs::path& path) {
        fs::create_directories(path.parent_path());
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
        made_.push_back(path);
    }

private:
    std::vector<fs::path> made_;
};

// Each test gets a fresh folder tree as its whole desktop: user data, two system data folders,
// configuration and icons. The phone side is a client connected to the host, while `reader` and
// `driver` look at the same X display directly, so that what the host answers can be checked
// against what is really on the screen.
class AppsEndToEnd : public HostFixture {
protected:
    // The catalogue, the variables and `services` have to be ready before HostFixture::SetUp.
    // Pairing comes last, as it needs the running host; after it a test may call connect(phone) as
    // often as it likes.
    void SetUp() override {
        driver = test::DesktopDriver::open();
        SKARVO_REQUIRE_SERVICE(driver.has_value(), "an X display (DISPLAY) with an EWMH window manager");
        // The process ID keeps test programs running side by side apart. Tests in one process
        // share the path, which is why it is emptied before it is filled, in case an earlier run
        // with the same ID was cut short.
        root = fs::path(::testing::TempDir()) / ("skarvo-apps-" + std::to_string(::getpid()));
        fs::remove_all(root);
        writeCatalogue();
        variables.set("XDG_DATA_HOME", (root / "home").string());
        // The order counts: the user's folder comes before system1 and system1 before system2, and
        // the first folder with an ID wins. system2 is named here though the catalogue puts
        // nothing in it; some tests create it later.
        variables.set("XDG_DATA_DIRS", (root / "system1").string() + ":" + (root / "system2").string());
        // The name the OnlyShowIn line of hidden.Elsewhere is held against. It must differ from
        // OtherDesktop, or that entry would be listed.
        variables.set("XDG_CURRENT_DESKTOP", "SkarvoTest");
        // A list of languages by preference. An entry's name is looked for in English, then
        // German, then French, before its plain Name is taken.
        variables.set("LANGUAGE", "en:de:fr");
        variables.set("XDG_CONFIG_HOME", (root / "config").string());
        // If the tests were started from a desktop launcher, this variable would name that
        // launcher's entry. The X clients started by the tests would inherit it, and their windows
        // could be counted to the wrong app.
        variables.unset("GIO_LAUNCHED_DESKTOP_FILE");
        services = x11SessionServices();
        services.injectors = std::make_shared<FakeInputInjectorFactory>();
        HostFixture::SetUp();
        pair(phone);
    }

    // The host is stopped first, so that nothing still launches from or watches the folder when it
    // is removed. Programs that showed no window are not in `launched`; they are short sleeps that
    // end by themselves.
    void TearDown() override {
        HostFixture::TearDown();
        for (const std::int32_t pid : launched)
            ::kill(pid, SIGTERM);
        clients.clear();
        fs::remove_all(root);
    }

    // Stands for the applications folder in XDG_DATA_HOME, whose entries win over those of the
    // same ID in the system folders.
    fs::path user() const { return root / "home" / "applications"; }
    fs::path system1() const { return root / "system1" / "applications"; }

    // Each entry stands for one rule of the catalogue, and the list test spells out the exact
    // outcome. An entry added here that passes the rules must also be added to the names expected
    // there.
    void writeCatalogue() {
        const std::string client = test::TestWindows::clientPath();
        // The window description is quoted in the Exec line because it holds a space. %U stands
        // for addresses to open and vanishes when there are none. StartupWMClass equals the class
        // the test client gives its windows by default, so even a client opened directly by a test
        // counts as this app running.
        writeFile(user() / "test.Client.desktop",
                  entry("Test Client", client + " \"name=launched|title=Launched Window|size=420x320\" %U",
                        "Name[en]=Test Client\nName[de]=Testprogramm\nName[fr]=Programme d'essai\n"
                        "StartupWMClass=SkarvoTestWindows\n"
                        "Icon=skarvo-png-icon\n"));
        // Together with App 10 this checks that numbers in names sort by value. Compared character
        // by character, "App 10" would come first, since '1' is less than '2'.
        writeFile(user() / "app2.desktop", entry("App 2", "/bin/true", "Icon=skarvo-svg-icon\n"));
        writeFile(user() / "app10.desktop", entry("App 10", "/bin/true"));
        writeFile(user() / "hidden.NoDisplay.desktop", entry("No Display", "/bin/true", "NoDisplay=true\n"));
        writeFile(user() / "hidden.Hidden.desktop", entry("Hidden", "/bin/true", "Hidden=true\n"));
        writeFile(user() / "hidden.Elsewhere.desktop", entry("Elsewhere", "/bin/true", "OnlyShowIn=OtherDesktop;\n"));
        // A subfolder becomes part of the ID with a dash: sub/one.desktop is "sub-one". The next
        // entry lies one folder deeper and is not listed.
        writeFile(user() / "sub" / "one.desktop", entry("Sub One", "/bin/true"));
        writeFile(user() / "sub" / "deeper" / "deep.desktop", entry("Too Deep", "/bin/true"));
        // The longest ID that is listed: 199 bytes of folder, the dash and 55 of file name make
        // 255. The next line's name is one byte longer and makes 256. Splitting the length over
        // folder and file keeps both path parts below the usual limit of 255 bytes for a file
        // name.
        writeFile(user() / std::string(199, 's') / (std::string(55, 'x') + ".desktop"), entry("Long Name", "/bin/true"));
        writeFile(user() / std::string(199, 's') / (std::string(56, 'y') + ".desktop"), entry("Too Long", "/bin/true"));
        writeFile(user() / "org.skarvo.Skarvo.desktop", entry("Skarvo", "/bin/true"));
        writeFile(user() / "a;b.desktop", entry("Semicolon", "/bin/true"));
        // The same ID in two folders under different names, so the list shows which one was taken.
        writeFile(user() / "dup.App.desktop", entry("Dup User", "/bin/true"));
        writeFile(system1() / "dup.App.desktop", entry("Dup System", "/bin/true"));
        // Runs for a while without opening a window, which keeps a launch pending. It has no path,
        // so the program is found through PATH, and any test that changes PATH must keep the usual
        // folders in it.
        writeFile(system1() / "never.Window.desktop", entry("Never Window", "sleep 12"));
        writeFile(system1() / "missing.Binary.desktop", entry("Missing Binary", "/nonexistent/skarvo-missing-program"));
        writeFile(system1() / (std::string(kRunningID) + ".desktop"), entry("Running Already", "/bin/true"));
        // The icon theme: a PNG at several sizes (the 128 one is taken and scaled) and an SVG only.
        const fs::path theme = root / "system1" / "icons" / "hicolor";
        // All three sizes have the same icon name, and none is the 96 pixels the phone is sent, so
        // each choice among them needs scaling.
        for (const std::uint32_t side : {48u, 128u, 256u})
            writePNG(theme / (std::to_string(side) + "x" + std::to_string(side)) / "apps" / "skarvo-png-icon.png", side);
        // The user's theme inherits one that inherits hicolor; only the middle one has this icon.
        writeFile(root / "config" / "gtk-3.0" / "settings.ini", "[Settings]\ngtk-icon-theme-name=SkarvoLayered\n");
        // This theme declares a folder but gets no icon file, so a look-up has to go on to its
        // parent. The index.theme files are needed for that, as the Inherits line is what links
        // one theme to the next.
        writeFile(root / "system1" / "icons" / "SkarvoLayered" / "index.theme",
                  "[Icon Theme]\nName=Layered\nInherits=SkarvoMiddle\nDirectories=apps/48\n\n[apps/48]\nSize=48\n");
        writeFile(root / "system1" / "icons" / "SkarvoMiddle" / "index.theme",
                  "[Icon Theme]\nName=Middle\nInherits=hicolor\nDirectories=apps/64\n\n[apps/64]\nSize=64\n");
        // 64 pixels, while the icon sent is expected at 96: the inherited icon also has to be
        // scaled up.
        writePNG(root / "system1" / "icons" / "SkarvoMiddle" / "apps" / "64" / "skarvo-inherited-icon.png", 64);
        // Twice as wide as high, and still expected as a square of 96 by 96 when it is sent.
        writeFile(theme / "scalable" / "apps" / "skarvo-svg-icon.svg",
                  "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='32'>"
                  "<rect width='64' height='32' fill='#3060c0'/></svg>");
    }

    // Gives the file mode 755. A script named by an Exec line is run as a program itself, which
    // its "#!" line alone does not allow without the execute bits.
    static void writeExecutable(const fs::path& path, const std::string& text) {
        writeFile(path, text);
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }

    // Empty when no list came within ten seconds. Messages handed to the callback are dropped, so
    // a test should not ask for a list while it still waits for another answer it needs.
    std::optional<AppList> appList(PhoneClient& client) {
        return AppCommands::requestList(client, PhoneClient::Clock::now() + 10s, [](const ControlMessage&) {});
    }

    // Takes the first launch answer that arrives, whichever app it is for. With an earlier launch
    // still unanswered the result may belong to that one, so callers compare bundleID where it
    // matters. Empty means no answer in time, not a failed launch.
    std::optional<AppLaunch> launch(PhoneClient& client, const std::string& bundleID,
                                    std::chrono::seconds timeout = 20s) {
        client.send(ControlMessage{ControlMessage::LaunchApp{bundleID}});
        const std::optional<ControlMessage> answer = receiveFirst(
            client, [](const ControlMessage& message) { return message.kind() == ControlMessage::Kind::appLaunched; },
            timeout);
        if (!answer)
            return std::nullopt;
        return std::get<ControlMessage::AppLaunched>(answer->value).launch;
    }

    // Remembers the owner of a launched window, so the test ends it.
    void adopt(const AppLaunch& answer) {
        // An answer without a window leaves nothing to record. The owner is read from the X server
        // and not from the phone's answer; if the window is already gone or names no process,
        // nothing is recorded either. Tests call this before their checks, so that a failing
        // ASSERT does not leave the program running.
        if (!answer.window)
            return;
        if (const std::optional<SystemWindow> window = reader.window(answer.window->id); window && window->ownerPID)
            launched.push_back(*window->ownerPID);
    }

    // The app icons that arrive: all `expected` of them (within a minute: icons of one request
    // come together once all are made), then any more within two seconds.
    static std::vector<OverviewImage> icons(PhoneClient& client, std::size_t expected) {
        std::vector<OverviewImage> received;
        const auto deadline = PhoneClient::Clock::now() + 60s;
        for (;;) {
            // Until `expected` icons are in, the wait is bound by the one deadline set at the
            // start. After that each arrival, of whatever kind, starts a new two seconds. With
            // `expected` 0 it simply listens for two quiet seconds, which is how tests show that
            // no icon comes.
            const auto until = received.size() < expected ? deadline : PhoneClient::Clock::now() + 2s;
            const std::optional<PhoneClient::Arrival> arrival = client.receiveAny(until);
            if (!arrival)
                return received;
            // Other arrivals, such as control messages, are passed over and lost to the caller.
            const Frame* frame = std::get_if<Frame>(&*arrival);
            if (frame && frame->kind == FrameKind::Image)
                received.push_back(OverviewImage::fromPayload(frame->payload));
        }
    }

    // Starts a session bus of the test's own, which starts the services in `services` when given.
    // The policy is a session bus's: without the receive rule the bus's own replies are dropped.
    std::optional<test::ChildProcess> startOwnBus(const std::optional<fs::path>& services = std::nullopt) const {
        // The configuration and the socket lie below `root`, so each test has its own bus and
        // TearDown removes its files. The result is empty when the daemon could not be started;
        // the caller then reads the address from its first line of output.
        const fs::path config = root / "dbus" / "session.conf";
        writeFile(config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                          " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                          "<busconfig><type>session</type><auth>EXTERNAL</auth><listen>unix:path=" +
                              (root / "dbus" / "socket").string() + "</listen>" +
                              (services ? "<servicedir>" + services->string() + "</servicedir>" : "") +
                              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        // --print-address=1 writes the address to standard output, which also tells that the bus
        // is listening. --nofork keeps the daemon in the process started here; otherwise the
        // ChildProcess would stand for a parent that has already ended.
        return test::ChildProcess::start(
            {"dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + config.string()});
    }

    std::optional<test::DesktopDriver> driver;
    fs::path root;
    ScopedVariables variables;
    // A view of the windows that does not pass through the host, used to wait until a window
    // exists and to check the host's answers.
    X11WindowSystem reader;
    TestPhone phone = makePhone("Apps Phone");
    // Holds the test clients so that their windows outlast the test body and are let go only after
    // the host has stopped.
    std::vector<test::TestWindows> clients;
    // Process IDs of window owners, found through the windows and not by starting them, which
    // TearDown asks to end.
    std::vector<std::int32_t> launched;
};

TEST_F(AppsEndToEnd, ListsTheCatalogueSortedWithItsNamesAndRunningApps) {
    // A link back into the folder: its entries are not listed a second time under "loop-".
    fs::create_directory_symlink(".", user() / "loop");
    std::optional<test::TestWindows> client = test::TestWindows::open({"name=main|title=Client Window|size=400x300"});
    ASSERT_TRUE(client);
    // The ID is taken before the client is moved into `clients`, as the moved-from object can no
    // longer be asked.
    const std::uint32_t window = (*client)["main"];
    clients.push_back(std::move(*client));
    // Without this wait the list could be asked for before the window is there, and the app would
    // not yet count as running.
    ASSERT_TRUE(test::eventually([&] { return reader.window(window).has_value(); }));
    auto phoneClient = connect(phone);

    const std::optional<AppList> list = appList(*phoneClient);
    ASSERT_TRUE(list);
    std::vector<std::string> names;
    for (const LaunchableApp& app : list->apps)
        names.push_back(app.displayName);
    // Left out: NoDisplay, Hidden, another desktop's, two levels down, the 256-byte ID, the
    // host's own entry, an ID with ';', one whose program is not there (as the desktop's menus
    // leave it out); the user's Dup wins over the system's.
    EXPECT_EQ(names, (std::vector<std::string>{"App 2", "App 10", "Dup User", "Long Name",
                                               "Never Window", "Running Already", "Sub One", "Test Client"}));
    EXPECT_TRUE(list->dockBundleIDs.empty());
    const auto client_ = std::find_if(list->apps.begin(), list->apps.end(),
                                      [](const LaunchableApp& app) { return app.bundleID == kClientID; });
    ASSERT_NE(client_, list->apps.end());
    EXPECT_TRUE(client_->isRunning);
    // The ID comes first, then the names in the other languages in the order of LANGUAGE. The
    // English name is not repeated, because it equals the display name.
    EXPECT_EQ(client_->otherNames, (std::vector<std::string>{kClientID, "Testprogramm", "Programme d'essai"}));
    for (const LaunchableApp& app : list->apps) {
        if (app.bundleID != kClientID) {
            EXPECT_FALSE(app.isRunning) << app.bundleID;
        }
    }
    // The subfolder's entry, whose ID joins folder and file name.
    EXPECT_TRUE(std::any_of(list->apps.begin(), list->apps.end(),
                            [](const LaunchableApp& app) { return app.bundleID == "sub-one"; }));
    EXPECT_TRUE(std::any_of(list->apps.begin(), list->apps.end(),
                            [](const LaunchableApp& app) { return app.bundleID.size() == 255; }));

    // The overview names the window's app by the same ID, and by the entry's name.
    phoneClient->send(ControlMessage{ControlMessage::OverviewRequest{OverviewRequest{false}}});
    const std::optional<ControlMessage> overview = receiveFirst(
        *phoneClient, [](const ControlMessage& message) { return message.kind() == ControlMessage::Kind::overview; }, 10s);
    ASSERT_TRUE(overview);
    const OverviewList& windows = std::get<ControlMessage::Overview>(overview->value).list;
    const auto listed = std::find_if(windows.windows.begin(), windows.windows.end(),
                                     [&](const OverviewWindow& entry) { return entry.id == window; });
    ASSERT_NE(listed, windows.windows.end());
    EXPECT_EQ(listed->bundleID, kClientID);
    EXPECT_EQ(listed->appName, "Test Client");

    // The phone's search over the list.
    const std::vector<LaunchableApp> found = list->matching("testprog", 10);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().bundleID, kClientID);
}

TEST_F(AppsEndToEnd, LaunchesAnAppAndAnswersForEveryWayALaunchEnds) {
    auto client = connect(phone);
    const std::optional<AppLaunch> opened = launch(*client, kClientID);
    ASSERT_TRUE(opened);
    // Adopted before the checks, so the client is ended even when one of them fails.
    adopt(*opened);
    EXPECT_EQ(opened->outcome, AppLaunchOutcome::opened);
    ASSERT_TRUE(opened->window);
    EXPECT_EQ(opened->window->title, "Launched Window");
    EXPECT_EQ(opened->window->bundleID, kClientID);
    EXPECT_TRUE(opened->activation.has_value());
    EXPECT_EQ(opened->bundleID, kClientID);

    struct Case {
        const char* bundleID;
        AppLaunchOutcome outcome;
    };
    // Only what the list shows can be launched. "../x" would leave the folder if the ID were used
    // as a path, "a;b" and hidden.NoDisplay exist as files but are left out of the list, and
    // missing.Binary has an entry but no program.
    const Case cases[] = {{"unknown.App", AppLaunchOutcome::notInCatalog},
                          {"../x", AppLaunchOutcome::notInCatalog},
                          {"a;b", AppLaunchOutcome::notInCatalog},
                          {"hidden.NoDisplay", AppLaunchOutcome::notInCatalog},
                          {"missing.Binary", AppLaunchOutcome::notInCatalog}};
    // Counted after the first launch has opened its window. The same count after the loop shows
    // that the refused launches opened none.
    const std::size_t windowsBefore = reader.windows(WindowSystem::Scope::all).size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundleID);
        const std::optional<AppLaunch> answer = launch(*client, c.bundleID);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->outcome, c.outcome);
        EXPECT_EQ(answer->bundleID, c.bundleID);
        EXPECT_FALSE(answer->window);
        EXPECT_FALSE(answer->activation);
    }
    EXPECT_EQ(reader.windows(WindowSystem::Scope::all).size(), windowsBefore);
}

TEST_F(AppsEndToEnd, AProgramWithoutAWindowEndsInNoWindowAndASecondLaunchMeanwhileIsBusy) {
    auto client = connect(phone);
    // Sent without waiting for the answer, so this launch is still pending when the next one is
    // asked for.
    client->send(ControlMessage{ControlMessage::LaunchApp{"never.Window"}});
    // The refusal must overtake the pending launch. If the host queued the second launch instead,
    // the first answer would name never.Window, or none would come within the five seconds.
    const std::optional<AppLaunch> busy = launch(*client, kClientID, 5s);
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->outcome, AppLaunchOutcome::busy);
    EXPECT_EQ(busy->bundleID, kClientID);
    // The refused launch must not have ended the first one, which still gets an answer of its own.
    const std::optional<ControlMessage> answer = receiveFirst(
        *client, [](const ControlMessage& message) { return message.kind() == ControlMessage::Kind::appLaunched; }, 25s);
    ASSERT_TRUE(answer);
    const std::optional<AppLaunch> ended = std::get<ControlMessage::AppLaunched>(answer->value).launch;
    EXPECT_EQ(ended->bundleID, "never.Window");
    EXPECT_EQ(ended->outcome, AppLaunchOutcome::noWindow);
    EXPECT_FALSE(ended->window);
}

TEST_F(AppsEndToEnd, AnAppAlreadyRunningWithAWindowAnswersWithThatWindow) {
    // The client stands for an instance of the app started earlier by a desktop launcher, which
    // names the entry and the process it started.
    variables.set("GIO_LAUNCHED_DESKTOP_FILE", (system1() / (std::string(kRunningID) + ".desktop")).string());
    // With "sh -c" the first word after the script becomes $0, here the client's path, and the
    // rest become "$@". exec replaces the shell without a new process, so the $$ exported before
    // it is the client's own process ID, the one its window names too.
    std::optional<test::TestWindows> running =
        test::TestWindows::open({"name=main|title=Running Window|size=400x300"},
                                {"/bin/sh", "-c", "export GIO_LAUNCHED_DESKTOP_FILE_PID=$$; exec \"$0\" \"$@\""});
    variables.unset("GIO_LAUNCHED_DESKTOP_FILE");
    ASSERT_TRUE(running);
    const std::uint32_t window = (*running)["main"];
    clients.push_back(std::move(*running));
    // Being known to the X server is not enough here: the test waits until the window is really
    // shown, so that the launch finds one it can answer with.
    ASSERT_TRUE(test::eventually([&] {
        const std::optional<SystemWindow> described = reader.window(window);
        return described && described->isOnScreen;
    }));
    auto client = connect(phone);
    const std::optional<AppLaunch> answer = launch(*client, kRunningID);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->outcome, AppLaunchOutcome::opened);
    ASSERT_TRUE(answer->window);
    // The entry's own program is /bin/true, which opens no window, so the answer can only be the
    // window that was there before. That window has the class test.Client claims with
    // StartupWMClass, yet the launcher's variables decide and it counts as running.Already.
    EXPECT_EQ(answer->window->id, window);
    EXPECT_EQ(answer->window->bundleID, kRunningID);
}

TEST_F(AppsEndToEnd, IconsAre96PixelPNGsFromAPNGAndFromAnSVGOnlyTheme) {
    auto client = connect(phone);
    // Four icons are asked for and two expected. icons() listens on for two seconds after the
    // second, so an answer for the other two apps would turn up as well.
    client->send(ControlMessage{ControlMessage::AppIconRequest{{kClientID, "app2", "app10", "unknown.App"}}});
    const std::vector<OverviewImage> received = icons(*client, 2);
    std::map<std::string, OverviewImage> byApp;
    for (const OverviewImage& image : received)
        if (const auto* app = std::get_if<OverviewImage::Subject::App>(&image.subject.value))
            byApp.emplace(app->bundleID, image);
    ASSERT_EQ(byApp.size(), 2u); // app10 names no icon, unknown.App is no app
    for (const char* id : {kClientID, "app2"}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(byApp.contains(id));
        const OverviewImage& image = byApp.at(id);
        EXPECT_EQ(image.format, OverviewImage::Format::png);
        EXPECT_EQ(image.pixelWidth, 96);
        EXPECT_EQ(image.pixelHeight, 96);
        // The size is read from the image data itself too, as the fields beside it could claim
        // something else.
        EXPECT_EQ(pngSize(image.data), (std::pair<std::uint32_t, std::uint32_t>{96, 96}));
    }
}

TEST_F(AppsEndToEnd, IconsAreAnsweredAtMost64PerRequestAnd512PerConnectionAndOncePerApp) {
    const fs::path png = root / "one-icon.png";
    writePNG(png, 32);
    // All 700 entries share one picture file. The limits and the once-only rule therefore show as
    // counted by app and not by file.
    for (int index = 0; index < 700; ++index)
        writeFile(root / "system2" / "applications" / ("icon.App" + std::to_string(index) + ".desktop"),
                  entry("Icon App " + std::to_string(index), "/bin/true", "Icon=" + png.string() + "\n"));
    const auto ids = [](int from, int to) {
        std::vector<std::string> result;
        for (int index = from; index < to; ++index)
            result.push_back("icon.App" + std::to_string(index));
        return result;
    };
    auto client = connect(phone);
    ASSERT_TRUE(appList(*client)); // the 700 new entries are read before the icons are counted
    // 100 are asked for and 64 come. The request after this one repeats the first 64 and gets
    // nothing, which also shows that those were the ones answered; the other 36 of the 100 are not
    // made up for later.
    client->send(ControlMessage{ControlMessage::AppIconRequest{ids(0, 100)}});
    EXPECT_EQ(icons(*client, 64).size(), 64u);
    client->send(ControlMessage{ControlMessage::AppIconRequest{ids(0, 64)}}); // all sent before
    EXPECT_EQ(icons(*client, 0).size(), 0u);
    std::size_t total = 64;
    // Ten requests, from 100, 164 and so on to 676. The first seven bring 7 × 64 = 448 icons,
    // which with the 64 from before make 512. The last three have to stay empty, and the total
    // would exceed 512 if any icon came for them.
    for (int from = 100; from < 700; from += 64) {
        client->send(ControlMessage{ControlMessage::AppIconRequest{ids(from, std::min(from + 64, 700))}});
        // How many icons to wait for. Once the total is 512 it is 0, so that each further request
        // costs two seconds of listening and not the full minute.
        total += icons(*client, total < 512 ? std::min<std::size_t>(64, 512 - total) : 0).size();
    }
    EXPECT_EQ(total, 512u);
}

TEST_F(AppsEndToEnd, AReplacedIconIsServedNewAndAThemeServesTheIconItInherits) {
    const fs::path png = root / "replaced.png";
    writePNG(png, 32);
    writeFile(user() / "replaced.App.desktop", entry("Replaced", "/bin/true", "Icon=" + png.string() + "\n"));
    writeFile(user() / "inherited.App.desktop", entry("Inherited", "/bin/true", "Icon=skarvo-inherited-icon\n"));
    // Each connection is sent an app's icon once, so each look is a connection of its own.
    const auto iconsOf = [&](const std::vector<std::string>& ids) {
        auto client = connect(phone);
        // inherited.App is written after replaced.App, so a list that has it was read when both
        // were there. Only then are the icons asked for, as an ID not yet in the catalogue would
        // get no answer.
        EXPECT_TRUE(test::eventually([&] {
            const std::optional<AppList> list = appList(*client);
            return list && std::any_of(list->apps.begin(), list->apps.end(),
                                       [](const LaunchableApp& app) { return app.bundleID == "inherited.App"; });
        }, 20s));
        client->send(ControlMessage{ControlMessage::AppIconRequest{ids}});
        std::map<std::string, Bytes> byApp;
        for (const OverviewImage& image : icons(*client, ids.size()))
            if (const auto* app = std::get_if<OverviewImage::Subject::App>(&image.subject.value))
                byApp.emplace(app->bundleID, image.data);
        return byApp;
    };
    const std::map<std::string, Bytes> before = iconsOf({"replaced.App", "inherited.App"});
    ASSERT_TRUE(before.contains("replaced.App"));
    ASSERT_TRUE(before.contains("inherited.App")); // only in SkarvoMiddle, which the user's theme inherits
    EXPECT_EQ(pngSize(before.at("inherited.App")), (std::pair<std::uint32_t, std::uint32_t>{96, 96}));

    // A blue icon in place of the red one, written later (the file system's clock may not have
    // moved between two quick writes, so its time is set on).
    std::vector<std::uint8_t> blue(32 * 32 * 4, 0);
    // Four bytes a pixel, in the order red, green, blue, alpha. With alpha left at 0 the picture
    // would be fully transparent.
    for (std::size_t at = 0; at < blue.size(); at += 4) {
        blue[at + 2] = 220;
        blue[at + 3] = 255;
    }
    // libpng's simplified interface rejects an image without its version. The first 0 in the call
    // means that the samples are 8 bits already and need no conversion, the second that the rows
    // follow each other without gaps.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 32;
    image.height = 32;
    image.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&image, png.c_str(), 0, blue.data(), 0, nullptr));
    fs::last_write_time(png, fs::last_write_time(png) + 2s);
    const std::map<std::string, Bytes> after = iconsOf({"replaced.App"});
    ASSERT_TRUE(after.contains("replaced.App"));
    EXPECT_NE(after.at("replaced.App"), before.at("replaced.App"));
}

TEST_F(AppsEndToEnd, IconsThatAreNamedPipesLeaveTheOverviewTheListActivationAndLaunchingAnswering) {
    // Four apps whose Icon is a named pipe that no one writes: opened as a file is opened, each
    // would wait for a writer for ever.
    std::vector<std::string> piped;
    for (int index = 0; index < 4; ++index) {
        const fs::path pipe = root / ("pipe" + std::to_string(index) + ".png");
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        piped.push_back("piped.App" + std::to_string(index));
        writeFile(user() / (piped.back() + ".desktop"), entry("Piped", "/bin/true", "Icon=" + pipe.string() + "\n"));
    }
    std::optional<test::TestWindows> window = test::TestWindows::open({"name=main|title=Activated|size=400x300"});
    ASSERT_TRUE(window);
    const std::uint32_t windowID = (*window)["main"];
    clients.push_back(std::move(*window));
    ASSERT_TRUE(test::eventually([&] { return reader.window(windowID).has_value(); }));
    auto client = connect(phone);
    // An icon that cannot be read does not keep an app out of the list: all four have to be there.
    // Their IDs also have to be known before their icons are asked for, or the pipes would not be
    // touched at all.
    ASSERT_TRUE(test::eventually([&] {
        const std::optional<AppList> list = appList(*client);
        return list && std::count_if(list->apps.begin(), list->apps.end(), [](const LaunchableApp& app) {
                           return app.bundleID.starts_with("piped.App");
                       }) == 4;
    }, 20s));
    for (const std::string& id : piped) // one request each: each is a task of its own
        client->send(ControlMessage{ControlMessage::AppIconRequest{{id}}});

    // From here on each kind of request is made while the four icon requests are outstanding: the
    // list, the overview, an activation and a launch. Each has a time limit, so one held up by a
    // pipe fails here instead of hanging.
    EXPECT_TRUE(appList(*client));
    client->send(ControlMessage{ControlMessage::OverviewRequest{OverviewRequest{false}}});
    EXPECT_TRUE(receiveFirst(
        *client, [](const ControlMessage& message) { return message.kind() == ControlMessage::Kind::overview; }, 10s));
    client->send(ControlMessage{ControlMessage::ActivateWindow{windowID}});
    const std::optional<ControlMessage> activated = receiveFirst(
        *client, [](const ControlMessage& message) { return message.kind() == ControlMessage::Kind::windowActivated; },
        10s);
    ASSERT_TRUE(activated);
    EXPECT_EQ(std::get<ControlMessage::WindowActivated>(activated->value).activation.windowID, windowID);
    // An unknown app is enough, since the point is that the launch is answered; nothing is started
    // that would have to be ended.
    const std::optional<AppLaunch> answer = launch(*client, "unknown.App", 10s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->outcome, AppLaunchOutcome::notInCatalog);

    // The pipes gave no icon, and a real icon is still made after them.
    client->send(ControlMessage{ControlMessage::AppIconRequest{{kClientID}}});
    const std::vector<OverviewImage> received = icons(*client, 1);
    // Exactly one: icons() listens for two more seconds, so a late answer for one of the pipes
    // would be counted here.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received.front().subject, OverviewImage::Subject::app(kClientID));
}

TEST_F(AppsEndToEnd, ANewEntryShowsInTheNextList) {
    auto client = connect(phone);
    const std::optional<AppList> before = appList(*client);
    ASSERT_TRUE(before);
    writeFile(system1() / "new.Arrival.desktop", entry("New Arrival", "/bin/true"));
    // Asked once, without retrying: a list asked for after the file was written has to contain it
    // already. Exactly one more app also shows that rereading lost or doubled none.
    const std::optional<AppList> after = appList(*client);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->apps.size(), before->apps.size() + 1);
    EXPECT_TRUE(std::any_of(after->apps.begin(), after->apps.end(),
                            [](const LaunchableApp& app) { return app.bundleID == "new.Arrival"; }));
}

TEST_F(AppsEndToEnd, AnEntryEditedInPlaceIsListedEditedAndTheUsersSecondLanguageIsUsed) {
    const fs::path edited = user() / "edited.App.desktop";
    writeFile(edited, entry("Before Edit", "/bin/true"));
    // Has a plain name and a German one but none marked as English, so the look-up goes past the
    // first language.
    writeFile(user() / "origin.App.desktop", entry("Origin", "/bin/true", "Name[de]=Ursprung\n"));
    auto client = connect(phone);
    const auto nameOf = [](const AppList& list, const std::string& id) {
        const auto found = std::find_if(list.apps.begin(), list.apps.end(),
                                        [&](const LaunchableApp& app) { return app.bundleID == id; });
        return found == list.apps.end() ? std::string() : found->displayName;
    };
    std::optional<AppList> list;
    ASSERT_TRUE(test::eventually([&] {
        list = appList(*client);
        return list && nameOf(*list, "edited.App") == "Before Edit";
    }, 20s));
    // English has no name of its own here, German (the second language) has.
    EXPECT_EQ(nameOf(*list, "origin.App"), "Ursprung");

    // Rewritten in place: the same file, its folder's time unchanged.
    const fs::file_time_type folderTime = fs::last_write_time(user());
    // The stream is a temporary, closed at the end of this statement, so the text is in the file
    // before the check below. That check guards the premise: had the folder's time changed, the
    // host could have noticed the edit by that alone and the test would show less than it claims.
    std::ofstream(edited, std::ios::binary | std::ios::trunc) << entry("After Edit", "/bin/true");
    ASSERT_EQ(fs::last_write_time(user()), folderTime);
    EXPECT_TRUE(test::eventually([&] {
        list = appList(*client);
        return list && nameOf(*list, "edited.App") == "After Edit";
    }, 20s));
}

TEST_F(AppsEndToEnd, EntriesAddedOrEditedInSubfoldersOfEveryAppFolderShowInTheNextLists) {
    const fs::path system2 = root / "system2" / "applications";
    // The same subfolder and file in the user's and a system folder, so both have the ID
    // "kit-early". The user's has to win here just as it does for entries directly in the folder.
    writeFile(user() / "kit" / "early.desktop", entry("Early User", "/bin/true"));
    writeFile(system2 / "kit" / "early.desktop", entry("Early System2", "/bin/true"));
    writeFile(system2 / "tools" / "edited.desktop", entry("Before Edit", "/bin/true"));
    auto client = connect(phone);
    const auto nameOf = [](const AppList& list, const std::string& id) {
        const auto found = std::find_if(list.apps.begin(), list.apps.end(),
                                        [&](const LaunchableApp& app) { return app.bundleID == id; });
        return found == list.apps.end() ? std::string() : found->displayName;
    };
    std::optional<AppList> list = appList(*client);
    ASSERT_TRUE(list);
    EXPECT_EQ(nameOf(*list, "kit-early"), "Early User");
    EXPECT_EQ(nameOf(*list, "tools-edited"), "Before Edit");

    // Asks for the list again until all the expected names are there, and fails after 20 seconds.
    // `names` holds just the IDs of `expected`, so other apps do not disturb the comparison; it
    // lives outside the loop so that the message can show what was seen last.
    const auto shows = [&](const std::map<std::string, std::string>& expected) {
        std::map<std::string, std::string> names;
        const bool shown = test::eventually([&] {
            list = appList(*client);
            if (!list)
                return false;
            for (const auto& [id, name] : expected)
                names[id] = nameOf(*list, id);
            return names == expected;
        }, 20s);
        EXPECT_TRUE(shown) << ::testing::PrintToString(names);
    };

    // Rewritten in place in a subfolder of a system folder, nothing else changed.
    const fs::path edited = system2 / "tools" / "edited.desktop";
    const fs::file_time_type folderTime = fs::last_write_time(edited.parent_path());
    std::ofstream(edited, std::ios::binary | std::ios::trunc) << entry("After Edit", "/bin/true");
    ASSERT_EQ(fs::last_write_time(edited.parent_path()), folderTime);
    // The second pair shows that reading the edited system folder again did not let its
    // "kit-early" replace the user's.
    shows({{"tools-edited", "After Edit"}, {"kit-early", "Early User"}});

    // Added to an existing subfolder of the user's folder, then of a system folder, then to a
    // subfolder made after the first list.
    writeFile(user() / "kit" / "added.desktop", entry("Added User", "/bin/true"));
    shows({{"kit-added", "Added User"}});
    writeFile(system2 / "tools" / "added.desktop", entry("Added System2", "/bin/true"));
    shows({{"tools-added", "Added System2"}});
    // Here the subfolder itself is new, so the host has to take notice of the folder as well as of
    // the entry in it. The two older names are checked along with it, to show that nothing found
    // earlier was dropped.
    writeFile(system2 / "fresh" / "made.desktop", entry("Fresh System2", "/bin/true"));
    shows({{"fresh-made", "Fresh System2"}, {"kit-added", "Added User"}, {"tools-edited", "After Edit"}});
}

TEST_F(AppsEndToEnd, ATerminalAppOpensInTheDesktopsTerminal) {
    writeFile(user() / "terminal.App.desktop", entry("In A Terminal", "sleep 120", "Terminal=true\n"));
    auto client = connect(phone);
    ASSERT_TRUE(test::eventually([&] {
        const std::optional<AppList> list = appList(*client);
        return list && std::any_of(list->apps.begin(), list->apps.end(),
                                   [](const LaunchableApp& app) { return app.bundleID == "terminal.App"; });
    }, 20s));
    const std::optional<AppLaunch> answer = launch(*client, "terminal.App");
    ASSERT_TRUE(answer);
    adopt(*answer);
    EXPECT_EQ(answer->outcome, AppLaunchOutcome::opened);
    ASSERT_TRUE(answer->window);
    // The window belongs to the terminal program but has to carry the ID of the entry that was
    // launched.
    EXPECT_EQ(answer->window->bundleID, "terminal.App");
    // The window is the terminal's, which runs the entry's program.
    const std::optional<SystemWindow> window = reader.window(answer->window->id);
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->ownerPID);
    // comm holds the name of the process that owns the window. "xterm" shows that the entry's
    // program, sleep, runs inside a terminal and is not the owner itself.
    std::ifstream command("/proc/" + std::to_string(*window->ownerPID) + "/comm");
    std::string name;
    std::getline(command, name);
    EXPECT_EQ(name, "xterm");
}

TEST_F(AppsEndToEnd, AProgramStartedByALaunchedAppIsNotTakenForThatApp) {
    const std::string client = test::TestWindows::clientPath();
    // The client is started in the background, as a process of its own, and the script then
    // becomes a sleep. So the launched process lives on without a window while its child has one.
    // The child's class matches no StartupWMClass in the catalogue, so no entry can claim it that
    // way.
    writeExecutable(root / "bin" / "starts-another",
                    "#!/bin/sh\n'" + client + "' 'name=child|title=Started Child|size=400x300|class=SkarvoStartedChild' &\n"
                    "exec sleep 60\n");
    writeFile(user() / "starter.Script.desktop", entry("Starter Script", (root / "bin" / "starts-another").string()));
    auto phoneClient = connect(phone);
    ASSERT_TRUE(test::eventually([&] {
        const std::optional<AppList> list = appList(*phoneClient);
        return list && std::any_of(list->apps.begin(), list->apps.end(),
                                   [](const LaunchableApp& app) { return app.bundleID == "starter.Script"; });
    }, 20s));
    // Not waited for here, because the child's window has to be looked at while the launch is
    // still looking for a window of its own. The answer is collected at the end.
    phoneClient->send(ControlMessage{ControlMessage::LaunchApp{"starter.Script"}});
    std::optional<SystemWindow> child;
    ASSERT_TRUE(test::eventually([&] {
        for (const SystemWindow& window : reader.windows(WindowSystem::Scope::all))
            if (window.name == "Started Child")
                child = window;
        return child.has_value();
    }, 20s));
    if (child->ownerPID)
        launched.push_back(*child->ownerPID);
    // The child's window is its own: not the script's app, named by its class.
    EXPECT_EQ(child->bundleID, "");
    EXPECT_EQ(child->appName, "SkarvoStartedChild");
    const std::optional<ControlMessage> answer = receiveFirst(
        *phoneClient, [](const ControlMessage& message) { return message.kind() == ControlMessage::Kind::appLaunched; },
        25s);
    ASSERT_TRUE(answer);
    // A window did appear, but not one of the launched app, so the launch ends as if there were
    // none.
    EXPECT_EQ(std::get<ControlMessage::AppLaunched>(answer->value).launch.outcome, AppLaunchOutcome::noWindow);
}

TEST_F(AppsEndToEnd, AFloodOfLaunchesStartsAHandfulOfProcessesAtMost) {
    const fs::path count = root / "started.txt";
    // Each start of the program adds one line before exec turns the script into the client, so the
    // lines count processes even if some of them never show a window.
    writeExecutable(root / "bin" / "counted",
                    "#!/bin/sh\necho started >> '" + count.string() + "'\nexec '" + test::TestWindows::clientPath() +
                        "' 'name=flood|title=Flood Window|size=400x300|class=SkarvoFlood'\n");
    writeFile(user() / "flood.App.desktop", entry("Flood", (root / "bin" / "counted").string()));
    auto client = connect(phone);
    ASSERT_TRUE(test::eventually([&] {
        const std::optional<AppList> list = appList(*client);
        return list && std::any_of(list->apps.begin(), list->apps.end(),
                                   [](const LaunchableApp& app) { return app.bundleID == "flood.App"; });
    }, 20s));
    constexpr int kRequests = 3000;
    // All the requests are sent before one answer is read, so they pile up at the host.
    for (int index = 0; index < kRequests; ++index)
        client->send(ControlMessage{ControlMessage::LaunchApp{"flood.App"}});
    int answers = 0;
    // Many answers may name the same window. The set lets each window be looked up and adopted
    // once only.
    std::set<std::uint32_t> windows;
    // Every request has to be answered, whatever its outcome. The time limit is for each answer
    // and not for all 3000, so a slow but steady host passes.
    while (answers < kRequests) {
        const std::optional<ControlMessage> answer = receiveFirst(
            *client, [](const ControlMessage& message) { return message.kind() == ControlMessage::Kind::appLaunched; },
            30s);
        ASSERT_TRUE(answer) << "after " << answers << " answers";
        ++answers;
        const AppLaunch& launch = std::get<ControlMessage::AppLaunched>(answer->value).launch;
        if (launch.window && windows.insert(launch.window->id).second)
            adopt(launch);
    }
    std::ifstream lines(count);
    const auto started = std::count(std::istreambuf_iterator<char>(lines), std::istreambuf_iterator<char>(), '\n');
    EXPECT_GE(started, 1);
    // One start at least shows that the app was launched at all; the upper bound shows that the
    // remaining requests were refused or answered with a window already there.
    EXPECT_LE(started, 6);
}


TEST_F(AppsEndToEnd, NamedPipesAsEntriesLeaveTheListTheWindowListAndLaunchingAnswering) {
    // Opened as a file is opened, a pipe no one writes waits for a writer for ever.
    Pipes pipes;
    // The pipes lie in each place an entry can come from: the user's folder, a subfolder, a system
    // folder and, through a link, behind another name. The link's target is relative, so it points
    // to the pipe beside it.
    pipes.make(user() / "pipe.App.desktop");
    pipes.make(user() / "kit" / "pipe.desktop");
    pipes.make(system1() / "piped.App.desktop");
    fs::create_symlink("pipe.App.desktop", user() / "to.Pipe.desktop");
    auto client = connect(phone);
    const auto listed = std::chrono::steady_clock::now();
    // The first list is the one that makes the host read the folders with the pipes in them.
    // Entries that are no regular files are left out, while the others still have to appear.
    const std::optional<AppList> list = appList(*client);
    ASSERT_TRUE(list) << "the app list was not answered";
    std::printf("[ answers ] app list %lld ms\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::steady_clock::now() - listed).count()));
    std::set<std::string> ids;
    for (const LaunchableApp& app : list->apps)
        ids.insert(app.bundleID);
    EXPECT_TRUE(ids.contains(kClientID));
    for (const char* id : {"pipe.App", "kit-pipe", "piped.App", "to.Pipe"})
        EXPECT_FALSE(ids.contains(id)) << id;

    const auto overviewAsked = std::chrono::steady_clock::now();
    client->send(ControlMessage{ControlMessage::OverviewRequest{OverviewRequest{false}}});
    EXPECT_TRUE(receiveFirst(
        *client, [](const ControlMessage& message) { return message.kind() == ControlMessage::Kind::overview; }, 10s))
        << "the window list was not answered";
    std::printf("[ answers ] window list %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - overviewAsked).count()));
    const auto launchAsked = std::chrono::steady_clock::now();
    // A launch that really opens a window, not just a refusal, so finding the entry and starting
    // its program both have to work beside the pipes.
    const std::optional<AppLaunch> opened = launch(*client, kClientID);
    ASSERT_TRUE(opened) << "the launch was not answered";
    std::printf("[ answers ] launch %lld ms\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - launchAsked).count()));
    adopt(*opened);
    EXPECT_EQ(opened->outcome, AppLaunchOutcome::opened);
}

TEST_F(AppsEndToEnd, ThousandsOfFoldersMadeAtOnceCostABoundedWatchAndLeaveLaunchingAnswering) {
    auto client = connect(phone);
    ASSERT_TRUE(appList(*client)); // the folders are watched
    // Taken after the first list, so the watches on folders that already existed are in this
    // number and only what the burst adds is measured later.
    const std::size_t watchesBefore = inotifyWatches();
    std::printf("[ process ] before the burst: %s\n", processFigures().c_str());
    constexpr int kFolders = 20000;
    // The folders are empty: they add no app but are reported to the host one by one, and each
    // would cost a watch if there were no limit.
    for (int index = 0; index < kFolders; ++index)
        fs::create_directory(user() / ("empty" + std::to_string(index)));
    // Launched while the host hears of the burst.
    const auto launchAsked = std::chrono::steady_clock::now();
    const std::optional<AppLaunch> opened = launch(*client, kClientID, 30s);
    ASSERT_TRUE(opened) << "the launch was not answered";
    std::printf("[ answers ] launch %lld ms\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - launchAsked).count()));
    adopt(*opened);
    EXPECT_EQ(opened->outcome, AppLaunchOutcome::opened);
    const auto listed = std::chrono::steady_clock::now();
    const std::optional<AppList> list = appList(*client);
    ASSERT_TRUE(list) << "the app list was not answered";
    std::printf("[ answers ] app list %lld ms\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::steady_clock::now() - listed).count()));

    // A subfolder that sorts first, made after the burst, with an entry then rewritten in place:
    // only its own monitor tells of that, so it shows once the host watched the folders again.
    const fs::path edited = user() / "aaa" / "edited.desktop";
    // "aaa" sorts before the "empty" folders, so it belongs to the first subfolders, which are
    // watched even when most of the 20000 are not.
    writeFile(edited, entry("Before Edit", "/bin/true"));
    const auto nameOf = [](const AppList& apps, const std::string& id) {
        const auto found = std::find_if(apps.apps.begin(), apps.apps.end(),
                                        [&](const LaunchableApp& app) { return app.bundleID == id; });
        return found == apps.apps.end() ? std::string() : found->displayName;
    };
    ASSERT_TRUE(test::eventually([&] {
        const std::optional<AppList> apps = appList(*client);
        return apps && nameOf(*apps, "aaa-edited") == "Before Edit";
    }, 30s));
    // The edit changes neither the folder's time nor its contents list, so it can be noticed only
    // through the file itself.
    std::ofstream(edited, std::ios::binary | std::ios::trunc) << entry("After Edit", "/bin/true");
    ASSERT_TRUE(test::eventually([&] {
        const std::optional<AppList> apps = appList(*client);
        return apps && nameOf(*apps, "aaa-edited") == "After Edit";
    }, 30s));
    const std::size_t watches = inotifyWatches();
    std::printf("[ watches ] %zu before the burst, %zu after it\n", watchesBefore, watches);
    std::printf("[ process ] after the burst: %s\n", processFigures().c_str());
    // Each of the three app folders and at most 64 subfolders of each.
    EXPECT_LE(watches, watchesBefore + 3 * 64);
}

TEST_F(AppsEndToEnd, EntriesOverTheirCapAreLeftOutAndLongNamesAreCutAsTitlesAre) {
    // 4 << 20 is 4194304, so the comment alone takes 4 MiB. The entry is left out as a whole and
    // not listed with its text cut.
    writeFile(user() / "huge.Comment.desktop",
              entry("Huge Comment", "/bin/true", "Comment=" + std::string(4 << 20, 'c') + "\n"));
    // Each "é" is two bytes in UTF-8, so the name is about 100000 bytes long. That is still small
    // enough for the entry to be read, and only its name is shortened.
    std::string accented;
    for (int index = 0; index < 50000; ++index)
        accented += "é";
    writeFile(user() / "long.Name.desktop", entry("L" + accented, "/bin/true"));
    auto client = connect(phone);
    const std::optional<AppList> list = appList(*client);
    ASSERT_TRUE(list);
    const auto found = [&](const std::string& id) {
        return std::find_if(list->apps.begin(), list->apps.end(),
                            [&](const LaunchableApp& app) { return app.bundleID == id; });
    };
    EXPECT_EQ(found("huge.Comment"), list->apps.end());
    ASSERT_NE(found("long.Name"), list->apps.end());
    // 1022 bytes are 511 whole letters, which with the "L" make 1023 bytes. One more letter would
    // make 1025, past 1024. The single-byte "L" in front is what puts the limit in the middle of a
    // letter, so a cut at exactly 1024 bytes would leave half of one.
    EXPECT_EQ(found("long.Name")->displayName, "L" + accented.substr(0, 1022));
    EXPECT_NE(found(kClientID), list->apps.end());
}

TEST_F(AppsEndToEnd, AListTooLargeForOneFrameSendsTheAppsThatFit) {
    // Names of control characters, each of which takes six bytes in the message: 980 apps
    // with five such names of 1024 characters are about 30 MB, over any frame.
    const std::string noise(1020, '\x01');
    for (int index = 0; index < 980; ++index) {
        // Starting at 1000 keeps each number at four digits, up to 1979, so that number and noise
        // together are 1024 characters in every entry.
        const std::string number = std::to_string(1000 + index);
        writeFile(root / "system2" / "applications" / ("big.App" + number + ".desktop"),
                  entry(number + noise, "/bin/true",
                        "Name[en]=E" + number + noise + "\nName[de]=D" + number + noise + "\nName[fr]=F" + number +
                            noise + "\n"));
    }
    auto client = connect(phone);
    // Some 30 MB are written and measured before the list is sent.
    const std::optional<AppList> list =
        AppCommands::requestList(*client, PhoneClient::Clock::now() + 60s, [](const ControlMessage&) {});
    ASSERT_TRUE(list);
    std::size_t big = 0;
    for (const LaunchableApp& app : list->apps)
        big += app.bundleID.starts_with("big.App") ? 1 : 0;
    std::printf("[ app list ] %zu apps sent, %zu of them large\n", list->apps.size(), big);
    // Some of the large apps have to be sent, or the host gave up on them altogether. Fewer than
    // all have to be, or the list did not reach the limit and the test would show nothing.
    EXPECT_GT(big, 0u);
    EXPECT_LT(big, 980u);
    // The ordinary apps are small and all there.
    for (const char* id : {kClientID, "app2", "app10", "sub-one"})
        EXPECT_TRUE(std::any_of(list->apps.begin(), list->apps.end(),
                                [&](const LaunchableApp& app) { return app.bundleID == id; }))
            << id;
}

TEST_F(AppsEndToEnd, AnActivationThatCannotHappenIsAFailedLaunchAtOnceAndStartsNoBus) {
    constexpr const char* kActivatedID = "org.skarvo.TestNeverActivated";
    // There is no Exec line, so activation over the bus is the only way to start this app. D-Bus
    // activation needs the file to be named after the bus name.
    writeFile(user() / (std::string(kActivatedID) + ".desktop"),
              "[Desktop Entry]\nType=Application\nName=Never Activated\nDBusActivatable=true\n");
    // GLib starts a session bus of its own by running dbus-launch from PATH; this one only
    // notes that it was asked.
    const fs::path asked = root / "dbus-launch-asked";
    // The marker file is made before the script fails, so even an attempt that came to nothing can
    // be seen at the end.
    writeExecutable(root / "fakebin" / "dbus-launch", "#!/bin/sh\ntouch '" + asked.string() + "'\nexit 1\n");
    const char* path = std::getenv("PATH");
    // Put in front, so this dbus-launch is found before a real one. The old value is kept behind
    // it because the host still needs sh, touch and the entries' programs.
    variables.set("PATH", (root / "fakebin").string() + ":" + (path ? path : "/usr/bin:/bin"));
    // Without an address in the environment, GLib looks for a socket named "bus" in
    // XDG_RUNTIME_DIR. An empty folder has none, so the second case really has no bus to fall back
    // on.
    fs::create_directories(root / "runtime");
    variables.set("XDG_RUNTIME_DIR", (root / "runtime").string());

    // A bus of the test's own that has no service by that name, then no bus at all.
    std::optional<test::ChildProcess> bus = startOwnBus();
    SKARVO_REQUIRE_SERVICE(bus.has_value(), "dbus-daemon");
    // The line appears once the bus listens, so reading it is also the wait for its start.
    const std::optional<std::string> address = bus->readLine(10s);
    ASSERT_TRUE(address) << "the test's session bus did not start";

    auto client = connect(phone);
    // The app is listed although it cannot be started: that only shows at the launch, so the
    // outcome has to be "failed" and not "notInCatalog".
    ASSERT_TRUE(test::eventually([&] {
        const std::optional<AppList> list = appList(*client);
        return list && std::any_of(list->apps.begin(), list->apps.end(),
                                   [&](const LaunchableApp& app) { return app.bundleID == kActivatedID; });
    }, 20s));
    struct Case {
        const char* name;
        std::optional<std::string> address;
    };
    const Case cases[] = {{"a bus without the app", *address}, {"no bus", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // GIO takes the session bus from the environment when it connects, at the launch.
        c.address ? variables.set("DBUS_SESSION_BUS_ADDRESS", *c.address) : variables.unset("DBUS_SESSION_BUS_ADDRESS");
        const auto asked_ = std::chrono::steady_clock::now();
        const std::optional<AppLaunch> answer = launch(*client, kActivatedID);
        ASSERT_TRUE(answer);
        const auto millis =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked_).count();
        std::printf("[ answers ] %s: %s after %lld ms\n", c.name, std::string(rawValue(answer->outcome)).c_str(),
                    static_cast<long long>(millis));
        EXPECT_EQ(answer->outcome, AppLaunchOutcome::failed);
        // Known from the bus's answer, well before the wait for a window would have ended.
        EXPECT_LT(millis, std::chrono::duration_cast<std::chrono::milliseconds>(DesktopAppLauncher::kWindowWait).count());
    }
    // Checked after both cases. The one without a bus is where GLib could try to start one.
    EXPECT_FALSE(fs::exists(asked)) << "a session bus was asked to be started";
}

TEST_F(AppsEndToEnd, ADBusActivatableAppIsListedAndLaunchedOverTheSessionBus) {
    // Importing Gio is tried in a Python process of its own, with its output thrown away; an exit
    // status of 0 means that the activated program will find what it needs.
    SKARVO_REQUIRE_SERVICE(std::system("/usr/bin/python3 -c 'from gi.repository import Gio' >/dev/null 2>&1") == 0,
                           "Python 3 with GObject introspection (python3-gi)");
    constexpr const char* kActivatedID = "org.skarvo.TestActivated";
    const fs::path activations = root / "activations.txt";
    // A session bus of the test's own, which starts the app when asked for its name.
    writeFile(root / "dbus" / "services" / (std::string(kActivatedID) + ".service"),
              "[D-BUS Service]\nName=" + std::string(kActivatedID) + "\nExec=/usr/bin/python3 " +
                  test::programBesideTests("skarvo-activated-app.py") + " " + kActivatedID + " " +
                  activations.string() + " " + test::TestWindows::clientPath() +
                  " name=main|title=Activated_Window|size=420x320|class=SkarvoActivated\n");
    std::optional<test::ChildProcess> bus = startOwnBus(root / "dbus" / "services");
    SKARVO_REQUIRE_SERVICE(bus.has_value(), "dbus-daemon");
    const std::optional<std::string> address = bus->readLine(10s);
    ASSERT_TRUE(address) << "the test's session bus did not start";
    // GIO takes the session bus from the environment when it connects, at the launch.
    variables.set("DBUS_SESSION_BUS_ADDRESS", *address);
    // Has no Exec line, so the launch must go through the bus. The class is the one the service
    // gives its client's window, which ties that window to this entry.
    writeFile(user() / (std::string(kActivatedID) + ".desktop"),
              "[Desktop Entry]\nType=Application\nName=Activated Over D-Bus\nDBusActivatable=true\n"
              "StartupWMClass=SkarvoActivated\n");

    auto client = connect(phone);
    ASSERT_TRUE(test::eventually([&] {
        const std::optional<AppList> list = appList(*client);
        return list && std::any_of(list->apps.begin(), list->apps.end(),
                                   [&](const LaunchableApp& app) { return app.bundleID == kActivatedID; });
    }, 20s));
    const std::optional<AppLaunch> answer = launch(*client, kActivatedID);
    ASSERT_TRUE(answer);
    adopt(*answer);
    EXPECT_EQ(answer->outcome, AppLaunchOutcome::opened);
    EXPECT_EQ(answer->bundleID, kActivatedID);
    ASSERT_TRUE(answer->window);
    // The title has an underscore because the service's Exec line is split at blanks, where a
    // title of two words would become two arguments.
    EXPECT_EQ(answer->window->title, "Activated_Window");
    EXPECT_EQ(answer->window->bundleID, kActivatedID);
    EXPECT_TRUE(answer->activation.has_value());
    // Started by the bus and activated once, not run from an Exec line.
    std::ifstream log(activations);
    std::string calls((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    // The whole log is compared, so a second activation, or a call of another kind that the
    // program noted, would fail here too.
    EXPECT_EQ(calls, "activate\n");
}

} // namespace
} // namespace skarvo::e2e
