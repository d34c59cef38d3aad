// WindowControlTests.cpp
//
// The phone acting on the streamed window through the real host: window commands with their
// outcomes and what they do to the stream, fitting the window to the phone's screen, noticing a
// user who moves the fitted window, and putting windows back (at fit off, at a stream stop, at a
// server stop, and at the next start after a host died). The suite runs its own desktop: a
// 1440x900 Xvfb screen with openbox and a 25-pixel dock at the top, so the work area is
// (0, 25, 1440, 875); its windows come from skarvo-fit-window, one process each, with the
// behaviour each test needs.
#include "HostFixture.hpp"

#include "HostKit/Assembly/DesktopServices.hpp"
#include "HostKit/System/JsonFileSettingsStore.hpp"
#include "Support/PlatformTestSupport.hpp"
#include "HostKit/X11/TestWindows.hpp"
#include "HostKit/Platform/UnavailableDesktop.hpp"
#include "HostKit/X11/Connection.hpp"
#include "HostKit/X11/WindowFrames.hpp"
#include "HostKit/X11/WindowSystem.hpp"
#include "StreamCore/Windows/FitRecord.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace skarvo::e2e {
namespace window_control_test {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::eventually;
using test::programBesideTests;
using Outcome = WindowFitState::Outcome;

// 900 pixels of screen less the 25 of the dock leave 875. FitDesktop::start waits until exactly
// this rectangle is reported, so the frames expected further down can be worked out from it.
const PlaneRect kWorkArea{0, 25, 1440, 875};
// The 390 to 844 shape decides the expected sizes: a window made 875 high becomes 875 * 390 / 844
// = 404 wide.
const FitArea kPhone{390, 844, 3, FitDevice::phone};

// The suite's own screen: Xvfb, openbox and the dock, started once and stopped at the end.
struct FitDesktop {
    // In the form ":99", as programs expect it in DISPLAY.
    std::string display;
    // Members are destroyed from the last to the first, so the dock and openbox are let go before
    // the server they are connected to. Keep the server declared ahead of them.
    std::optional<ChildProcess> server;
    std::optional<ChildProcess> manager;
    std::optional<ChildProcess> dock;

    // Each step waits for the one before it to take effect, since a started process is not yet a
    // working one. Any failure returns null, which also drops the processes started so far, and
    // SetUp then reports the missing desktop.
    static std::unique_ptr<FitDesktop> start() {
        auto desktop = std::make_unique<FitDesktop>();
        // -noreset: until openbox holds a connection, each probe below is the last client to
        // leave, and a server that resets then refuses the openbox that connects meanwhile
        // (openbox ends with "Failed to open the display"), which a busy machine makes likely.
        desktop->server = ChildProcess::start(
            {"Xvfb", "-displayfd", "3", "-screen", "0", "1440x900x24", "-nolisten", "tcp", "-s", "0", "-dpms", "-noreset"}, 3);
        if (!desktop->server)
            return nullptr;
        // With -displayfd the server picks a free display number and writes it to that descriptor
        // once it accepts connections. This read therefore both learns the number and waits for
        // the server, and cannot clash with another screen on the machine.
        const std::optional<std::string> number = desktop->server->readLine(10s);
        if (!number || number->empty())
            return nullptr;
        desktop->display = ":" + *number;
        desktop->manager = ChildProcess::start({"env", "DISPLAY=" + desktop->display, "openbox", "--sm-disable"});
        const bool managed = eventually(
            [&] {
                // A new connection for each probe, closed again when the probe returns.
                std::optional<X11Connection> connection = X11Connection::open(desktop->display);
                return connection && connection->hasWindowManager();
            },
            10s);
        if (!managed)
            return nullptr;
        // openbox answers before it manages the first windows mapped.
        std::this_thread::sleep_for(500ms);
        desktop->dock = desktop->run({"dock=25"});
        if (!desktop->dock || !readWindow(*desktop->dock))
            return nullptr;
        X11WindowFrames frames(desktop->display);
        // The dock's window being up does not mean that its 25 pixels have been taken off the work
        // area yet. A fit made before that would be worked out against the full 900 pixels.
        if (!eventually([&] { return frames.visibleAreas() == std::vector<PlaneRect>{kWorkArea}; }, 10s))
            return nullptr;
        return desktop;
    }

    // skarvo-fit-window on this screen.
    std::optional<ChildProcess> run(const std::vector<std::string>& arguments) const {
        // DISPLAY is set through env for the child alone, so the test process keeps its own
        // environment.
        std::vector<std::string> command{"env", "DISPLAY=" + display, programBesideTests("skarvo-fit-window")};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return ChildProcess::start(command);
    }

