// MenuShortcutTests.cpp
//
// Shortcuts through the streamed application's own menus, against the real host on the test
// display: the host's X11 window system and XTest injector, the accessibility bus of the test
// services, and a GTK application of the tests' own that logs its menu items' activations and
// every key press its window gets. A stand-in capture reports the picture geometry.
#include "StreamingHostFixture.hpp"

#include "HostKit/Assembly/AppServices.hpp"
#include "HostKit/Assembly/DesktopServices.hpp"
#include "HostKit/Linux/AccessibilityBusStatus.hpp"
#include "HostKit/Linux/AtspiMenuSource.hpp"
#include "HostKit/Linux/TestWindows.hpp"
#include "HostKit/Linux/X11WindowSystem.hpp"
#include "tools/skarvo-phone/ShortcutCommands.hpp"

#include <cstdio>

namespace skarvo::e2e {
namespace {

constexpr unsigned kControlMask = 4;

KeyCombo combo(const std::string& character, Modifiers modifiers) {
    return KeyCombo{KeyCombo::Key::character(character), modifiers};
}

const Modifiers kCommand = Modifiers::command;
const Modifiers kShiftCommand{Modifiers::shift, Modifiers::command};

class MenuShortcutEndToEnd : public StreamingHostFixture {
protected:
    MenuShortcutEndToEnd() : StreamingHostFixture("Menu phone") {}

    struct Options {
        int extraItems = 0;
        // The session bus the host looks for the accessibility bus on; empty: the test services'.
        std::string sessionBus;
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
        std::vector<std::string> arguments{"/usr/bin/python3", test::programBesideTests("skarvo-menu-app.py"),
                                           "Menu app"};
        if (options.extraItems > 0)
            arguments.insert(arguments.end(), {"--extra", std::to_string(options.extraItems)});
        app = test::ChildProcess::start(arguments);
        ASSERT_TRUE(app);
        const std::optional<std::string> first = app->readLine(std::chrono::seconds(20));
        ASSERT_TRUE(first && first->starts_with("window ")) << first.value_or("(nothing)");
        window = static_cast<std::uint32_t>(std::stoul(first->substr(7)));

        // The application's menus are on the bus once it has registered there; the walk that
        // finds them is timed.
        AtspiMenuSource reader;
        std::vector<MenuItem> items;
        const bool found = test::eventually(
            [&] {
                const auto started = Clock::now();
                items = reader.walk(app->pid());
                walkTime = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
                return !items.empty();
            },
            std::chrono::seconds(20));
        ASSERT_TRUE(found) << "the application's menus did not show on the accessibility bus";
        std::printf("menu walk of %zu items: %.1f ms\n", items.size(), walkTime.count() / 1000.0);
        itemsFound = items.size();

        services = x11SessionServices();
        if (!options.sessionBus.empty()) {
            auto windowSystem = std::make_shared<X11WindowSystem>("", xdgDesktopApps().identity);
            services.injectors = x11InputInjectors("", services.windows, windowSystem,
                                                   std::make_shared<AtspiMenuSource>(options.sessionBus));
        }
        pipelines->geometry = CaptureGeometry{PlaneRect{0, 0, 1, 1}, PlaneSize{640, 400}};
        StreamingHostFixture::SetUp();
        client = connect(phone);
        ShortcutCommands::startStream(*client, window, std::chrono::seconds{10}, [](const ControlMessage&) {});
    }

    void TearDown() override {
        client.reset();
        StreamingHostFixture::TearDown();
    }

    // Sends the shortcut and answers the route the host reports for it.
    std::optional<ShortcutRoute> deliver(const KeyCombo& shortcut) {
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

} // namespace
} // namespace skarvo::e2e
