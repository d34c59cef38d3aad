// MenuShortcutTests.cpp
//
// Shortcuts through the streamed application's own menus, against the real host on the test
// display: the host's X11 window system and XTest injector, the accessibility bus of the test
// services, and a GTK application of the tests' own that logs its menu items' activations and
// every key press its window gets. A stand-in capture reports the picture geometry.
#include "StreamingHostFixture.hpp"

#include "HostKit/Assembly/AppServices.hpp"
#include "HostKit/Assembly/DesktopServices.hpp"
#include "HostKit/Accessibility/AccessibilityBusStatus.hpp"
#include "HostKit/Accessibility/AtspiBus.hpp"
#include "HostKit/Accessibility/AtspiMenuSource.hpp"
#include "HostKit/X11/TestWindows.hpp"
#include "HostKit/X11/WindowSystem.hpp"
#include "tools/skarvo-phone/ShortcutCommands.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace skarvo::e2e {
namespace {

constexpr unsigned kControlMask = 4;

KeyCombo combo(const std::string& character, Modifiers modifiers) {
    return KeyCombo{KeyCombo::Key::character(character), modifiers};
}

const Modifiers kCommand = Modifiers::command;
const Modifiers kShiftCommand{Modifiers::shift, Modifiers::command};

// The X root window's AT_SPI_BUS, set for a test and put back after it.
struct RootBusProperty {
    std::optional<std::string> saved;
    RootBusProperty(const RootBusProperty&) = delete;
    explicit RootBusProperty(const std::string& address) {
        std::FILE* read = ::popen("xprop -root -notype AT_SPI_BUS 2>/dev/null", "r");
        char line[4096] = {0};
        if (read && std::fgets(line, sizeof line, read)) {
            const std::string text(line);
            if (const auto open = text.find('"'), close = text.rfind('"');
                open != std::string::npos && close != std::string::npos && close > open)
                saved = text.substr(open + 1, close - open - 1);
        }
        if (read)
            ::pclose(read);
        set(address);
    }
    ~RootBusProperty() {
        if (saved)
            set(*saved);
        else
            (void)std::system("xprop -root -remove AT_SPI_BUS");
    }
    static void set(const std::string& address) {
        EXPECT_EQ(std::system(("xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS '" + address + "'").c_str()), 0);
    }
};

class MenuShortcutEndToEnd : public StreamingHostFixture {
protected:
    MenuShortcutEndToEnd() : StreamingHostFixture("Menu phone") {}

    struct Options {
        int extraItems = 0;
        // The session bus the host looks for the accessibility bus on; empty: the test services'.
        std::string sessionBus;
        // Variables the application is started with (NAME=VALUE).
        std::vector<std::string> appEnvironment;
        // Whether the host gets a connection to the accessibility bus of its own, made afresh.
        bool freshBus = false;
        // The session bus the application finds its accessibility bus on; empty: the test services'.
        std::string appSessionBus;
    };

    void SetUp() override {
        driver = test::DesktopDriver::open();
        SKARVO_REQUIRE_SERVICE(driver.has_value(), "an X display with a window manager");
        SKARVO_REQUIRE_SERVICE(AccessibilityBusStatus().read() == AccessibilityBusStatus::State::on,
                               "the accessibility bus, enabled (scripts/services.sh)");
        ASSERT_EQ(std::system("setxkbmap us"), 0);
    }

