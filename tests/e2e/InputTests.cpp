// InputTests.cpp
//
// The phone's input against the real host on the test display: the host's own X11 window
// system and XTest injector, a stand-in capture that reports a picture geometry, the phone's
// input commands over loopback TLS, and a test client that logs every event its window gets.
// The keyboard layout is switched with setxkbmap for some checks and put back to us afterwards.
// The tests wait for the events they expect; only the checks that something does not arrive
// watch for a short quiet time.
#include "StreamingHostFixture.hpp"

#include "HostKit/Assembly/DesktopServices.hpp"
#include "HostKit/X11/TestWindows.hpp"
#include "HostKit/X11/Connection.hpp"
#include "StreamCore/Text/UnicodeText.hpp"
#include "StreamCore/Shortcuts/ShortcutLibrary.hpp"
#include "tools/skarvo-phone/InputCommands.hpp"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace skarvo::e2e {
namespace {

constexpr unsigned kShiftMask = 1;
constexpr unsigned kControlMask = 4;
constexpr unsigned kAltMask = 8;      // Mod1
constexpr unsigned kButton1Mask = 0x100;
// How soon the typing stops once the phone has gone or the host has stopped.
constexpr std::chrono::milliseconds kTypingStopsWithin{1000};

// One line of the logging client, split into its word and key=value fields.
struct Logged {
    std::string what;
    std::map<std::string, std::string> fields;

    int number(const std::string& name) const { return std::stoi(fields.at(name)); }
    unsigned state() const { return static_cast<unsigned>(std::stoul(fields.at("state"))); }
    std::string text() const {
        const std::string& hex = fields.at("text");
        std::string bytes;
        for (std::size_t at = 0; hex != "-" && at + 1 < hex.size(); at += 2)
            bytes += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
        return bytes;
    }
};

Logged parse(const std::string& line) {
    Logged logged;
    std::istringstream words(line);
    words >> logged.what;
    std::string field;
    while (words >> field)
        if (const auto equals = field.find('='); equals != std::string::npos)
            logged.fields[field.substr(0, equals)] = field.substr(equals + 1);
    return logged;
}

std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[4096];
        while (const std::size_t count = std::fread(chunk, 1, sizeof chunk, pipe))
            output.append(chunk, count);
        ::pclose(pipe);
    }
    return output;
}

void setLayout(const std::string& layout) { ASSERT_EQ(std::system(("setxkbmap " + layout).c_str()), 0) << layout; }

// Counts the keymap changes of the display's core keyboard, as every XKB client is told of them.
class KeymapChanges {
public:
    KeymapChanges() : display_(XOpenDisplay(nullptr)) {
        if (!display_)
            return;
        int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        XkbQueryExtension(display_, &opcode, &xkbEvent_, &error, &major, &minor);
        XkbSelectEvents(display_, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
        XSync(display_, False);
    }
    ~KeymapChanges() {
        if (display_)
            XCloseDisplay(display_);
    }
    // The changes told since the last call.
    int take() {
        if (!display_)
            return -1;
        XSync(display_, False);
        int changes = 0;
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            const auto* xkb = reinterpret_cast<const XkbEvent*>(&event);
            // Each device of the keyboard is told of a change, the core keyboard twice: count
            // the events of the last device told.
            if (event.type != xkbEvent_ || xkb->any.xkb_type != XkbMapNotify)
                continue;
            device_ = std::max(device_, static_cast<int>(xkb->any.device));
            changes += static_cast<int>(xkb->any.device) == device_;
        }
        return changes;
    }

private:
    Display* display_ = nullptr;
    int xkbEvent_ = 0;
    int device_ = -1;
};

