// ShortcutLayoutTests.cpp
//
// The phone's shortcuts on keyboard layouts whose keys differ from a US keyboard's, against the
// real host on the test display: its X11 window system, XTest injector and menu source on the
// accessibility bus, a GTK 3 and a Qt 6 application of the tests' own, each with its shortcuts
// on menu items and without menus, and the phone's shortcut check and shortcuts. For every
// layout and shortcut the test notes the route the host took and what the application did, and
// holds the check to what delivery did. The layout is set with setxkbmap and put back to us.
#include "StreamingHostFixture.hpp"

#include "HostKit/Assembly/DesktopServices.hpp"
#include "HostKit/Accessibility/AccessibilityBusStatus.hpp"
#include "HostKit/Accessibility/AtspiMenuSource.hpp"
#include "HostKit/X11/TestWindows.hpp"
#include "tools/skarvo-phone/ClipCommand.hpp"
#include "tools/skarvo-phone/ShortcutCommands.hpp"

#include <cstdio>
#include <filesystem>
#include <set>

namespace skarvo::e2e {
namespace {

using namespace std::chrono_literals;

const Modifiers kCommand = Modifiers::command;
const Modifiers kCommandOption{Modifiers::command, Modifiers::option};

// A shortcut of the table and the action the applications run for it.
struct Shortcut {
    const char* label;
    KeyCombo combo;
    const char* action;
};

const Shortcut kShortcuts[] = {
    {"command+c", KeyCombo::character("c", kCommand), "Copy"},
    {"command+v", KeyCombo::character("v", kCommand), "Paste"},
    {"command+z", KeyCombo::character("z", kCommand), "Undo"},
    {"command+s", KeyCombo::character("s", kCommand), "Save"},
    {"command+option+a", KeyCombo::character("a", kCommandOption), "AltA"},
    {"command+option+t", KeyCombo::character("t", kCommandOption), "AltT"},
    {"command+\xC3\xB8", KeyCombo::character("\xC3\xB8", kCommand), "Oslash"},
};
// Bound in every application to Control+F5, a key on every layout: once it has run, whatever
// the shortcuts before it did has shown.
const KeyCombo kMark = KeyCombo::named(NamedKey::f5, kCommand);

std::string routeName(const ShortcutRoute& route) {
    switch (route.kind()) {
    case ShortcutRoute::Kind::menuItem: return "menu item";
    case ShortcutRoute::Kind::keyEvent: return "key event";
    case ShortcutRoute::Kind::unavailable: return "unavailable";
    }
    return "?";
}

class ShortcutLayoutEndToEnd : public StreamingHostFixture {
protected:
    ShortcutLayoutEndToEnd() : StreamingHostFixture("Layout phone") {}

    struct App {
        std::string name;
        bool menus = false;
        std::optional<test::ChildProcess> process;
        std::uint32_t window = 0;
    };

    void SetUp() override {
        driver = test::DesktopDriver::open();
        SKARVO_REQUIRE_SERVICE(driver.has_value(), "an X display with a window manager");
        SKARVO_REQUIRE_SERVICE(AccessibilityBusStatus().read() == AccessibilityBusStatus::State::on,
                               "the accessibility bus, enabled (scripts/services.sh)");
        ASSERT_EQ(std::system("setxkbmap us"), 0);
        services = x11SessionServices();
        pipelines->geometry = CaptureGeometry{PlaneRect{0, 0, 1, 1}, PlaneSize{480, 320}};
        StreamingHostFixture::SetUp();
        client = connect(phone);
    }

    void TearDown() override {
        client.reset();
        StreamingHostFixture::TearDown();
        EXPECT_EQ(std::system("setxkbmap us"), 0);
    }

    // Starts an application and waits for its window (and its menus on the bus, if it has any).
    void start(App& app, std::vector<std::string> command) {
        app.process = test::ChildProcess::start(command);
        ASSERT_TRUE(app.process) << app.name;
        const std::optional<std::string> first = app.process->readLine(20s);
        ASSERT_TRUE(first && first->starts_with("window ")) << app.name << ": " << first.value_or("(nothing)");
        app.window = static_cast<std::uint32_t>(std::stoul(first->substr(7)));
        if (!app.menus)
            return;
        AtspiMenuSource reader;
        ASSERT_TRUE(test::eventually([&] { return !reader.walk(app.process->pid(), {}).empty(); }, 20s))
            << app.name << ": the menus did not show on the accessibility bus";
    }
    void startGtk(App& app, const std::string& mode) {
        start(app, {"/usr/bin/python3", test::programBesideTests("skarvo-shortcut-app.py"), app.name, mode});
    }
    void startQt(App& app, const std::string& mode) {
        start(app, {"env", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "QT_ACCESSIBILITY=1", "QT_QPA_PLATFORM=xcb",
                    test::programBesideTests("skarvo-qt-shortcut-app"), app.name, mode});
    }