    // Starts the menu application and the host, and streams the application's window.
    void begin(const Options& options) {
        startMenuApp(options);
        if (::testing::Test::HasFatalFailure())
            return;

        // The application's menus are on the bus once it has registered there; the walk that
        // finds them is timed.
        AtspiMenuSource reader(options.appSessionBus, options.appSessionBus.empty()
                                                          ? AtspiBus::shared()
                                                          : std::make_shared<AtspiBus>(options.appSessionBus));
        std::vector<MenuItem> items;
        const bool found = test::eventually(
            [&] {
                const auto started = Clock::now();
                items = reader.walk(app->pid(), {});
                walkTime = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
                return !items.empty();
            },
            std::chrono::seconds(20));
        ASSERT_TRUE(found) << "the application's menus did not show on the accessibility bus";
        std::printf("menu walk of %zu items: %.1f ms\n", items.size(), walkTime.count() / 1000.0);
        itemsFound = items.size();

        services = x11SessionServices();
        if (!options.sessionBus.empty() || options.freshBus) {
            auto windowSystem = std::make_shared<X11WindowSystem>("", xdgDesktopApps().identity);
            services.injectors = x11InputInjectors(
                "", services.windows, windowSystem,
                std::make_shared<AtspiMenuSource>(options.sessionBus, std::make_shared<AtspiBus>(options.sessionBus)));
        }
        pipelines->geometry = CaptureGeometry{PlaneRect{0, 0, 1, 1}, PlaneSize{640, 400}};
        StreamingHostFixture::SetUp();
        client = connect(phone);
        ShortcutCommands::startStream(*client, window, std::chrono::seconds{10}, [](const ControlMessage&) {});
    }

    // Starts the menu application (again) and reads its window.
    void startMenuApp(const Options& options) {
        std::vector<std::string> arguments{"/usr/bin/env"};
        arguments.insert(arguments.end(), options.appEnvironment.begin(), options.appEnvironment.end());
        arguments.insert(arguments.end(),
                         {"/usr/bin/python3", test::programBesideTests("skarvo-menu-app.py"), "Menu app"});
        if (options.extraItems > 0)
            arguments.insert(arguments.end(), {"--extra", std::to_string(options.extraItems)});
        app = test::ChildProcess::start(arguments);
        ASSERT_TRUE(app);
        const std::optional<std::string> first = app->readLine(std::chrono::seconds(20));
        ASSERT_TRUE(first && first->starts_with("window ")) << first.value_or("(nothing)");
        window = static_cast<std::uint32_t>(std::stoul(first->substr(7)));
    }

    void TearDown() override {
        client.reset();
        const auto started = Clock::now();
        StreamingHostFixture::TearDown();
        const auto quit = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        if (quitWithin) {
            std::printf("the host stopped in %lld ms\n", static_cast<long long>(quit.count()));
            EXPECT_LE(quit, *quitWithin);
        }
    }

    // Sends the shortcut and answers the route the host reports for it.
    std::optional<ShortcutRoute> deliver(const KeyCombo& shortcut) {
        if (!client) {
            ADD_FAILURE() << "no phone is connected: the start failed";
            return std::nullopt;
        }
        const std::size_t before = countOf(HostEvent::Kind::shortcutDelivered);
        client->send(ControlMessage{ControlMessage::Input{InputEvent::shortcut(shortcut)}});
        if (!waitForCount(HostEvent::Kind::shortcutDelivered, before + 1))
            return std::nullopt;
        return route(before);
    }
    // The route of the `index`th delivered shortcut (from 0).
    std::optional<ShortcutRoute> route(std::size_t index) {
        for (const Recorded& recorded : events())
            if (const auto* delivered = std::get_if<HostEvent::ShortcutDelivered>(&recorded.event.value))
                if (index-- == 0)
                    return delivered->route;
        return std::nullopt;
    }