// CPU time the window manager has used so far (its process found through the server's client ids).
std::optional<std::chrono::milliseconds> windowManagerCPU(Display* display) {
    const std::optional<X11Connection> connection = X11Connection::open(DisplayString(display));
    if (!connection)
        return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False), 0,
                       1, False, XA_WINDOW, &type, &format, &count, &after, &data);
    if (!data)
        return std::nullopt;
    const Window check = count == 1 ? *reinterpret_cast<Window*>(data) : None;
    XFree(data);
    const std::optional<std::int32_t> pid = connection->serverPID(check);
    if (!pid)
        return std::nullopt;
    std::ifstream stat("/proc/" + std::to_string(*pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long long ticks = 0;
    for (int index = 3; fields >> field; ++index)
        if (index == 14 || index == 15)
            ticks += std::stoll(field); // user and system time
    return std::chrono::milliseconds(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
}

class InputEndToEnd : public StreamingHostFixture {
protected:
    InputEndToEnd() : StreamingHostFixture("Input phone") {}

    void SetUp() override {
        driver = test::DesktopDriver::open();
        SKARVO_REQUIRE_SERVICE(driver.has_value(), "an X display with a window manager");
        pointerAtStart = pointer();
        logger = test::ChildProcess::start(windowClient());
        ASSERT_TRUE(logger);
        const std::optional<std::string> first = logger->readLine(std::chrono::seconds(10));
        ASSERT_TRUE(first && first->starts_with("window ")) << first.value_or("(nothing)");
        window = static_cast<std::uint32_t>(std::stoul(first->substr(7)));
        setLayout("us");
        services = x11SessionServices();
        pipelines->geometry = CaptureGeometry{PlaneRect{0.1, 0, 0.8, 1}, PlaneSize{800, 600}};
        StreamingHostFixture::SetUp();
        client = connect(phone);
        ShortcutCommands::startStream(*client, window, std::chrono::seconds{10}, [](const ControlMessage&) {});
    }

    void TearDown() override {
        client.reset();
        StreamingHostFixture::TearDown();
        if (driver) {
            setLayout("us");
            // The pointer goes back where it was: it is shared, and what other suites see depends on it.
            XWarpPointer(driver->display(), None, DefaultRootWindow(driver->display()), 0, 0, 0, 0,
                         pointerAtStart.first, pointerAtStart.second);
            XSync(driver->display(), False);
        }
    }

    // The client whose window the phone's input goes to: the logging client, unless a test
    // names another that prints the same lines.
    virtual std::vector<std::string> windowClient() const {
        return {test::programBesideTests("skarvo-input-log"), "Input log", "800", "600"};
    }

    std::pair<int, int> pointer() const {
        Window root = None, child = None;
        int x = 0, y = 0, windowX = 0, windowY = 0;
        unsigned mask = 0;
        XQueryPointer(driver->display(), DefaultRootWindow(driver->display()), &root, &child, &x, &y, &windowX,
                      &windowY, &mask);
        return {x, y};
    }

    // Runs a phone command against the stream (no --window: the stream runs already).
    void phoneCommand(const std::vector<std::string>& words) {
        PhoneArguments arguments = PhoneArguments::parse(words);
        ASSERT_EQ(InputCommands::run(*client, arguments, [this](const ControlMessage& m) { arrived.push_back(m); }), 0);
    }
    void sendInput(const std::vector<InputEvent>& events) {
        for (const InputEvent& event : events)
            client->send(ControlMessage{ControlMessage::Input{event}});
        ASSERT_TRUE(pings(*client, ++pingID));
    }

    // The logged input lines from now until `done` holds of them (focus lines are left out).
    std::vector<Logged> logUntil(const std::function<bool(const std::vector<Logged>&)>& done,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        const auto deadline = Clock::now() + timeout;
        while (!done(log)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                break;
            if (const std::optional<std::string> line = logger->readLine(left)) {
                Logged logged = parse(*line);
                if (!logged.what.starts_with("focus"))
                    log.push_back(std::move(logged));
            }
        }
        return std::exchange(log, {});
    }
    // Whatever arrives within `quiet`.
    std::vector<Logged> logFor(std::chrono::milliseconds quiet) {
        return logUntil([](const std::vector<Logged>&) { return false; }, quiet);
    }
    static auto count(const std::string& what, std::size_t wanted) {
        return [what, wanted](const std::vector<Logged>& lines) {
            return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const Logged& l) {
                       return l.what == what;
                   })) >= wanted;
        };
    }
    // The lines as "what keysym", pointer motion left out.
    static std::vector<std::string> sequence(const std::vector<Logged>& lines) {
        std::vector<std::string> order;
        for (const Logged& line : lines)
            if (line.what != "motion")
                order.push_back(line.what + (line.fields.count("keysym") ? " " + line.fields.at("keysym") : ""));
        return order;
    }
    static std::vector<Logged> only(const std::vector<Logged>& lines, const std::string& what) {
        std::vector<Logged> kept;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(kept), [&](const Logged& l) { return l.what == what; });
        return kept;
    }

    // What typing one long text while the phone pings showed.
    struct TypingRun {
        std::string typed;
        std::chrono::milliseconds slowestPong{0};
        int pongs = 0;
        bool sessionKept = false;
        bool keymapPutBack = false;
        int keymapChanges = 0;
        std::chrono::milliseconds typingTime{0};
        std::chrono::milliseconds managerCPUWhileTyping{0};
        std::chrono::milliseconds managerCPUAfter{0}; // from the text's end until a second later
        std::chrono::milliseconds newWindowMapped{0};
    };

    // Sends `text` in one message and pings every 200 ms until it has arrived in the window.
    TypingRun typeWhilePinging(const std::string& text) {
        TypingRun result;
        const std::string keymap = run("xmodmap -pke");
        KeymapChanges changes;
        changes.take();
        const std::optional<std::chrono::milliseconds> cpuAtStart = windowManagerCPU(driver->display());
        const auto started = Clock::now();
        client->send(ControlMessage{ControlMessage::Input{InputEvent::text(text)}});

        std::atomic<bool> arrived{false};
        std::thread pinger([&] {
            std::uint32_t id = 5000;
            try {
                while (!arrived) {
                    const auto sent = Clock::now();
                    if (!pings(*client, ++id, std::chrono::seconds(10)))
                        return;
                    result.slowestPong = std::max(result.slowestPong,
                                                  std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent));
                    ++result.pongs;
                    std::this_thread::sleep_until(sent + std::chrono::milliseconds(200));
                }
            } catch (const PhoneError&) {
                return; // the host ended the session
            }
        });
        const auto deadline = Clock::now() + std::chrono::minutes(3);
        while (result.typed.size() < text.size() && Clock::now() < deadline)
            if (const std::optional<std::string> line = logger->readLine(std::chrono::seconds(1)))
                if (const Logged logged = parse(*line); logged.what == "key-press")
                    result.typed += logged.text();
        const auto typedAt = Clock::now();
        result.typingTime = std::chrono::duration_cast<std::chrono::milliseconds>(typedAt - started);
        const std::optional<std::chrono::milliseconds> cpuAtEnd = windowManagerCPU(driver->display());
        arrived = true;
        pinger.join();
        result.sessionKept = pings(*client, ++pingID);

        // The desktop afterwards: a new window maps, and the window manager is not left busy.
        const unsigned long fresh = driver->openOwnWindow("After typing", 200, 100);
        const auto viewable = [&] {
            XWindowAttributes attributes{};
            return XGetWindowAttributes(driver->display(), fresh, &attributes) && attributes.map_state == IsViewable;
        };
        test::eventually(viewable, std::chrono::seconds(30));
        result.newWindowMapped = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - typedAt);
        std::this_thread::sleep_until(typedAt + std::chrono::seconds(1));
        const std::optional<std::chrono::milliseconds> cpuAfter = windowManagerCPU(driver->display());
        driver->close(fresh);
        if (cpuAtStart && cpuAtEnd && cpuAfter) {
            result.managerCPUWhileTyping = *cpuAtEnd - *cpuAtStart;
            result.managerCPUAfter = *cpuAfter - *cpuAtEnd;
        }
        // The borrowed keys go back once the injector has been idle a moment.
        result.keymapPutBack = test::eventually([&] { return run("xmodmap -pke") == keymap; }, std::chrono::seconds(5));
        result.keymapChanges = changes.take();
        return result;
    }

    static void expectCalm(const TypingRun& run, const std::string& text) {
        std::printf("typed %zu bytes in %lld ms: slowest pong %lld ms of %d, keymap changes %d, window manager CPU "
                    "%lld ms while typing and %lld ms in the second after, new window mapped after %lld ms\n",
                    text.size(), static_cast<long long>(run.typingTime.count()),
                    static_cast<long long>(run.slowestPong.count()), run.pongs, run.keymapChanges,
                    static_cast<long long>(run.managerCPUWhileTyping.count()),
                    static_cast<long long>(run.managerCPUAfter.count()),
                    static_cast<long long>(run.newWindowMapped.count()));
        EXPECT_TRUE(run.typed == text) << "typed " << run.typed.size() << " of " << text.size() << " bytes";
        EXPECT_TRUE(run.sessionKept);
        EXPECT_GT(run.pongs, 0);
        EXPECT_LE(run.slowestPong, std::chrono::milliseconds(100));
        EXPECT_TRUE(run.keymapPutBack);
        EXPECT_LE(run.managerCPUAfter, std::chrono::seconds(1));
        EXPECT_LE(run.newWindowMapped, std::chrono::seconds(1));
    }

    std::optional<test::DesktopDriver> driver;
    std::pair<int, int> pointerAtStart;
    std::optional<test::ChildProcess> logger;
    std::uint32_t window = 0;
    std::unique_ptr<PhoneClient> client;
    std::vector<ControlMessage> arrived;
    std::vector<Logged> log;
    std::uint32_t pingID = 100;
};