    // The window a skarvo-fit-window reports, once it is ready.
    static std::optional<std::uint32_t> readWindow(ChildProcess& process) {
        // The program prints "window 4194305", then "ready"; the prefix is 7 characters long, so
        // substr(7) leaves the number. The 10 s apply to each line rather than to the whole wait.
        // Nothing is returned if the lines stop before "ready", or if "ready" comes without a
        // window line before it.
        std::optional<std::uint32_t> window;
        while (const std::optional<std::string> line = process.readLine(10s)) {
            if (line->rfind("window ", 0) == 0)
                window = static_cast<std::uint32_t>(std::stoul(line->substr(7)));
            if (*line == "ready")
                return window;
        }
        return std::nullopt;
    }
};

// A static inside a function, so that the suite-wide set-up and the fixtures reach the same
// desktop. It is null before SetUpTestSuite, after TearDownTestSuite and when the start failed.
std::unique_ptr<FitDesktop>& desktop() {
    static std::unique_ptr<FitDesktop> shared;
    return shared;
}

// One app with one window.
struct App {
    ChildProcess process;
    // The X11 window id as the program printed it. Tests use the same number in stream requests
    // and when they ask the X server for the frame.
    std::uint32_t window = 0;
};

// The host under test runs inside the test process, while the apps are processes of their own.
// Tests send messages as the phone, then compare the host's answers with what a separate look at
// the X server and the settings file shows.
class WindowControlEndToEnd : public HostFixture {
protected:
    // googletest runs this for each fixture class, so the two classes derived from this one get a
    // fresh screen of their own.
    static void SetUpTestSuite() { desktop() = FitDesktop::start(); }
    static void TearDownTestSuite() { desktop().reset(); }

    // The order matters. The store and the X11 helpers come first because beforeHostStarts opens
    // windows and writes records with them; the services must be in place before HostFixture
    // starts the host; and pairing needs the running host.
    void SetUp() override {
        SKARVO_REQUIRE_SERVICE(desktop() != nullptr, "a 1440x900 Xvfb screen with openbox");
        display = desktop()->display;
        // A folder of the test's own: the store makes its lock beside the file.
        char folder[] = "/tmp/skarvo-fit-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        settingsFile = std::filesystem::path(folder) / "settings.json";
        store = std::make_shared<JsonFileSettingsStore>(settingsFile);
        frames = std::make_shared<X11WindowFrames>(display);
        windowSystem = std::make_shared<X11WindowSystem>(display);
        beforeHostStarts();
        useDesktop();
        HostFixture::SetUp();
        phone.emplace(makePhone("Window Phone"));
        pair(*phone);
    }

    // Without a desktop SetUp did not get as far as starting the host, so there is nothing to
    // undo.
    void TearDown() override {
        if (!desktop())
            return;
        HostFixture::TearDown();
        // The folder goes only after the host is down, because stopping puts windows back and
        // updates the records in it. The error code keeps a failed removal from throwing out of
        // TearDown.
        std::error_code ignored;
        if (!settingsFile.empty())
            std::filesystem::remove_all(settingsFile.parent_path(), ignored);
    }

    // Runs before the host starts (and so before it restores what an earlier run left).
    virtual void beforeHostStarts() {}

    // The desktop services over the suite's screen, without sound; the fits recorded in the
    // test's own settings file.
    void useDesktop() {
        HostControlsBackend backend;
        backend.audio = std::make_shared<UnavailableAudioOutput>();
        backend.mediaKeys = std::make_shared<UnavailableMediaKeyPoster>();
        services = x11SessionServices(display, std::move(backend));
        // Set after the services were made, replacing their fitter, so that the host writes its
        // fits to the store that records() reads.
        services.fitter = x11WindowFitter(display, windowSystem, store);
    }

    // Adds "bare", which openFramed leaves out: without a title bar and borders the window's own
    // frame is all there is, and the expected rectangles need no allowance for them.
    App open(std::vector<std::string> arguments) {
        arguments.push_back("bare");
        std::optional<ChildProcess> process = desktop()->run(arguments);
        EXPECT_TRUE(process);
        // Throws because googletest's ASSERT macros can only be used in functions that return
        // void, and this one has to return an App.
        if (!process)
            throw std::runtime_error("skarvo-fit-window did not start");
        const std::optional<std::uint32_t> window = FitDesktop::readWindow(*process);
        if (!window)
            throw std::runtime_error("skarvo-fit-window did not get its window up");
        // The program's "ready" is its own view. Waiting until the window system lists the window
        // as on screen keeps a test from asking for a stream of a window that the host cannot see
        // yet.
        EXPECT_TRUE(eventually([&] {
            const std::optional<SystemWindow> described = windowSystem->window(*window);
            return described && described->isOnScreen;
        }));
        return App{std::move(*process), *window};
    }