    void stream(std::uint32_t window) {
        ShortcutCommands::startStream(*client, window, 10s, [](const ControlMessage&) {});
    }

    std::vector<KeyCombo> check(const std::vector<KeyCombo>& combos) {
        client->send(ControlMessage{ControlMessage::ShortcutCheck{combos}});
        const std::optional<ControlMessage> answer = receiveFirst(
            *client, [](const ControlMessage& m) { return m.kind() == ControlMessage::Kind::shortcutsUnavailable; }, 10s);
        if (!answer) {
            ADD_FAILURE() << "no answer to the shortcut check";
            return combos;
        }
        return std::get<ControlMessage::ShortcutsUnavailable>(answer->value).combos;
    }

    // The routes of the shortcuts delivered from the `first`th on (from 0).
    std::vector<ShortcutRoute> routesFrom(std::size_t first) {
        std::vector<ShortcutRoute> routes;
        for (const Recorded& recorded : events())
            if (const auto* delivered = std::get_if<HostEvent::ShortcutDelivered>(&recorded.event.value)) {
                if (first == 0)
                    routes.push_back(delivered->route);
                else
                    --first;
            }
        return routes;
    }

    std::optional<test::DesktopDriver> driver;
    std::unique_ptr<PhoneClient> client;
};

TEST_F(ShortcutLayoutEndToEnd, EveryLayoutAndShortcutInGtkAndQtWithAndWithoutMenus) {
    const std::filesystem::path qtApp = test::programBesideTests("skarvo-qt-shortcut-app");
    SKARVO_REQUIRE_SERVICE(std::filesystem::exists(qtApp), "the Qt 6 test application (qt6-base-dev)");
    App apps[] = {{"GTK menus", true}, {"GTK keys", false}, {"Qt menus", true}, {"Qt keys", false}};
    startGtk(apps[0], "--menus");
    startGtk(apps[1], "--keys");
    startQt(apps[2], "--menus");
    startQt(apps[3], "--keys");
    for (const App& app : apps)
        ASSERT_NE(app.window, 0u) << app.name;

    std::vector<KeyCombo> combos;
    for (const Shortcut& shortcut : kShortcuts)
        combos.push_back(shortcut.combo);
    std::printf("%-6s | %-9s | %-16s | %-11s | %s\n", "layout", "app", "shortcut", "route", "effect");
    for (const char* layout : {"us", "de", "no", "fr", "ru", "ru,us", "el"}) {
        ASSERT_EQ(std::system(("setxkbmap '" + std::string(layout) + "'").c_str()), 0);
        for (App& app : apps) {
            SCOPED_TRACE(std::string(layout) + ", " + app.name);
            stream(app.window);
            const std::vector<KeyCombo> unavailable = check(combos);
            const std::size_t before = countOf(HostEvent::Kind::shortcutDelivered);
            for (const KeyCombo& combo : combos)
                client->send(ControlMessage{ControlMessage::Input{InputEvent::shortcut(combo)}});
            client->send(ControlMessage{ControlMessage::Input{InputEvent::shortcut(kMark)}});
            ASSERT_TRUE(waitForCount(HostEvent::Kind::shortcutDelivered, before + combos.size() + 1));
            const std::vector<ShortcutRoute> routes = routesFrom(before);
            ASSERT_EQ(routes.size(), combos.size() + 1);

            // What the application did: keys show before the mark's; a menu item pressed over the
            // bus may run a moment later, so its action is waited for as well.
            std::set<std::string> awaited{"Mark"};
            for (std::size_t index = 0; index < combos.size(); ++index)
                if (routes[index].kind() == ShortcutRoute::Kind::menuItem)
                    awaited.insert(kShortcuts[index].action);
            std::multiset<std::string> ran;
            while (!std::includes(ran.begin(), ran.end(), awaited.begin(), awaited.end())) {
                const std::optional<std::string> line = app.process->readLine(10s);
                if (!line)
                    break;
                if (line->starts_with("activated "))
                    ran.insert(line->substr(10));
            }
            EXPECT_EQ(ran.count("Mark"), 1u) << "the mark did not run";

            for (std::size_t index = 0; index < combos.size(); ++index) {
                const Shortcut& shortcut = kShortcuts[index];
                SCOPED_TRACE(shortcut.label);
                const ShortcutRoute& route = routes[index];
                const bool listed = std::find(unavailable.begin(), unavailable.end(), shortcut.combo) != unavailable.end();
                const bool delivered = route.kind() != ShortcutRoute::Kind::unavailable;
                const std::size_t times = ran.count(shortcut.action);
                std::printf("%-6s | %-9s | %-16s | %-11s | %s\n", layout, app.name.c_str(), shortcut.label,
                            routeName(route).c_str(), times == 1 ? shortcut.action : times == 0 ? "-" : "twice");
                std::fflush(stdout);
                EXPECT_NE(listed, delivered) << "the check and the delivery disagree";
                // A key of the layout's third level (Control with AltGr) is matched by GTK, and by
                // Qt only some of the time on some layouts: noted in the table, not held to.
                const auto* key = std::get_if<ShortcutRoute::KeyEvent>(&route.value);
                const bool thirdLevel = key && key->modifiers.contains(Modifiers::option) &&
                                        !shortcut.combo.modifiers.contains(Modifiers::option);
                if (!(thirdLevel && app.name.starts_with("Qt"))) {
                    EXPECT_EQ(times, delivered ? 1u : 0u) << "route " << routeName(route);
                }
                // Every application has menu items for all of them: the menu takes them all.
                if (app.menus) {
                    EXPECT_EQ(route.kind(), ShortcutRoute::Kind::menuItem);
                }
            }
            // Nothing ran that no shortcut asked for.
            for (const std::string& action : ran) {
                EXPECT_TRUE(action == "Mark" || std::any_of(std::begin(kShortcuts), std::end(kShortcuts),
                                                            [&](const Shortcut& s) { return action == s.action; }))
                    << action;
            }
        }
    }
}

TEST_F(ShortcutLayoutEndToEnd, APasteFromThePhoneReachesAGtkEntryOnRussian) {
    ASSERT_EQ(std::system("setxkbmap ru"), 0);
    App entry{"GTK entry", false};
    startGtk(entry, "--entry");
    stream(entry.window);
    const std::string text = "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 paste";
    const std::optional<ClipboardResult> result =
        ClipCommand::send(*client, *ClipboardContent::fromText(text), ClipboardReason::paste, 1, Clock::now() + 10s, {});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, ClipboardResult::Outcome::pasted);
    std::string hex;
    for (const unsigned char byte : text) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    bool arrived = false;
    while (const std::optional<std::string> line = entry.process->readLine(10s))
        if (*line == "text " + hex) {
            arrived = true;
            break;
        }
    EXPECT_TRUE(arrived) << "the entry did not get the phone's text";
}

TEST_F(ShortcutLayoutEndToEnd, ThePhonesCopyOnALayoutWithoutLatinLettersSendsTheSelectionToThePhone) {
    // The copy shortcut goes as Control+Insert where no group types a Latin c, as Control+C on
    // the key of a group that does; either way the copy it makes reaches the phone through the
    // clipboard's watch for the copy of a phone's shortcut.
    const struct {
        const char* layout;
        const char* text;
    } cases[] = {
        {"ru", "\xD0\xBA\xD0\xBE\xD0\xBF\xD0\xB8\xD1\x8F ru"},
        {"el", "\xCE\xB1\xCE\xBD\xCF\x84\xCE\xAF\xCE\xB3\xCF\x81\xCE\xB1\xCF\x86\xCE\xBF el"},
        {"ru,us", "\xD0\xBA\xD0\xBE\xD0\xBF\xD0\xB8\xD1\x8F ru,us"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        ASSERT_EQ(std::system(("setxkbmap '" + std::string(c.layout) + "'").c_str()), 0);
        App entry{std::string("Copy on ") + c.layout, false};
        start(entry, {"/usr/bin/python3", test::programBesideTests("skarvo-shortcut-app.py"), entry.name, "--entry",
                      c.text});
        stream(entry.window);
        const std::size_t before = countOf(HostEvent::Kind::shortcutDelivered);
        client->send(ControlMessage{ControlMessage::Input{InputEvent::shortcut(kShortcuts[0].combo)}});
        const ClipCommand::Received received = ClipCommand::receive(*client, Clock::now() + 10s, {});
        ASSERT_TRUE(received.content) << "the copy did not reach the phone";
        EXPECT_EQ(received.transfer->reason, ClipboardReason::copied);
        EXPECT_EQ(received.content->text(), std::string(c.text));
        ASSERT_TRUE(waitForCount(HostEvent::Kind::shortcutDelivered, before + 1));
        EXPECT_EQ(routesFrom(before).at(0).kind(), ShortcutRoute::Kind::keyEvent);
    }
}

} // namespace
} // namespace skarvo::e2e