TEST_F(InputEndToEnd, PointerEventsLandOnTheMappedPoint) {
    // (0.5, 0.5) of a picture whose content spans 0.1…0.9 is the middle of the 800 × 600 window.
    phoneCommand({"tap", "0.5", "0.5"});
    std::vector<Logged> lines = logUntil(count("release", 1));
    std::vector<Logged> presses = only(lines, "press");
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].number("button"), 1);
    EXPECT_EQ(presses[0].number("x"), 400);
    EXPECT_EQ(presses[0].number("y"), 300);
    // A margin of the picture lands on the content's edge.
    phoneCommand({"tap", "0.02", "1", "--right"});
    presses = only(logUntil(count("release", 1)), "press");
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].number("button"), 3);
    EXPECT_EQ(presses[0].number("x"), 0);
    EXPECT_EQ(presses[0].number("y"), 599);

    // The window manager moves the window: the next press finds it where it is now.
    const auto rootPosition = [&] {
        int x = 0, y = 0;
        Window child = None;
        XTranslateCoordinates(driver->display(), window, DefaultRootWindow(driver->display()), 0, 0, &x, &y, &child);
        return std::pair{x, y};
    };
    const std::pair<int, int> before = rootPosition();
    XMoveWindow(driver->display(), window, before.first > 400 ? 111 : 555, before.second > 300 ? 99 : 444);
    XSync(driver->display(), False);
    ASSERT_TRUE(test::eventually([&] { return rootPosition() != before; })) << "the window manager did not move it";
    phoneCommand({"tap", "0.5", "0.5"});
    presses = only(logUntil(count("release", 1)), "press");
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].number("x"), 400);
    EXPECT_EQ(presses[0].number("y"), 300);

    // A drag holds the button down while it moves.
    phoneCommand({"drag", "0.2", "0.2", "0.8", "0.8"});
    lines = logUntil(count("release", 1));
    const std::vector<Logged> motions = only(lines, "motion");
    ASSERT_FALSE(motions.empty());
    EXPECT_TRUE(motions.back().state() & kButton1Mask);
    EXPECT_EQ(only(lines, "release").back().number("x"), 700);

    // 120 pixels up are three notches of the wheel.
    phoneCommand({"scroll", "0.5", "0.5", "0", "120"});
    presses = only(logUntil(count("release", 3)), "press");
    ASSERT_EQ(presses.size(), 3u);
    for (const Logged& press : presses)
        EXPECT_EQ(press.number("button"), 4);
}