    // Each call makes a new connection for the phone paired in SetUp, so pairing must have filled
    // phone->host. A narrower version range plays an older phone.
    std::unique_ptr<PhoneClient> connectPhone(ProtocolRange versions = ProtocolRange::current()) {
        auto client = std::make_unique<PhoneClient>(phone->peer, phone->name, versions);
        client->reconnect(endpoint(), *phone->host);
        return client;
    }

    // Returns false if no streamStarted comes within 10 s.
    static bool startStream(PhoneClient& client, std::uint32_t window) {
        client.send(ControlMessage{ControlMessage::StartStream{StreamRequest{window, 2, 300, VideoCodec::h264, StreamScale::native}}});
        return receiveFirst(client, [](const ControlMessage& m) { return m.kind() == ControlMessage::Kind::streamStarted; },
                            10s)
            .has_value();
    }

    // The outcome returned is simply the next one to arrive, not one matched to this command. A
    // test with another command still open has to know which answer comes first.
    static std::optional<WindowCommandOutcome> command(PhoneClient& client, WindowCommand command) {
        client.send(ControlMessage{ControlMessage::WindowCommand{command}});
        return resultOf(client);
    }
    // Separate from command() so that a test can send a command, do something else and collect the
    // answer later. A timeout gives nothing, which compares unequal to any outcome and so fails an
    // EXPECT_EQ.
    static std::optional<WindowCommandOutcome> resultOf(PhoneClient& client) {
        const auto message = receiveFirst(
            client, [](const ControlMessage& m) { return m.kind() == ControlMessage::Kind::windowCommandResult; }, 10s);
        if (!message)
            return std::nullopt;
        return std::get<ControlMessage::WindowCommandResult>(message->value).result.outcome;
    }

    // Also used with a short timeout to show that the host sends no state at all.
    static std::optional<WindowFitState> nextFitState(PhoneClient& client, std::chrono::milliseconds timeout = 8s) {
        const auto message = receiveFirst(
            client, [](const ControlMessage& m) { return m.kind() == ControlMessage::Kind::windowFitState; }, timeout);
        if (!message)
            return std::nullopt;
        return std::get<ControlMessage::WindowFitState>(message->value).state;
    }
    // Takes the next state as the answer to this request, so a state still on its way from an
    // earlier step must be read first.
    static std::optional<WindowFitState> fit(PhoneClient& client, const WindowFitRequest& request) {
        client.send(ControlMessage{ControlMessage::FitWindow{request}});
        return nextFitState(client);
    }

    // Asks the X server through the fixture's own helper and not through the host, so a wrong
    // report by the host cannot hide a wrong position. Empty once the window is gone.
    std::optional<PlaneRect> frameOf(std::uint32_t window) { return frames->frame(window); }
    // Polls because the window manager moves windows in its own time, after the request was sent.
    bool settlesAt(std::uint32_t window, const PlaneRect& expected) {
        return eventually([&] { return frameOf(window) == expected; }, 5s);
    }

    // Read from the store at each call. An absent key counts as no records.
    std::vector<FitRecord> records() { return FitRecord::list(store->value(FitRecord::kSettingsKey)); }

    // Counts from the start of the test, so later checks compare with the running total or with a
    // value taken just before.
    std::size_t streamsStopped() { return countOf(HostEvent::Kind::streamStopped); }