    // The application's lines up to and including the first that `last` accepts.
    std::vector<std::string> linesUntil(const std::function<bool(const std::string&)>& last) {
        std::vector<std::string> lines;
        while (std::optional<std::string> line = app->readLine(std::chrono::seconds(10))) {
            lines.push_back(*line);
            if (last(*line))
                return lines;
        }
        ADD_FAILURE() << "the application did not log the line waited for";
        return lines;
    }
    static auto is(const std::string& wanted) {
        return [wanted](const std::string& line) { return line == wanted; };
    }
    static auto startsWith(const std::string& wanted) {
        return [wanted](const std::string& line) { return line.starts_with(wanted); };
    }
    // Key presses logged, the modifier keys of a key stroke left out.
    static std::size_t keyLines(const std::vector<std::string>& lines) {
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.starts_with("key ") && !l.starts_with("key keyval=Control_") && !l.starts_with("key keyval=Shift_") &&
                   !l.starts_with("key keyval=Alt_") && !l.starts_with("key keyval=ISO_Level3_Shift");
        }));
    }

    std::vector<KeyCombo> check(const std::vector<KeyCombo>& combos) {
        client->send(ControlMessage{ControlMessage::ShortcutCheck{combos}});
        const std::optional<ControlMessage> answer = receiveFirst(
            *client,
            [](const ControlMessage& message) {
                return std::holds_alternative<ControlMessage::ShortcutsUnavailable>(message.value);
            },
            std::chrono::seconds(10));
        if (!answer) {
            ADD_FAILURE() << "no answer to the shortcut check";
            return combos;
        }
        return std::get<ControlMessage::ShortcutsUnavailable>(answer->value).combos;
    }

    std::optional<test::DesktopDriver> driver;
    std::optional<test::ChildProcess> app;
    std::uint32_t window = 0;
    std::unique_ptr<PhoneClient> client;
    std::chrono::microseconds walkTime{0};
    std::size_t itemsFound = 0;
    // How long stopping the host may take, when the test says.
    std::optional<std::chrono::milliseconds> quitWithin;

    // Points the root window (`announced` false) or a session bus of its own at a bus that
    // accepts and never answers, and drives the menu application's window through that host.
    void silentBus(bool announced) {
        quitWithin = std::chrono::seconds(2);
        const std::string socket = ::testing::TempDir() + "skarvo-silent-a11y-" + std::to_string(::getpid());
        std::vector<std::string> arguments{"/usr/bin/python3", test::programBesideTests("skarvo-silent-a11y-bus.py"),
                                           socket};
        std::string sessionAddress;
        if (announced) {
            silentSession = test::ChildProcess::start({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
            ASSERT_TRUE(silentSession);
            sessionAddress = silentSession->readLine(std::chrono::seconds(10)).value_or("");
            ASSERT_FALSE(sessionAddress.empty());
            arguments.insert(arguments.begin(), {"/usr/bin/env", "DBUS_SESSION_BUS_ADDRESS=" + sessionAddress});
            arguments.push_back("--announce");
        }
        silent = test::ChildProcess::start(arguments);
        ASSERT_TRUE(silent);
        const std::optional<std::string> ready = silent->readLine(std::chrono::seconds(10));
        ASSERT_TRUE(ready && ready->starts_with("ready ")) << ready.value_or("(nothing)");
        // The application is told its bus, so that it does not look at the root window.
        const std::optional<std::string> real = AccessibilityBusStatus().busAddress();
        ASSERT_TRUE(real);
        if (!announced)
            rootProperty.emplace(ready->substr(6));
        begin({0, sessionAddress, {"AT_SPI_BUS_ADDRESS=" + *real}, true});
        if (::testing::Test::HasFatalFailure())
            return;
        // Through the menu when the host never looked at the root window; as keys when the only
        // accessibility bus there is says nothing.
        const auto sent = Clock::now();
        const std::optional<ShortcutRoute> save = deliver(combo("s", kCommand));
        ASSERT_TRUE(save) << "the shortcut was never answered";
        std::printf("a shortcut answered after %lld ms\n",
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count()));
        if (announced)
            EXPECT_EQ(save->kind(), ShortcutRoute::Kind::keyEvent);
        else
            EXPECT_EQ(save, ShortcutRoute::menuItem("Save"));
        EXPECT_EQ(linesUntil(startsWith("activated ")).back(), "activated Save");
        // Later input goes on, and a check is answered.
        const std::optional<ShortcutRoute> print = deliver(combo("p", kCommand));
        ASSERT_TRUE(print);
        EXPECT_EQ(print->kind(), ShortcutRoute::Kind::keyEvent);
        EXPECT_EQ(keyLines(linesUntil(startsWith("key keyval=p "))), 1u);
        const KeyCombo crossed = combo("ø", kShiftCommand);
        EXPECT_EQ(check({crossed}), announced ? std::vector<KeyCombo>{crossed} : std::vector<KeyCombo>{});
    }

    std::optional<test::ChildProcess> silent;
    std::optional<test::ChildProcess> silentSession;
    std::optional<RootBusProperty> rootProperty;
};