TEST_F(InputEndToEnd, ATapIsAPressAndAReleaseAtOnePoint) {
    // The pointer starts elsewhere: it moves first, then the button goes down and up in place. A
    // second tap on the same point (a double tap) finds the pointer there and does not move it.
    XWarpPointer(driver->display(), None, DefaultRootWindow(driver->display()), 0, 0, 0, 0, 0, 0);
    XSync(driver->display(), False);
    struct Tap {
        const char* at;
        bool moves;
    };
    for (const Tap tap : {Tap{"0.3", true}, Tap{"0.7", true}, Tap{"0.7", false}}) {
        SCOPED_TRACE(tap.at);
        phoneCommand({"tap", tap.at, tap.at});
        const std::vector<Logged> lines = logUntil(count("release", 1));
        const auto press = std::find_if(lines.begin(), lines.end(), [](const Logged& l) { return l.what == "press"; });
        ASSERT_NE(press, lines.end());
        ASSERT_EQ(lines.back().what, "release");
        EXPECT_EQ(std::distance(press, lines.end()), 2) << "something came between the press and the release";
        EXPECT_EQ(press->number("x"), lines.back().number("x"));
        EXPECT_EQ(press->number("y"), lines.back().number("y"));
        const bool moved = std::any_of(lines.begin(), press, [](const Logged& l) { return l.what == "motion"; });
        EXPECT_EQ(moved, tap.moves);
    }
}

TEST_F(InputEndToEnd, LongTextsKeepThePhoneAnsweredAndTheDesktopCalm) {
    std::string ascii;
    const std::string keys = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;-=/[]";
    for (std::size_t index = 0; ascii.size() < 4096; ++index)
        ascii += keys[(index * 7) % keys.size()];
    {
        SCOPED_TRACE("4096 ASCII characters");
        expectCalm(typeWhilePinging(ascii), ascii);
    }
    // 800 distinct ideographs, none of them on the layout: every one needs a spare key.
    std::u32string scalars;
    for (char32_t scalar = 0x4E00; scalar < 0x4E00 + 800; ++scalar)
        scalars += scalar;
    const std::string ideographs = UnicodeText::fromScalars(scalars);
    SCOPED_TRACE("800 distinct characters the layout lacks");
    const TypingRun run = typeWhilePinging(ideographs);
    expectCalm(run, ideographs);
    // The spare keys are bound a set at a time (19 keys of up to four levels): far fewer changes
    // than one per 19 characters, let alone two per character.
    EXPECT_GT(run.keymapChanges, 0);
    EXPECT_LE(run.keymapChanges, 800 / 19 + 2);
}

TEST_F(InputEndToEnd, KeysCarryTheirModifiers) {
    // Usage 4 with command: Control+a, as Linux applications take it.
    phoneCommand({"key", "4", "--modifiers", "8"});
    const std::vector<Logged> lines = logUntil(count("key-release", 2));
    // Control stays down from the key's press to its release, as under a user's fingers.
    EXPECT_EQ(sequence(lines), (std::vector<std::string>{"key-press Control_L", "key-press a", "key-release a",
                                                         "key-release Control_L"}));
    std::vector<Logged> presses = only(lines, "key-press");
    ASSERT_FALSE(presses.empty());
    EXPECT_EQ(presses.back().fields.at("keysym"), "a");
    EXPECT_TRUE(presses.back().state() & kControlMask);

    // A held control (pressed once, the second press posts nothing) and a key.
    sendInput({InputEvent::key(224, true, {}), InputEvent::key(224, true, {}), InputEvent::key(5, true, {}),
               InputEvent::key(5, false, {}), InputEvent::key(224, false, {})});
    presses = only(logUntil(count("key-release", 2)), "key-press");
    ASSERT_EQ(presses.size(), 2u);
    EXPECT_EQ(presses[0].fields.at("keysym"), "Control_L");
    EXPECT_EQ(presses[1].fields.at("keysym"), "b");
    EXPECT_TRUE(presses[1].state() & kControlMask);

    // Stopping the stream releases what the phone still held, control before shift.
    sendInput({InputEvent::key(225, true, {}), InputEvent::key(224, true, {})});
    logUntil(count("key-press", 2));
    client->send(ControlMessage{ControlMessage::StopStream{}});
    const std::vector<Logged> releases = only(logUntil(count("key-release", 2)), "key-release");
    ASSERT_EQ(releases.size(), 2u);
    EXPECT_EQ(releases[0].fields.at("keysym"), "Control_L");
    EXPECT_EQ(releases[1].fields.at("keysym"), "Shift_L");
}