    std::string display;
    std::filesystem::path settingsFile;
    std::shared_ptr<JsonFileSettingsStore> store;
    std::shared_ptr<X11WindowFrames> frames;
    std::shared_ptr<X11WindowSystem> windowSystem;
    std::optional<TestPhone> phone;
};

// ----- window commands -----

TEST_F(WindowControlEndToEnd, CloseIsDoneWhenTheAppClosesAndStillOpenWhenItDoesNot) {
    App honours = open({"close=quit"});
    auto client = connectPhone();
    ASSERT_TRUE(startStream(*client, honours.window));
    EXPECT_EQ(command(*client, WindowCommand::close), WindowCommandOutcome::done);
    EXPECT_TRUE(waitForCount(HostEvent::Kind::streamStopped, 1)) << "a closed window ends its stream";
    EXPECT_TRUE(honours.process.wait(5s).has_value()) << "the app ended on its own, asked politely";

    App ignores = open({"close=ignore"});
    ASSERT_TRUE(startStream(*client, ignores.window));
    EXPECT_EQ(command(*client, WindowCommand::close), WindowCommandOutcome::stillOpen);
    EXPECT_TRUE(frameOf(ignores.window)) << "nothing destroyed the window";
    EXPECT_TRUE(pings(*client, 1)) << "the stream and the session go on";
    // Still the one stop from the first app: the close that was ignored added none.
    EXPECT_EQ(streamsStopped(), 1u);

    App offersNoClose = open({"close=none"});
    ASSERT_TRUE(startStream(*client, offersNoClose.window));
    EXPECT_EQ(command(*client, WindowCommand::close), WindowCommandOutcome::unsupported)
        << "a client that cannot be asked to close is never killed instead";
    EXPECT_TRUE(frameOf(offersNoClose.window));
}

TEST_F(WindowControlEndToEnd, MinimizeAndFullScreenAreDone) {
    App app = open({"size=800x600", "at=100,100"});
    auto client = connectPhone();
    ASSERT_TRUE(startStream(*client, app.window));
    // Read back instead of taken from the arguments, because the window manager has the last word
    // on where a window goes.
    const std::optional<PlaneRect> before = frameOf(app.window);
    EXPECT_EQ(command(*client, WindowCommand::toggleFullScreen), WindowCommandOutcome::done);
    // The whole screen, with the 25 pixels of the dock, and not just the work area.
    EXPECT_TRUE(settlesAt(app.window, PlaneRect{0, 0, 1440, 900}));
    EXPECT_EQ(command(*client, WindowCommand::toggleFullScreen), WindowCommandOutcome::done);
    EXPECT_TRUE(settlesAt(app.window, *before)) << "full screen left again";
    EXPECT_EQ(streamsStopped(), 0u) << "full screen keeps the stream";

    EXPECT_EQ(command(*client, WindowCommand::minimize), WindowCommandOutcome::done);
    EXPECT_TRUE(waitForCount(HostEvent::Kind::streamStopped, 1));
    // Minimising ends the stream as closing does, so the window is looked up again to show that it
    // still exists.
    const std::optional<SystemWindow> minimised = windowSystem->window(app.window);
    ASSERT_TRUE(minimised);
    EXPECT_TRUE(minimised->isMinimized);
}

// Close is judged by the window, quit by the process. The lingering app tells the two apart: its
// window goes away but its process stays, and that must not count as done.
TEST_F(WindowControlEndToEnd, QuitIsDoneWhenTheAppEndsAndStillOpenWhileItRuns) {
    App ends = open({"close=quit"});
    auto client = connectPhone();
    ASSERT_TRUE(startStream(*client, ends.window));
    EXPECT_EQ(command(*client, WindowCommand::quitApp), WindowCommandOutcome::done);
    EXPECT_TRUE(ends.process.wait(5s).has_value()) << "the app ended on its own";

    App lingers = open({"close=linger"});
    ASSERT_TRUE(startStream(*client, lingers.window));
    EXPECT_EQ(command(*client, WindowCommand::quitApp), WindowCommandOutcome::stillOpen)
        << "an app that keeps running without windows is still open; it was sent no signal";
    EXPECT_FALSE(lingers.process.wait(100ms)) << "still running";
}

// Calls the service directly, since a phone can only send commands for a window it streams and
// this app has none left.
TEST_F(WindowControlEndToEnd, QuitOfAnAppAlreadyGoneIsWindowGone) {
    App app = open({});
    const std::int32_t pid = app.process.pid();
    app.process.stop();
    EXPECT_EQ(services.windows->quitApp(pid), WindowCommandOutcome::windowGone);
    EXPECT_EQ(services.windows->quitApp(1), WindowCommandOutcome::unsupported) << "never init";
    // The host engine runs in this process, so getpid() is the host's own pid.
    EXPECT_EQ(services.windows->quitApp(static_cast<std::int32_t>(::getpid())), WindowCommandOutcome::unsupported)
        << "never the host itself";
}

TEST_F(WindowControlEndToEnd, OneCommandAtATimeAndNoneWithoutAStream) {
    auto client = connectPhone();
    EXPECT_EQ(command(*client, WindowCommand::close), WindowCommandOutcome::notStreaming);

    // An app that ignores the close keeps the first command open until the host gives up waiting.
    // That leaves time for the second command to arrive and be refused.
    App app = open({"close=ignore"});
    ASSERT_TRUE(startStream(*client, app.window));
    client->send(ControlMessage{ControlMessage::WindowCommand{WindowCommand::close}});
    // The refusal comes at once and so overtakes the answer to the first command, which is why
    // busy is read first and stillOpen after it.
    EXPECT_EQ(command(*client, WindowCommand::minimize), WindowCommandOutcome::busy);
    EXPECT_EQ(resultOf(*client), WindowCommandOutcome::stillOpen) << "the first command still gets its own answer";
}

// The close is sent without waiting for its answer, and the slow app gives time to start the
// second stream before the first window goes. Acting on the late outcome as if it concerned the
// current stream would end the wrong one.
TEST_F(WindowControlEndToEnd, ALateOutcomeLeavesANewerStreamAlone) {
    App slow = open({"close=slow"});
    App other = open({"at=600,300", "size=400x300"});
    auto client = connectPhone();
    ASSERT_TRUE(startStream(*client, slow.window));
    client->send(ControlMessage{ControlMessage::WindowCommand{WindowCommand::close}});
    ASSERT_TRUE(startStream(*client, other.window));
    // Taken after the second stream started, so a stop caused by replacing the first stream is not
    // held against the outcome.
    const std::size_t stopsBefore = streamsStopped();
    EXPECT_EQ(resultOf(*client), WindowCommandOutcome::done);
    // The answered ping shows that the host is past the outcome and has had its chance to stop a
    // stream before the count is compared.
    EXPECT_TRUE(pings(*client, 2));
    EXPECT_EQ(streamsStopped(), stopsBefore) << "the newer stream goes on";
}

// ----- fits -----

TEST_F(WindowControlEndToEnd, FitsTheWindowToThePhoneWithinTheWorkArea) {
    struct Case {
        std::string name;
        std::vector<std::string> window;
        WindowFitState expected;
        // Left empty where only the reported state is checked.
        std::optional<PlaneRect> frame;
    };
    // Full height gives 875 * 390 / 844 = 404 wide. The window keeps its horizontal centre: 100 +
    // 1200 / 2 = 700, and 700 - 404 / 2 = 498. With the height held at 820 the width has to
    // follow, 820 * 390 / 844 = 379, and the shape still matches, so that is fitted. A width held
    // at 500 breaks the shape, so that is closest.
    const Case cases[] = {
        {"a resizable window", {"size=1200x800", "at=100,50"}, WindowFitState(Outcome::fitted, PlaneSize{404, 875}),
         PlaneRect{498, 25, 404, 875}},
        {"a minimum width of 500", {"size=1200x800", "at=100,50", "min-width=500"},
         WindowFitState(Outcome::closest, PlaneSize{500, 875}), std::nullopt},
        {"a maximum height of 820 takes a second try", {"size=1200x800", "at=100,50", "max-height=820"},
         WindowFitState(Outcome::fitted, PlaneSize{379, 820}), std::nullopt},
        {"full screen", {"fullscreen"}, WindowFitState(Outcome::fullScreen), std::nullopt},
        {"fixed size", {"size=900x700", "at=100,50", "fixed"}, WindowFitState(Outcome::notResizable), std::nullopt},
        {"tiled to the left half", {"size=720x875", "at=0,25"}, WindowFitState(Outcome::tiled), PlaneRect{0, 25, 720, 875}},
        {"destroyed while being fitted", {"size=1200x800", "at=100,50", "vanish-on-resize"},
         WindowFitState(Outcome::failed), std::nullopt},
    };
    // One connection serves all the cases, so each has to leave nothing behind for the next.
    auto client = connectPhone();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        App app = open(c.window);
        ASSERT_TRUE(startStream(*client, app.window));
        EXPECT_EQ(fit(*client, WindowFitRequest::fit(kPhone)), c.expected);
        if (c.frame) {
            EXPECT_EQ(frameOf(app.window), c.frame);
        }
        // Sent after the refused fits too. The wanted area outlives a stream stop, so without this
        // the next case's window would be fitted as soon as its stream started, and fit() could
        // read that state as its answer.
        client->send(ControlMessage{ControlMessage::FitWindow{WindowFitRequest::off()}});
        // Only a window that was resized is put back, and only that is reported.
        if (c.expected.outcome == Outcome::fitted || c.expected.outcome == Outcome::closest) {
            // Reading this state here also keeps it from being taken for the next case's answer.
            EXPECT_EQ(nextFitState(*client), WindowFitState(Outcome::restored));
        }
        client->send(ControlMessage{ControlMessage::StopStream{}});
        // Once the ping is answered the stop has been handled, and the next case starts without a
        // stream.
        EXPECT_TRUE(pings(*client, 3));
    }
    EXPECT_TRUE(eventually([&] { return records().empty(); })) << "a failed fit leaves no record";
}