TEST_F(MenuShortcutEndToEnd, AShortcutInTheMenuPressesTheItemAndTypesNothing) {
    begin({});
    struct Case {
        KeyCombo shortcut;
        const char* title;
    };
    const Case cases[] = {
        {combo("s", kCommand), "Save"},
        {combo("n", kCommand), "New"},
        {combo("S", kCommand), "Save"},                                       // as a phone may send it
        {combo("d", Modifiers{Modifiers::option, Modifiers::command}), "Deepest"}, // three menus down
        {combo("w", kCommand), "Wrap"},                                       // a check item
        {combo("+", kCommand), "Zoom"},                                       // a radio item
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(deliver(c.shortcut), ShortcutRoute::menuItem(c.title));
        const std::vector<std::string> lines = linesUntil(startsWith("activated "));
        EXPECT_EQ(lines.back(), std::string("activated ") + c.title);
        EXPECT_EQ(keyLines(lines), 0u);
    }
    // The insensitive Print offers no menu route: its shortcut goes as a key stroke, whose press
    // the window logs. Nothing else came before it: no item above was typed as well.
    const std::optional<ShortcutRoute> print = deliver(combo("p", kCommand));
    ASSERT_TRUE(print);
    EXPECT_EQ(print->kind(), ShortcutRoute::Kind::keyEvent);
    const std::vector<std::string> lines = linesUntil(startsWith("key keyval=p "));
    EXPECT_EQ(keyLines(lines), 1u);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), startsWith("activated ")), 0);
    EXPECT_TRUE(static_cast<unsigned>(std::stoul(lines.back().substr(lines.back().find("state=") + 6))) & kControlMask);
}

TEST_F(MenuShortcutEndToEnd, AnItemThatTurnedInsensitiveFallsBackToTheKeyStroke) {
    begin({});
    EXPECT_EQ(deliver(combo("s", kCommand)), ShortcutRoute::menuItem("Save"));
    EXPECT_EQ(linesUntil(startsWith("activated ")).back(), "activated Save");
    // Lock makes Save insensitive; the host's reading of the menu, still fresh, has Save.
    EXPECT_EQ(deliver(combo("l", kCommand)), ShortcutRoute::menuItem("Lock"));
    EXPECT_EQ(linesUntil(startsWith("activated ")).back(), "activated Lock");
    const std::optional<ShortcutRoute> save = deliver(combo("s", kCommand));
    ASSERT_TRUE(save);
    EXPECT_EQ(save->kind(), ShortcutRoute::Kind::keyEvent);
    const std::vector<std::string> lines = linesUntil(startsWith("key keyval=s "));
    EXPECT_EQ(keyLines(lines), 1u);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), startsWith("activated ")), 0);
}

TEST_F(MenuShortcutEndToEnd, AnItemTheApplicationRebuiltIsFoundAfresh) {
    begin({});
    EXPECT_EQ(deliver(combo("n", kCommand)), ShortcutRoute::menuItem("New"));
    EXPECT_EQ(linesUntil(startsWith("activated ")).back(), "activated New");
    EXPECT_EQ(deliver(combo("r", kCommand)), ShortcutRoute::menuItem("Rebuild"));
    EXPECT_EQ(linesUntil(startsWith("activated ")).back(), "activated Rebuild");
    // The host's reading, still fresh, holds the New that is gone: it reads the menu again and
    // presses the new one.
    EXPECT_EQ(deliver(combo("n", kCommand)), ShortcutRoute::menuItem("New"));
    const std::vector<std::string> lines = linesUntil(startsWith("activated "));
    EXPECT_EQ(lines.back(), "activated New");
    EXPECT_EQ(keyLines(lines), 0u);
}