TEST_F(InputEndToEnd, TextArrivesExactlyAndTheKeymapIsPutBack) {
    const std::string keymap = run("xmodmap -pke");
    const std::string text = "h\xC3\xA9llo \xE2\x82\xAC\xF0\x9F\x98\x80\tx\n";
    phoneCommand({"type", text});
    const std::vector<Logged> presses = only(logUntil(count("key-release", 11), std::chrono::seconds(10)), "key-press");
    std::string typed;
    for (const Logged& press : presses)
        typed += press.text();
    // Return reads as a carriage return, as from a real keyboard.
    EXPECT_EQ(typed, "h\xC3\xA9llo \xE2\x82\xAC\xF0\x9F\x98\x80\tx\r");
    EXPECT_EQ(presses.back().fields.at("keysym"), "Return");
    // The poster puts the keymap back once its queue has run dry, just after the last key.
    std::string after = run("xmodmap -pke");
    for (int tries = 0; after != keymap && tries < 30; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        after = run("xmodmap -pke");
    }
    EXPECT_EQ(after, keymap);
}

TEST_F(InputEndToEnd, ShortcutsFollowTheLayout) {
    phoneCommand({"shortcut", "command+z"});
    std::vector<Logged> presses = only(logUntil(count("key-release", 2)), "key-press");
    ASSERT_FALSE(presses.empty());
    EXPECT_EQ(presses.back().fields.at("keysym"), "z");
    EXPECT_TRUE(presses.back().state() & kControlMask);
    const int usZ = presses.back().number("keycode");

    const KeyCombo z = KeyCombo::character("z", Modifiers::command);
    const KeyCombo grave = KeyCombo::character("`", Modifiers::command);
    const KeyCombo eAcute = KeyCombo::character("\xC3\xA9", Modifiers::command);
    client->send(ControlMessage{ControlMessage::ShortcutCheck{{z, grave, eAcute}}});
    const auto answer = [](const ControlMessage& m) { return m.kind() == ControlMessage::Kind::shortcutsUnavailable; };
    std::optional<ControlMessage> unavailable = receiveFirst(*client, answer);
    ASSERT_TRUE(unavailable);
    EXPECT_EQ(std::get<ControlMessage::ShortcutsUnavailable>(unavailable->value).combos, std::vector<KeyCombo>{eAcute});

    // German: z lies where us has y; the grave accent is a dead key. The next tick answers again.
    setLayout("de");
    unavailable = receiveFirst(*client, answer, std::chrono::seconds(5));
    ASSERT_TRUE(unavailable);
    EXPECT_EQ(std::get<ControlMessage::ShortcutsUnavailable>(unavailable->value).combos,
              (std::vector<KeyCombo>{grave, eAcute}));
    phoneCommand({"shortcut", "command+z"});
    presses = only(logUntil(count("key-release", 2)), "key-press");
    ASSERT_FALSE(presses.empty());
    EXPECT_EQ(presses.back().fields.at("keysym"), "z");
    EXPECT_NE(presses.back().number("keycode"), usZ);
    EXPECT_TRUE(presses.back().state() & kControlMask);

    // What the layout cannot type posts nothing and is reported unavailable.
    phoneCommand({"shortcut", "command+\xC3\xA9"});
    EXPECT_TRUE(only(logFor(std::chrono::milliseconds(300)), "key-press").empty());
    ASSERT_TRUE(waitForCount(HostEvent::Kind::shortcutDelivered, 3));
    const std::vector<Recorded> recorded = events();
    const auto last = std::find_if(recorded.rbegin(), recorded.rend(),
                                   [](const Recorded& r) { return r.event.kind() == HostEvent::Kind::shortcutDelivered; });
    EXPECT_EQ(std::get<HostEvent::ShortcutDelivered>(last->event.value).route, ShortcutRoute::unavailable());
}

TEST_F(InputEndToEnd, NothingTypedReachesAnotherClientThatHoldsAGrab) {
    // Control goes down while the streamed window has the keyboard: the server drops the release
    // of a key that is not down, so only a key that is down can show that key-ups still go out.
    // (A modifier, since the server repeats other keys held this long.)
    sendInput({InputEvent::key(224, true, {})});
    ASSERT_EQ(only(logUntil(count("key-press", 1)), "key-press").size(), 1u);

    Display* display = driver->display();
    const unsigned long own = driver->openOwnWindow("Grabber", 300, 200);
    XSelectInput(display, own, KeyPressMask | KeyReleaseMask);
    // A grab needs a viewable window; the window manager maps it when it has framed it.
    ASSERT_TRUE(test::eventually([&] {
        return XGrabKeyboard(display, own, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    }));
    XSync(display, False);

    sendInput({InputEvent::key(225, true, {}), InputEvent::key(4, true, {}), InputEvent::text("secret"),
               InputEvent::key(4, false, {}), InputEvent::key(225, false, {}), InputEvent::key(224, false, {})});
    // The host has handled all of it (the pong came after); whatever it posted is on its way.
    int presses = 0;
    std::vector<KeySym> releases;
    const auto tally = [&] {
        XSync(display, False);
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            presses += event.type == KeyPress;
            if (event.type == KeyRelease)
                releases.push_back(XLookupKeysym(&event.xkey, 0));
        }
        return !releases.empty();
    };
    EXPECT_TRUE(test::eventually(tally, std::chrono::seconds(2))); // control's key-up still goes out
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // a quiet time for stray keys
    tally();
    XUngrabKeyboard(display, CurrentTime);
    XSync(display, False);
    EXPECT_EQ(presses, 0); // neither shift, "a" nor the text
    // Shift and "a" never went down, so their releases are nothing to the server.
    EXPECT_EQ(releases, std::vector<KeySym>{XK_Control_L});
    EXPECT_TRUE(only(logFor(std::chrono::milliseconds(200)), "key-press").empty());
    driver->close(own);
}