TEST_F(WindowControlEndToEnd, AFitIsRecordedAndFitOffPutsTheWindowBack) {
    App app = open({"size=1200x800", "at=100,50"});
    // Must be read before the fit, as it is what the record and the restore are compared with.
    const PlaneRect original = *frameOf(app.window);
    auto client = connectPhone();
    ASSERT_TRUE(startStream(*client, app.window));
    ASSERT_EQ(fit(*client, WindowFitRequest::fit(kPhone)), WindowFitState(Outcome::fitted, PlaneSize{404, 875}));
    // The fit answers first and is recorded right after.
    EXPECT_TRUE(eventually([&] { return records().size() == 1; }));
    const std::vector<FitRecord> stored = records();
    ASSERT_EQ(stored.size(), 1u);
    // The host shares the test's process, so its record carries the test's own pid.
    EXPECT_EQ(stored.front().hostPID, static_cast<std::int32_t>(::getpid()));
    EXPECT_EQ(stored.front().appPID, app.process.pid());
    EXPECT_EQ(stored.front().original, original);
    EXPECT_EQ(stored.front().fitted, (PlaneRect{498, 25, 404, 875}));

    EXPECT_EQ(fit(*client, WindowFitRequest::off()), WindowFitState(Outcome::restored));
    EXPECT_TRUE(settlesAt(app.window, original));
    EXPECT_TRUE(eventually([&] { return !store->value(FitRecord::kSettingsKey); }))
        << "no records left: the key is gone";
}