TEST_F(MenuShortcutEndToEnd, AShortcutTheLayoutCannotTypeGoesThroughTheMenu) {
    begin({});
    const KeyCombo crossed = combo("ø", kShiftCommand); // no key of the US layout types ø
    const KeyCombo untypeable = combo("ß", kCommand);   // nor ß, and no item has it
    EXPECT_EQ(check({crossed, untypeable, combo("s", kCommand)}), std::vector<KeyCombo>{untypeable});
    EXPECT_EQ(deliver(crossed), ShortcutRoute::menuItem("Crossed"));
    const std::vector<std::string> lines = linesUntil(startsWith("activated "));
    EXPECT_EQ(lines.back(), "activated Crossed");
    EXPECT_EQ(keyLines(lines), 0u);
    EXPECT_EQ(deliver(untypeable), ShortcutRoute::unavailable());
}

TEST_F(MenuShortcutEndToEnd, WithoutAnAccessibilityBusShortcutsAreKeyStrokes) {
    // A session bus on which no accessibility bus runs, as on a desktop that never started one.
    std::optional<test::ChildProcess> bus =
        test::ChildProcess::start({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(bus);
    const std::optional<std::string> address = bus->readLine(std::chrono::seconds(10));
    ASSERT_TRUE(address && !address->empty());
    ASSERT_EQ(AccessibilityBusStatus(*address).read(), AccessibilityBusStatus::State::unreachable);
    begin({0, *address});

    const KeyCombo crossed = combo("ø", kShiftCommand);
    EXPECT_EQ(check({crossed, combo("s", kCommand)}), std::vector<KeyCombo>{crossed});
    const std::optional<ShortcutRoute> save = deliver(combo("s", kCommand));
    ASSERT_TRUE(save);
    EXPECT_EQ(save->kind(), ShortcutRoute::Kind::keyEvent);
    // The key reaches the window, where the application's own accelerator takes it.
    const std::vector<std::string> lines = linesUntil(is("activated Save"));
    EXPECT_EQ(keyLines(lines), 1u);
    EXPECT_EQ(deliver(crossed), ShortcutRoute::unavailable());
}

TEST_F(MenuShortcutEndToEnd, TheSessionAnswersWhileALargeMenuIsWalked) {
    begin({500});
    // The first shortcut walks the whole menu: Item 103 (Ctrl+Alt+Shift+Z) lies in its third
    // group. The phone pings from the moment it has sent it until the host has delivered it.
    const KeyCombo shortcut = combo("z", Modifiers{Modifiers::shift, Modifiers::option, Modifiers::command});
    const std::size_t before = countOf(HostEvent::Kind::shortcutDelivered);
    struct Pinging {
        std::vector<std::chrono::microseconds> times;
        bool answered = true;
        std::chrono::microseconds slowest() const {
            return times.empty() ? std::chrono::microseconds{0} : *std::max_element(times.begin(), times.end());
        }
        // The time 99 in 100 pongs took at most.
        std::chrono::microseconds mostly() const {
            std::vector<std::chrono::microseconds> sorted = times;
            std::sort(sorted.begin(), sorted.end());
            return sorted.empty() ? std::chrono::microseconds{0} : sorted[sorted.size() * 99 / 100];
        }
    };
    std::uint32_t id = 7000;
    const auto pingWhile = [&](const std::function<bool()>& going) {
        Pinging result;
        while (going() && result.answered) {
            const auto sent = Clock::now();
            result.answered = pings(*client, ++id, std::chrono::seconds(5));
            if (result.answered)
                result.times.push_back(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent));
        }
        return result;
    };
    // For comparison, the same pinging with nothing to walk.
    const auto quietEnd = Clock::now() + walkTime;
    const Pinging quiet = pingWhile([&] { return Clock::now() < quietEnd; });
    client->send(ControlMessage{ControlMessage::Input{InputEvent::shortcut(shortcut)}});
    const Pinging walking = pingWhile([&] { return countOf(HostEvent::Kind::shortcutDelivered) == before; });
    std::printf("a menu of 500 items more, %zu kept, walked in %.1f ms; while the host walked them: %zu pongs, 99%% within %.1f ms, the slowest "
                "after %.1f ms (with nothing to walk: %zu pongs, 99%% within %.1f ms, the slowest after %.1f ms)\n",
                itemsFound, walkTime.count() / 1000.0, walking.times.size(), walking.mostly().count() / 1000.0,
                walking.slowest().count() / 1000.0, quiet.times.size(), quiet.mostly().count() / 1000.0,
                quiet.slowest().count() / 1000.0);
    EXPECT_EQ(route(before), ShortcutRoute::menuItem("Item 103"));
    EXPECT_EQ(linesUntil(startsWith("activated ")).back(), "activated Item 103");
    // Items with a Super accelerator are not kept: the phone has no key for it.
    EXPECT_GE(itemsFound, 300u);
    EXPECT_TRUE(walking.answered);
    // The strand never waits for the walk: the shortcut went first, so a strand held by the walk
    // would answer the first ping only once the item was delivered, and the pinging would stop
    // there. How long the pongs took is printed above, not asserted: it says how busy the
    // machine is as much as anything.
    EXPECT_GE(walking.times.size(), 10u) << "pongs answered while the menu was walked";
}


// The host's resident memory, in KiB.
long residentKiB() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    long kib = 0;
    char line[256];
    while (status && std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1)
            break;
    if (status)
        std::fclose(status);
    return kib;
}