TEST_F(InputEndToEnd, TheLibraryCheckAndStickyKeys) {
    const std::vector<KeyCombo> combos = ShortcutLibrary::builtIn().keyCombos();
    const auto check = [&] {
        PhoneArguments arguments = PhoneArguments::parse({"check-shortcuts", "--library"});
        std::vector<KeyCombo> answer;
        EXPECT_EQ(ShortcutCommands::checkLibrary(*client, arguments,
                                                 [&](const ControlMessage& m) {
                                                     if (const auto* a = std::get_if<ControlMessage::ShortcutsUnavailable>(&m.value))
                                                         answer = a->combos;
                                                 }),
                  0);
        return answer;
    };
    EXPECT_EQ(check(), std::vector<KeyCombo>{});
    setLayout("de");
    std::vector<KeyCombo> withGrave;
    std::copy_if(combos.begin(), combos.end(), std::back_inserter(withGrave), [](const KeyCombo& combo) {
        const auto* character = std::get_if<KeyCombo::Key::Character>(&combo.key.value);
        return character && character->character == "`";
    });
    ASSERT_FALSE(withGrave.empty());
    EXPECT_EQ(check(), withGrave);
    setLayout("us");

    // Latched command and a typed "a": one Control+a, and command is idle afterwards.
    PhoneArguments sticky = PhoneArguments::parse({"sticky", "latch", "command", "type", "a", "type", "b"});
    sticky.wait = std::chrono::milliseconds{200};
    ASSERT_EQ(ShortcutCommands::sticky(*client, sticky, [](const ControlMessage&) {}), 0);
    std::vector<Logged> presses = only(logUntil(count("key-release", 3)), "key-press");
    ASSERT_GE(presses.size(), 3u);
    EXPECT_EQ(presses[presses.size() - 2].fields.at("keysym"), "a");
    EXPECT_TRUE(presses[presses.size() - 2].state() & kControlMask);
    EXPECT_EQ(presses.back().text(), "b");
    EXPECT_FALSE(presses.back().state() & kControlMask);

    // Latched shift and option around a tap: pressed before the button, released after it.
    sticky = PhoneArguments::parse({"sticky", "latch", "shift", "latch", "option", "tap", "0.5", "0.5"});
    sticky.wait = std::chrono::milliseconds{200};
    ASSERT_EQ(ShortcutCommands::sticky(*client, sticky, [](const ControlMessage&) {}), 0);
    const std::vector<Logged> lines = logUntil(count("key-release", 2));
    EXPECT_EQ(sequence(lines), (std::vector<std::string>{"key-press Alt_L", "key-press Shift_L", "press", "release",
                                               "key-release Shift_L", "key-release Alt_L"}));
    const std::vector<Logged> press = only(lines, "press");
    ASSERT_EQ(press.size(), 1u);
    EXPECT_EQ(press[0].state() & (kShiftMask | kAltMask), kShiftMask | kAltMask);
}