TEST_F(WindowControlEndToEnd, AStreamStopAndAServerStopPutTheWindowBack) {
    App app = open({"size=1200x800", "at=100,50"});
    const PlaneRect original = *frameOf(app.window);
    auto client = connectPhone();
    ASSERT_TRUE(startStream(*client, app.window));
    ASSERT_EQ(fit(*client, WindowFitRequest::fit(kPhone))->outcome, Outcome::fitted);
    client->send(ControlMessage{ControlMessage::StopStream{}});
    EXPECT_TRUE(settlesAt(app.window, original));
    EXPECT_FALSE(nextFitState(*client, 500ms)) << "a restore the phone did not ask for is not sent to it";

    ASSERT_TRUE(startStream(*client, app.window)); // the wanted area still holds: fitted again
    // No request is sent before this: the state comes from the stream start alone.
    ASSERT_EQ(nextFitState(*client)->outcome, Outcome::fitted);
    onMain([&] { server->stop(); });
    // The closing session's restore and the server's own race for the window; either puts it back.
    EXPECT_TRUE(settlesAt(app.window, original));
    EXPECT_TRUE(eventually([&] { return records().empty(); }));
}

TEST_F(WindowControlEndToEnd, AWindowTheUserMovesIsLeftAlone) {
    App app = open({"size=1200x800", "at=100,50"});
    auto client = connectPhone();
    ASSERT_TRUE(startStream(*client, app.window));
    ASSERT_EQ(fit(*client, WindowFitRequest::fit(kPhone))->outcome, Outcome::fitted);
    std::this_thread::sleep_for(1100ms); // past the settling second
    // The fitted frame with x raised from 498 to 508 and its size unchanged, so the host has to
    // notice a change of position alone.
    const PlaneRect moved{508, 25, 404, 875};
    // Goes through the fixture's own helper, so to the host's fitter it is a move that it did not
    // make.
    frames->requestFrame(app.window, moved); // the user drags it 10 px to the right
    ASSERT_TRUE(settlesAt(app.window, moved));
    EXPECT_EQ(nextFitState(*client), WindowFitState(Outcome::changedOnMac));
    // With its record gone, no later restore has a reason to move the window.
    EXPECT_TRUE(eventually([&] { return records().empty(); }));
    onMain([&] { server->stop(); });
    EXPECT_EQ(frameOf(app.window), moved) << "the user's place is kept at stop";
}

TEST_F(WindowControlEndToEnd, BelowVersion13AFitRequestIsIgnored) {
    App app = open({"size=1200x800", "at=100,50"});
    const PlaneRect original = *frameOf(app.window);
    // The highest version offered is 12, so the session cannot settle on 13.
    auto client = connectPhone(ProtocolRange(11, 12));
    ASSERT_TRUE(startStream(*client, app.window));
    client->send(ControlMessage{ControlMessage::FitWindow{WindowFitRequest::fit(kPhone)}});
    // The answered ping shows that the request was read and passed over; the silence checked next
    // is then not just a slow answer.
    EXPECT_TRUE(pings(*client, 4));
    EXPECT_FALSE(nextFitState(*client, 500ms));
    EXPECT_EQ(frameOf(app.window), original);
    EXPECT_EQ(countOf(HostEvent::Kind::windowFitChanged), 0u);
}