// A window whose application answers the accessibility bus itself with menus without end.
struct HostileApp {
    test::ChildProcess process;
    std::uint32_t window = 0;

    static std::optional<HostileApp> start(const std::string& mode) {
        std::optional<test::ChildProcess> process = test::ChildProcess::start(
            {"/usr/bin/env", "NO_AT_BRIDGE=1", "/usr/bin/python3", test::programBesideTests("skarvo-hostile-a11y-app.py"),
             "Hostile " + mode, mode});
        if (!process)
            return std::nullopt;
        const std::optional<std::string> first = process->readLine(std::chrono::seconds(20));
        if (!first || !first->starts_with("window "))
            return std::nullopt;
        return HostileApp{std::move(*process), static_cast<std::uint32_t>(std::stoul(first->substr(7)))};
    }
    // The calls it has answered so far.
    std::optional<long> calls() {
        ::kill(process.pid(), SIGUSR1);
        const std::optional<std::string> line = process.readLine(std::chrono::seconds(10));
        if (!line || !line->starts_with("calls "))
            return std::nullopt;
        return std::stol(line->substr(6));
    }
};

TEST_F(MenuShortcutEndToEnd, AHostileApplicationsMenusAreWalkedWithinBounds) {
    begin({});
    const std::uint32_t ordinary = window;
    const KeyCombo crossed = combo("ø", kShiftCommand); // only the ordinary application's menu has it
    const KeyCombo quit = combo("q", kCommand);
    const char* const modes[] = {"cycle", "breadth", "names", "count"};
    for (const char* mode : modes) {
        SCOPED_TRACE(mode);
        std::optional<HostileApp> hostile = HostileApp::start(mode);
        ASSERT_TRUE(hostile) << "the hostile application did not start";
        ShortcutCommands::startStream(*client, hostile->window, std::chrono::seconds{10}, [](const ControlMessage&) {});
        // The application is on the bus before its window shows; the host walks it for the shortcut.
        const long residentBefore = residentKiB();
        const std::optional<long> callsBefore = hostile->calls();
        const auto sent = Clock::now();
        const std::optional<ShortcutRoute> route = deliver(quit);
        const auto answered = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
        ASSERT_TRUE(route) << "the shortcut into the hostile application's window was never answered";
        const std::optional<long> callsAnswered = hostile->calls();
        ASSERT_TRUE(callsBefore && callsAnswered);
        if (route->kind() == ShortcutRoute::Kind::menuItem) {
            EXPECT_LE(std::get<ShortcutRoute::MenuItem>(route->value).title.size(), AtspiMenuSource::kLongestName);
        }
        // The walk ended with the answer: the ordinary application's check, walked after it,
        // finds the hostile one called no more.
        ShortcutCommands::startStream(*client, ordinary, std::chrono::seconds{10}, [](const ControlMessage&) {});
        EXPECT_EQ(check({crossed}), std::vector<KeyCombo>{});
        const std::optional<long> callsAfter = hostile->calls();
        ASSERT_TRUE(callsAfter);
        EXPECT_EQ(*callsAfter, *callsAnswered) << "the walk went on after its answer";
        const long grownKiB = residentKiB() - residentBefore;
        const double seconds = std::max(answered.count(), 1L) / 1000.0;
        std::printf("%s: answered after %lld ms, %ld calls (%.0f a second), resident memory grew %ld KiB\n", mode,
                    static_cast<long long>(answered.count()), *callsAnswered - *callsBefore,
                    (*callsAnswered - *callsBefore) / seconds, grownKiB);
        EXPECT_LE(answered, AtspiMenuSource::kWalkTime + std::chrono::seconds(3));
        EXPECT_LE(*callsAnswered - *callsBefore, static_cast<long>(AtspiMenuSource::kMostCalls) + 64);
        // The names: 512 KiB each, a few read at most. (The sanitizers' quarantine holds freed
        // memory for a while, so the bound is loose; unbounded, the walk grew by gigabytes.)
        if (std::string(mode) == "names") {
            EXPECT_LT(grownKiB, 256 * 1024);
        }
    }

}