TEST_F(InputEndToEnd, EveryInputCommandArrivesWhenThePhoneStopsRightAfter) {
    // As the phone tool runs a command: its own session starts the stream, sends the input and
    // a ping, stops the stream once the pong is back and hangs up at once.
    const std::string text = "z\xC3\xA9\xE4\xB8\xAD"; // one key of the layout, two it lacks
    const struct {
        const char* name;
        std::vector<std::string> words;
        std::function<bool(const std::vector<Logged>&)> arrived;
    } commands[] = {
        {"tap", {"tap", "0.5", "0.5"}, count("release", 1)},
        {"key", {"key", "4"}, [](const std::vector<Logged>& lines) {
             const std::vector<Logged> presses = only(lines, "key-press");
             return !presses.empty() && presses.back().fields.at("keysym") == "a" && count("key-release", 1)(lines);
         }},
        {"type", {"type", text}, [text](const std::vector<Logged>& lines) {
             std::string typed;
             for (const Logged& press : only(lines, "key-press"))
                 typed += press.text();
             return typed == text;
         }},
        {"shortcut", {"shortcut", "command+z"}, [](const std::vector<Logged>& lines) {
             const std::vector<Logged> presses = only(lines, "key-press");
             return std::any_of(presses.begin(), presses.end(), [](const Logged& press) {
                 return press.fields.at("keysym") == "z" && (press.state() & kControlMask);
             });
         }},
        {"drag", {"drag", "0.2", "0.2", "0.8", "0.8"}, [](const std::vector<Logged>& lines) {
             const std::vector<Logged> releases = only(lines, "release");
             return !releases.empty() && releases.back().number("x") == 700 && !only(lines, "motion").empty();
         }},
        {"scroll", {"scroll", "0.5", "0.5", "0", "120"}, count("release", 3)},
    };
    client.reset();
    for (const auto& command : commands) {
        int arrivedTimes = 0;
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(std::string(command.name) + " round " + std::to_string(round + 1));
            {
                std::unique_ptr<PhoneClient> tool = connect(phone);
                std::vector<std::string> words = command.words;
                words.insert(words.end(), {"--window", std::to_string(window)});
                ASSERT_EQ(InputCommands::run(*tool, PhoneArguments::parse(words), [](const ControlMessage&) {}), 0);
            } // the tool has gone
            arrivedTimes += command.arrived(logUntil(command.arrived)) ? 1 : 0;
        }
        EXPECT_EQ(arrivedTimes, 5) << command.name;
    }
}

TEST_F(InputEndToEnd, ALongTextFollowedAtOnceByAStopArrivesWhole) {
    std::u32string scalars;
    for (char32_t scalar = 0x4E00; scalar < 0x4E00 + 200; ++scalar)
        scalars += scalar;
    const std::string ideographs = UnicodeText::fromScalars(scalars);
    client->send(ControlMessage{ControlMessage::Input{InputEvent::text(ideographs)}});
    client->send(ControlMessage{ControlMessage::StopStream{}});
    client.reset(); // and the phone hangs up
    std::string typed;
    const auto whole = [&](const std::vector<Logged>& lines) {
        typed.clear();
        for (const Logged& press : only(lines, "key-press"))
            typed += press.text();
        return typed.size() >= ideographs.size();
    };
    logUntil(whole, std::chrono::seconds(60));
    EXPECT_TRUE(typed == ideographs) << "typed " << typed.size() << " of " << ideographs.size() << " bytes";
}