TEST_F(WindowControlEndToEnd, AStopDuringAFitLeavesTheWindowWhereItWas) {
    // The stop comes at a different moment of the fit each time: before the window is asked to
    // move, while the manager moves it, while the fitter reads it back, or after.
    App app = open({"size=1200x800", "at=100,50"});
    const PlaneRect original = *frameOf(app.window);
    int restored = 0;
    // Delays run from 0 to 190 ms in steps of 10. Every trial uses the same window, so each one
    // relies on the one before having put it back.
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE("stop " + std::to_string(trial * 10) + " ms after the fit was asked for");
        // A new fitter for each trial, used without a phone or a stream, so that only the race
        // between fit and restoreAll is tested.
        const std::shared_ptr<WindowFitter> fitter = x11WindowFitter(display, windowSystem, store);
        fitter->fit(app.window, app.process.pid(), "", kPhone, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(trial * 10));
        fitter->restoreAll();
        // Counted rather than asserted, so that one bad moment does not end the loop and the total
        // shows how many there were.
        if (settlesAt(app.window, original))
            ++restored;
    }
    EXPECT_EQ(restored, 20);
    EXPECT_TRUE(eventually([&] { return records().empty(); }));
}

// The frame the window manager draws around a window, and the window with it.
struct Framed {
    FrameExtents extents;
    PlaneRect outer;
};

class WindowControlWithFrames : public WindowControlEndToEnd {
protected:
    void TearDown() override {
        // The screen is shared with the suite's other tests, so the split must be undone here, and
        // the wait keeps the next test from starting on the old areas. Removing a monitor that was
        // not created merely fails, and its output is dropped.
        if (split) {
            std::system(("xrandr -d " + display + " --delmonitor skarvo-fit-left >/dev/null 2>&1").c_str());
            std::system(("xrandr -d " + display + " --delmonitor skarvo-fit-right >/dev/null 2>&1").c_str());
            eventually([&] { return frames->visibleAreas() == std::vector<PlaneRect>{kWorkArea}; });
        }
        WindowControlEndToEnd::TearDown();
    }

    // A window with the manager's title bar and borders.
    App openFramed(const std::vector<std::string>& arguments) {
        std::optional<ChildProcess> process = desktop()->run(arguments);
        if (!process)
            throw std::runtime_error("skarvo-fit-window did not start");
        const std::optional<std::uint32_t> window = FitDesktop::readWindow(*process);
        if (!window)
            throw std::runtime_error("skarvo-fit-window did not get its window up");
        // The window manager adds the frame on its own schedule. Without waiting for a top extent
        // above 0, a test could measure a window that has no title bar yet.
        EXPECT_TRUE(eventually([&] {
            const std::optional<SystemWindow> described = windowSystem->window(*window);
            return described && described->isOnScreen && frames->frameExtents(*window).top > 0;
        }));
        return App{std::move(*process), *window};
    }

    // Adds the frame's extents to the client area. A client at (100, 80) of 1200x700 with extents
    // of 1 left, 1 right, 20 top and 5 bottom gives an outer frame at (99, 60) of 1202x725.
    // Returns nothing if the window is gone.
    std::optional<Framed> framed(std::uint32_t window) {
        const std::optional<PlaneRect> client = frameOf(window);
        if (!client)
            return std::nullopt;
        const FrameExtents extents = frames->frameExtents(window);
        return Framed{extents, PlaneRect{client->x - extents.left, client->y - extents.top,
                                         client->width + extents.left + extents.right,
                                         client->height + extents.top + extents.bottom}};
    }

    // Shared edges count as inside, which is needed here: a frame that takes the whole height
    // touches the area at both top and bottom.
    static bool inside(const PlaneRect& frame, const PlaneRect& area) {
        return frame.minX() >= area.minX() && frame.minY() >= area.minY() && frame.maxX() <= area.maxX() &&
               frame.maxY() <= area.maxY();
    }

    // Fits the window and checks that all of it, title bar included, lies within `area` and
    // takes its whole height (a portrait phone on a landscape screen), then that fit off puts
    // it back where it was.
    void fitsWithin(const App& app, const PlaneRect& area) {
        const std::optional<PlaneRect> original = frameOf(app.window);
        ASSERT_TRUE(original);
        auto client = connectPhone();
        ASSERT_TRUE(startStream(*client, app.window));
        const std::optional<WindowFitState> state = fit(*client, WindowFitRequest::fit(kPhone));
        ASSERT_TRUE(state);
        // Only the outcome is compared, since the client's exact size depends on how thick the
        // window manager's title bar and borders are.
        EXPECT_EQ(state->outcome, Outcome::fitted);
        const std::optional<Framed> fitted = framed(app.window);
        ASSERT_TRUE(fitted);
        EXPECT_GT(fitted->extents.top, 0) << "the window has a title bar";
        EXPECT_TRUE(inside(fitted->outer, area))
            << "frame " << fitted->outer.x << "," << fitted->outer.y << " " << fitted->outer.width << "x"
            << fitted->outer.height;
        // The frame takes up the full height, so the client inside it is shorter by its top and
        // bottom extents.
        EXPECT_EQ(fitted->outer.height, area.height);
        EXPECT_EQ(fit(*client, WindowFitRequest::off()), WindowFitState(Outcome::restored));
        EXPECT_TRUE(settlesAt(app.window, *original));
    }