// A walk in hand holds nothing up once the stream or the session that asked for it has ended:
// a check in the ordinary application's window, asked right after the stream switched away from
// the hostile one (or after the phone left and came back), is answered long before the walk's own
// time limit would have run out. Input queued before the switch still comes first, and the walk
// ends at its next call. (Nothing here waits for the hostile shortcut's answer.)
TEST_F(MenuShortcutEndToEnd, ACheckInAnotherWindowIsAnsweredWhileAHostileOneIsWalked) {
    begin({});
    const std::uint32_t ordinary = window;
    const KeyCombo crossed = combo("ø", kShiftCommand); // only the ordinary application's menu has it
    const KeyCombo quit = combo("q", kCommand);
    struct Case {
        const char* name;
        bool phoneLeaves; // else the stream moves to the ordinary window
    };
    const Case cases[] = {{"the stream moves to another window", false}, {"the phone leaves and comes back", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<HostileApp> hostile = HostileApp::start("breadth");
        ASSERT_TRUE(hostile) << "the hostile application did not start";
        ShortcutCommands::startStream(*client, hostile->window, std::chrono::seconds{10}, [](const ControlMessage&) {});
        const long idle = hostile->calls().value_or(0);
        client->send(ControlMessage{ControlMessage::Input{InputEvent::shortcut(quit)}});
        const auto walked = Clock::now();
        ASSERT_TRUE(test::eventually([&] { return hostile->calls().value_or(0) > idle; }, std::chrono::seconds(10)))
            << "the host did not begin to walk the hostile application";
        if (c.phoneLeaves) {
            client.reset();
            client = connect(phone);
        }
        ShortcutCommands::startStream(*client, ordinary, std::chrono::seconds{10}, [](const ControlMessage&) {});
        const auto asked = Clock::now();
        EXPECT_EQ(check({crossed}), std::vector<KeyCombo>{});
        const auto answered = Clock::now();
        const long calls = hostile->calls().value_or(0) - idle;
        std::printf("%s: a check in another window while the hostile one was walked answered after %lld ms (%lld ms "
                    "after the walk began; the hostile application answered %ld calls)\n",
                    c.name,
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(answered - asked).count()),
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(answered - walked).count()),
                    calls);
        // Left to its own bounds, the walk would have held the check until the first of them ran
        // out: its time limit, or its calls at several thousand a second.
        EXPECT_LT(answered - walked, AtspiMenuSource::kWalkTime) << "the check waited for the walk";
        EXPECT_LT(calls, static_cast<long>(AtspiMenuSource::kMostCalls)) << "the walk ran until its calls ran out";
    }
}

// A session bus with an accessibility bus of the test's own, which it can stop and start again.
struct PrivateAccessibilityBus {
    std::optional<test::ChildProcess> session;
    std::optional<test::ChildProcess> launcher;
    std::string sessionAddress;