TEST_F(InputEndToEnd, NothingIsTypedOnceThePhoneHasGoneOrTheHostHasStopped) {
    // 1000 texts of 4000 characters, far more than typing gets through while the phone is there.
    // Each begins with an ideograph the layout lacks, so typing borrows a key at once, and the
    // keymap coming back shows that the injector has gone and released what it held.
    std::string text = "\xE4\xB8\x80";
    for (std::size_t index = 0; index < 3999; ++index)
        text += static_cast<char>('a' + index % 26);
    const std::string keymap = run("xmodmap -pke");
    enum class End { phoneLeft, hostStopped, streamStoppedThenHostStopped };
    for (const End end : {End::phoneLeft, End::hostStopped, End::streamStoppedThenHostStopped}) {
        const bool hostStops = end != End::phoneLeft;
        const char* name = end == End::phoneLeft     ? "the phone left"
                           : end == End::hostStopped ? "the host stopped"
                                                     : "the stream stopped, then the host";
        SCOPED_TRACE(name);
        // The phone's finger is down on the window when it goes.
        client->send(ControlMessage{ControlMessage::Input{InputEvent::mouseDown(0.5, 0.5, MouseButton::left, 1)}});
        ASSERT_EQ(only(logUntil(count("press", 1)), "press").size(), 1u);
        for (int count = 0; count < 1000; ++count)
            client->send(ControlMessage{ControlMessage::Input{InputEvent::text(text)}});
        ASSERT_FALSE(only(logUntil(count("key-press", 1), std::chrono::seconds(10)), "key-press").empty());
        if (end == End::streamStoppedThenHostStopped) {
            // What was sent before a stop still types, until the host stops.
            client->send(ControlMessage{ControlMessage::StopStream{}});
            ASSERT_TRUE(pings(*client, ++pingID));
            ASSERT_FALSE(only(logUntil(count("key-press", 1)), "key-press").empty()) << "the stop cut the typing";
        }
        const Clock::time_point leftAt = Clock::now();
        if (hostStops)
            onMain([&] { server->stop(); });
        else
            client.reset();
        // Once the host has let the session go, the user turns to another window, which keeps
        // the keyboard from then on.
        EXPECT_TRUE(waitUntilNothingIsLeft());
        const unsigned long elsewhere = driver->openOwnWindow("Elsewhere", 300, 200);
        const auto activeWindow = [&] {
            return driver->cardinal(DefaultRootWindow(driver->display()), "_NET_ACTIVE_WINDOW", XA_WINDOW).value_or(None);
        };
        EXPECT_TRUE(test::eventually([&] {
            driver->activate(elsewhere);
            return activeWindow() == elsewhere;
        }));
        // What arrives from now on is read as it comes, so that the window never lags behind.
        std::vector<Logged> presses;
        std::size_t buttonReleases = 0;
        const auto readFor = [&](std::chrono::milliseconds time) {
            const std::vector<Logged> lines = logFor(time);
            buttonReleases += only(lines, "release").size();
            std::vector<Logged> more = only(lines, "key-press");
            presses.insert(presses.end(), more.begin(), more.end());
            return !more.empty();
        };
        bool released = false;
        while (!released && Clock::now() - leftAt < std::chrono::seconds(20)) {
            readFor(std::chrono::milliseconds(100));
            released = run("xmodmap -pke") == keymap;
        }
        const Clock::time_point releasedAt = Clock::now();
        // And until a quiet second (or ten seconds) after the release.
        for (auto quietFrom = Clock::now(); Clock::now() - quietFrom < std::chrono::seconds(1) &&
                                            Clock::now() - releasedAt < std::chrono::seconds(10);)
            if (readFor(std::chrono::milliseconds(200)))
                quietFrom = Clock::now();
        // When each key was made: its server time, in milliseconds of the monotonic clock as 32 bits.
        const auto madeAfter = [](const Logged& line, Clock::time_point from) {
            const auto fromMs = std::chrono::duration_cast<std::chrono::milliseconds>(from.time_since_epoch()).count();
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::stoull(line.fields.at("server"))) -
                                             static_cast<std::uint32_t>(fromMs));
        };
        const auto madeFrom = [&](Clock::time_point from) {
            return std::count_if(presses.begin(), presses.end(), [&](const Logged& l) { return madeAfter(l, from) >= 0; });
        };
        const long long afterLeaving = madeFrom(leftAt);
        const long long late = madeFrom(leftAt + kTypingStopsWithin);
        const long long afterRelease = madeFrom(releasedAt);
        const int lastAfter = presses.empty() ? 0 : madeAfter(presses.back(), leftAt);
        std::printf("%s: %lld key presses made after it, the last %d ms after; %lld from 1 s after on; keymap back "
                    "after %lld ms\n",
                    name, afterLeaving, lastAfter, late,
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(releasedAt - leftAt).count()));
        // The phone sent far more than was typed: whatever it still had on its way must not keep
        // the typing going.
        EXPECT_LE(lastAfter, kTypingStopsWithin.count()) << "typing went on after the end";
        EXPECT_EQ(late, 0);
        EXPECT_TRUE(released) << "the borrowed key was not given back";
        EXPECT_EQ(buttonReleases, 1u) << "the button the phone held was not released";
        EXPECT_EQ(afterRelease, 0) << "typed after the injector had gone";
        EXPECT_EQ(activeWindow(), elsewhere) << "the streamed window was brought back";
        driver->close(elsewhere);
        if (end == End::streamStoppedThenHostStopped)
            break;
        if (hostStops) {
            onMain([&] { server->start(); });
            ASSERT_TRUE(waitOnMain([&] {
                const std::optional<asio::ip::tcp::endpoint> listening = server->listenerEndpoint();
                if (listening && listening->port() != 0)
                    port = listening->port();
                return listening && listening->port() != 0;
            }));
        }
        client = connect(phone);
        ShortcutCommands::startStream(*client, window, std::chrono::seconds{10}, [](const ControlMessage&) {});
    }
}

// Windows that read keys through the core protocol, with no XKB: one that keeps up, one that lags
// behind the typing, and one that does not answer pings (for which the poster pauses instead).
struct CoreReader {
    const char* name;
    std::vector<std::string> options;
};

class CoreProtocolText : public InputEndToEnd, public ::testing::WithParamInterface<CoreReader> {
protected:
    std::vector<std::string> windowClient() const override {
        std::vector<std::string> command{"/usr/bin/python3", test::programBesideTests("skarvo-core-keys.py"),
                                         "Core keys", "800", "600"};
        command.insert(command.end(), GetParam().options.begin(), GetParam().options.end());
        return command;
    }
};

TEST_P(CoreProtocolText, CharactersPastTheLayoutArriveExactly) {
    // 800 distinct ideographs: the spare keys are bound again and again, each time under keys
    // typed with their last binding.
    std::u32string scalars;
    for (char32_t scalar = 0x4E00; scalar < 0x4E00 + 800; ++scalar)
        scalars += scalar;
    const std::string ideographs = UnicodeText::fromScalars(scalars);
    const TypingRun run = typeWhilePinging(ideographs);
    std::size_t right = 0;
    while (right < run.typed.size() && right < ideographs.size() && run.typed[right] == ideographs[right])
        ++right;
    EXPECT_TRUE(run.typed == ideographs) << "typed " << run.typed.size() << " of " << ideographs.size()
                                         << " bytes, the first " << right << " right";
    EXPECT_TRUE(run.sessionKept);
    EXPECT_TRUE(run.keymapPutBack);
}

INSTANTIATE_TEST_SUITE_P(Readers, CoreProtocolText,
                         ::testing::Values(CoreReader{"Prompt", {}}, CoreReader{"Slow", {"--slow", "5"}},
                                           CoreReader{"WithoutPing", {"--no-ping"}}),
                         [](const ::testing::TestParamInfo<CoreReader>& reader) { return std::string(reader.param.name); });

} // namespace
} // namespace skarvo::e2e