    bool split = false;
};

TEST_F(WindowControlWithFrames, AFittedWindowsTitleBarStaysWithinTheWorkArea) {
    // The window starts at 700 high, well short of 875, so the full height checked later can only
    // come from the fit.
    App app = openFramed({"size=1200x700", "at=100,80"});
    fitsWithin(app, kWorkArea);
}

TEST_F(WindowControlWithFrames, OnTwoMonitorsTheFrameStaysWithinItsOwn) {
    // Cuts the screen into two monitors 720 wide. The left one claims the output named "screen",
    // which does away with the automatic monitor across the full width; the right one is given no
    // output.
    ASSERT_EQ(std::system(("xrandr -d " + display + " --setmonitor skarvo-fit-left 720/190x900/238+0+0 screen >/dev/null").c_str()), 0);
    // Set before the second command, so that TearDown removes the left monitor even if creating
    // the right one fails.
    split = true;
    ASSERT_EQ(std::system(("xrandr -d " + display + " --setmonitor skarvo-fit-right 720/190x900/238+720+0 none >/dev/null").c_str()), 0);
    const PlaneRect right{720, 25, 720, 875};
    ASSERT_TRUE(eventually([&] { return frames->visibleAreas() == std::vector<PlaneRect>{{0, 25, 720, 875}, right}; }));
    // Spans x from 800 to 1400, wholly on the right half, so there is no doubt which monitor is
    // its own.
    App app = openFramed({"size=600x500", "at=800,100"});
    fitsWithin(app, right);
}

// ----- after a host died -----

class WindowControlAfterACrash : public WindowControlEndToEnd {
protected:
    // A host killed with a window fitted, and a record of another host that still runs.
    void beforeHostStarts() override {
        // Opened before the test's host exists, so nothing but the separate host started below can
        // have fitted it.
        crashed.emplace(open({"size=1200x800", "at=100,50"}));
        original = *frameOf(crashed->window);
        // A host in its own process, because the one under test shares the test's process and
        // could not be killed alone. It gets the values of kPhone and the same settings file.
        // SIGKILL cannot be caught, so it has no chance to put the window back or remove its
        // record.
        std::optional<ChildProcess> host = ChildProcess::start({programBesideTests("skarvo-fit-host"), display,
                                                                settingsFile.string(), std::to_string(crashed->window),
                                                                "390", "844", "3", "phone"});
        ASSERT_TRUE(host);
        ASSERT_EQ(host->readLine(20s), std::optional<std::string>("fitted fitted"));
        ASSERT_EQ(frameOf(crashed->window), (PlaneRect{498, 25, 404, 875}));
        ::kill(host->pid(), SIGKILL);
        // A killed child keeps its pid until its parent collects it, and the record has to name a
        // host that is no longer there.
        host->stop();

        kept.emplace(open({"size=600x400", "at=700,400"}));
        otherHost = kept->process.pid(); // a process that runs, standing for another host
        // Read and extended, not replaced, so that the dead host's record stays beside the new
        // one.
        std::vector<FitRecord> stored = records();
        ASSERT_EQ(stored.size(), 1u);
        const PlaneRect keptFrame = *frameOf(kept->window);
        // The original frame given here differs from where the window stands, so a restore made by
        // mistake would show as a move.
        stored.push_back(FitRecord{otherHost, kept->process.pid(), {0, 25, 800, 600}, keptFrame});
        store->setValue(FitRecord::kSettingsKey, *FitRecord::listValue(stored));
    }

    std::optional<App> crashed;
    std::optional<App> kept;
    PlaneRect original;
    std::int32_t otherHost = 0;
};

// SetUp has already done the work: beforeHostStarts left the two records, and the host's start
// acted on them. The test only looks at the result.
TEST_F(WindowControlAfterACrash, TheNextStartPutsTheWindowBackAndKeepsALiveHostsRecord) {
    EXPECT_TRUE(settlesAt(crashed->window, original));
    EXPECT_TRUE(eventually([&] { return records().size() == 1; }));
    const std::vector<FitRecord> left = records();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.front().hostPID, otherHost);
    EXPECT_EQ(frameOf(kept->window), left.front().fitted) << "another live host's window is not touched";
}

} // namespace
} // namespace window_control_test
} // namespace skarvo::e2e