    static std::optional<PrivateAccessibilityBus> start() {
        PrivateAccessibilityBus bus;
        bus.session = test::ChildProcess::start({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
        if (!bus.session)
            return std::nullopt;
        const std::optional<std::string> address = bus.session->readLine(std::chrono::seconds(10));
        if (!address || address->empty())
            return std::nullopt;
        bus.sessionAddress = *address;
        if (!bus.startLauncher())
            return std::nullopt;
        return bus;
    }
    // The launcher runs away from the display, so that the display's own accessibility bus
    // (which the X root window names) stays what the other tests see.
    bool startLauncher() {
        launcher = test::ChildProcess::start({"/usr/bin/env", "-u", "DISPLAY",
                                              "DBUS_SESSION_BUS_ADDRESS=" + sessionAddress,
                                              "/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"});
        return launcher && test::eventually([&] { return a11yAddress().has_value(); }, std::chrono::seconds(10));
    }
    std::optional<std::string> a11yAddress() const { return AccessibilityBusStatus(sessionAddress).busAddress(); }
    // Stops the launcher, which ends its bus, and waits until the session bus has no launcher.
    bool stopLauncher() {
        if (launcher)
            ::kill(launcher->pid(), SIGTERM);
        const bool gone =
            test::eventually([&] { return !a11yAddress().has_value(); }, std::chrono::seconds(10));
        launcher.reset();
        return gone;
    }
};

TEST_F(MenuShortcutEndToEnd, MenusComeBackAfterTheAccessibilityBusRestarts) {
    std::optional<PrivateAccessibilityBus> bus = PrivateAccessibilityBus::start();
    ASSERT_TRUE(bus) << "no private accessibility bus";
    const std::optional<std::string> a11y = bus->a11yAddress();
    ASSERT_TRUE(a11y);
    begin({0,
           bus->sessionAddress,
           {"DBUS_SESSION_BUS_ADDRESS=" + bus->sessionAddress, "AT_SPI_BUS_ADDRESS=" + *a11y},
           false,
           bus->sessionAddress});
    EXPECT_EQ(deliver(combo("s", kCommand)), ShortcutRoute::menuItem("Save"));
    EXPECT_EQ(linesUntil(startsWith("activated ")).back(), "activated Save");

    ASSERT_TRUE(bus->stopLauncher());
    ASSERT_TRUE(bus->startLauncher());
    const auto restarted = Clock::now();
    const std::optional<std::string> again = bus->a11yAddress();
    ASSERT_TRUE(again);
    // The application's own connection went with the bus: it is started again on the new one,
    // while the host runs on.
    const Options options{0, bus->sessionAddress,
                          {"DBUS_SESSION_BUS_ADDRESS=" + bus->sessionAddress, "AT_SPI_BUS_ADDRESS=" + *again}};
    startMenuApp(options);
    ASSERT_FALSE(HasFatalFailure());
    const auto shown = Clock::now();
    ShortcutCommands::startStream(*client, window, std::chrono::seconds{10}, [](const ControlMessage&) {});
    std::optional<ShortcutRoute> route;
    const bool through = test::eventually(
        [&] {
            route = deliver(combo("n", kCommand));
            return route == ShortcutRoute::menuItem("New");
        },
        std::chrono::seconds(10));
    const auto now = Clock::now();
    const auto sinceShown = std::chrono::duration_cast<std::chrono::milliseconds>(now - shown);
    std::printf("a menu shortcut went through the menu %lld ms after the accessibility bus restarted, %lld ms after "
                "the application showed its window there\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(now - restarted).count()),
                static_cast<long long>(sinceShown.count()));
    EXPECT_TRUE(through) << "the last route: " << (route ? static_cast<int>(route->kind()) : -1);
    EXPECT_LE(sinceShown, std::chrono::seconds(5));
}

// A bus that accepts and never answers, named by the root window (which any X client may set)
// or by the session bus: a shortcut into a window is answered, later input goes on, a check is
// answered and the host stops within 2 s.
TEST_F(MenuShortcutEndToEnd, ASilentAccessibilityBusNamedByTheRootWindowHoldsNothingUp) {
    silentBus(false);
}

TEST_F(MenuShortcutEndToEnd, ASilentAccessibilityBusNamedByTheSessionBusHoldsNothingUp) {
    silentBus(true);
}

} // namespace
} // namespace skarvo::e2e
