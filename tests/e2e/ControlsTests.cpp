// ControlsTests.cpp
//
// The phone's volume, mute and media keys against the real host engine: the PulseAudio output
// over a null sink of the test's own (described past 64 bytes), XTest media keys on the test
// display with a test client that logs the keys its window gets, and the phone's controls
// commands over loopback TLS. pactl only sets up, changes from outside and reads the sink; the
// host writes through libpulse. Also: a display without XTest, a phone whose record goes while it
// is connected, no sound server at all, and a sound server that never answers.
//
// Counts are asserted after generous waits; the checks that something does not arrive watch for
// a quiet second.
#include "HostFixture.hpp"

#include "HostKit/Assembly/DesktopServices.hpp"
#include "HostKit/Assembly/UnavailableServices.hpp"
#include "HostKit/System/JsonFileSettingsStore.hpp"
#include "HostKit/PulseAudio/Output.hpp"
#include "HostKit/X11/TestWindows.hpp"
#include "HostKit/Keyboard/XTestMediaKeys.hpp"
#include "HostKit/Services/SystemMediaKeys.hpp"
#include "HostKit/Trust/HostTrust.hpp"
#include "tools/skarvo-phone/ControlsCommand.hpp"
#include "Support/ShellOutput.hpp"

#include <sys/un.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>

namespace skarvo::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSink = "skarvo_controls";
constexpr const char* kSharedSink = "skarvo_sink"; // the test desktop's default, given back afterwards
constexpr double kNorm = 65536;                    // PulseAudio's 100 %

// 63 ASCII bytes, then a two-byte character across the 64-byte mark: the phone gets the 63.
const std::string kAsciiPart = "Skarvo-controls-test-sink-whose-description-runs-past-the-limit";
const std::string kDescription = kAsciiPart + "\xC3\xA9-and-beyond";

using test::shellOutput;

void pactl(const std::string& arguments) { ASSERT_TRUE(shellOutput("pactl " + arguments)) << "pactl " << arguments; }

// The sink's volume as pactl reads it: the first channel's raw value (both channels move alike).
std::optional<long> sinkVolume() {
    const std::optional<std::string> text = shellOutput(std::string("pactl get-sink-volume ") + kSink);
    std::smatch match;
    if (!text || !std::regex_search(*text, match, std::regex(R"(front-left:\s*(\d+))")))
        return std::nullopt;
    return std::stol(match[1].str());
}
std::optional<bool> sinkMuted() {
    const std::optional<std::string> text = shellOutput(std::string("pactl get-sink-mute ") + kSink);
    if (!text)
        return std::nullopt;
    return text->find("yes") != std::string::npos;
}
long raw(double level) { return std::lround(level * kNorm); }

// The host's level as pactl would write it.
::testing::AssertionResult matchesSink(const HostAudioState& state) {
    const std::optional<long> volume = sinkVolume();
    const std::optional<bool> muted = sinkMuted();
    if (!volume || !muted)
        return ::testing::AssertionFailure() << "pactl could not read " << kSink;
    if (raw(state.level) != *volume || state.isMuted != *muted || !state.isAdjustable || !state.canMute)
        return ::testing::AssertionFailure() << "the phone heard level " << state.level << " muted " << state.isMuted
                                             << ", pactl shows " << *volume << " muted " << *muted;
    return ::testing::AssertionSuccess();
}

// A sound server that takes connections and never answers, as a hung one does.
class SilentSoundServer {
public:
    SilentSoundServer() {
        folder_ = std::filesystem::temp_directory_path() / ("skarvo-silent-pulse-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        descriptor_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (folder_ / "native").string();
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        if (::bind(descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(descriptor_, 8) != 0)
            stop();
    }
    ~SilentSoundServer() {
        stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    bool listens() const { return descriptor_ >= 0; }
    std::string address() const { return "unix:" + (folder_ / "native").string(); }
    // Goes away: the connections waiting on it are reset, and new ones are refused.
    void stop() {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        descriptor_ = -1;
        std::error_code ignored;
        std::filesystem::remove(folder_ / "native", ignored);
    }

private:
    std::filesystem::path folder_;
    int descriptor_ = -1;
};

class ControlsEndToEnd : public HostFixture {
protected:
    using HostFixture::countOf;

    void SetUp() override {
        SKARVO_REQUIRE_SERVICE(shellOutput("pactl info").has_value(), "a PulseAudio server");
        module = shellOutput(std::string("pactl load-module module-null-sink rate=48000 sink_name=") + kSink +
                       " sink_properties=device.description=" + kDescription);
        ASSERT_TRUE(module);
        pactl(std::string("set-default-sink ") + kSink);
        directory = std::filesystem::temp_directory_path() / ("skarvo-controls-" + std::to_string(::getpid()));
        std::filesystem::create_directories(directory);
        if (const char* server = std::getenv("PULSE_SERVER"))
            pulseServer = server;
    }

    void TearDown() override {
        client.reset();
        HostFixture::TearDown();
        // The media keys' connection to a display of the test's own goes before the display.
        services = SessionServices{};
        privateDisplay.reset();
        if (pulseServer)
            ::setenv("PULSE_SERVER", pulseServer->c_str(), 1);
        else
            ::unsetenv("PULSE_SERVER");
        if (module) {
            shellOutput(std::string("pactl set-default-sink ") + kSharedSink);
            shellOutput("pactl unload-module " + *module);
        }
        if (!directory.empty())
            std::filesystem::remove_all(directory);
    }

    // The host as the application assembles it for this desktop: the PulseAudio output (with its
    // notes in a file of the test's own) and XTest media keys on the test display.
    void startDesktopHost() {
        HostControlsBackend backend = pulseControlsBackend(std::make_shared<JsonFileSettingsStore>(directory / "settings.json"));
        services = x11SessionServices({}, backend);
        HostFixture::SetUp();
        pair(phone);
    }
    // The host with only the sound controls, over `backend`.
    void startHostWith(HostControlsBackend backend) {
        services = unavailableSessionServices(std::move(backend));
        HostFixture::SetUp();
        pair(phone);
    }
    // The PulseAudio output of a host pointed at `server`.
    HostControlsBackend pulseAt(const std::string& server) {
        ::setenv("PULSE_SERVER", server.c_str(), 1);
        return pulseControlsBackend(std::make_shared<JsonFileSettingsStore>(directory / "settings.json"));
    }

    // The first macAudio from now on.
    std::optional<HostAudioState> nextState(std::chrono::milliseconds timeout = 5s) {
        const std::optional<ControlMessage> message = receiveFirst(
            *client, [](const ControlMessage& m) { return m.kind() == ControlMessage::Kind::macAudio; }, timeout);
        if (!message)
            return std::nullopt;
        return std::get<ControlMessage::HostAudio>(message->value).state;
    }

    // Runs a controls command of the phone: `words` as typed after the program's name.
    void command(std::vector<std::string> words, std::chrono::nanoseconds wait = 1s) {
        const std::string name = words.front();
        words.erase(words.begin());
        const bool sweep = !words.empty() && words.front() == "--sweep";
        if (sweep)
            words.erase(words.begin());
        run(ControlsArguments::parse(name, words, sweep), wait);
    }
    // Sends `controls` together (the host reads them at once), as a phone does when the finger
    // is fast; then reads what arrives for `wait`.
    void sendAtOnce(std::vector<HostControl> controls, std::chrono::nanoseconds wait = 1s) {
        ControlsArguments arguments;
        arguments.controls = std::move(controls);
        run(arguments, wait);
    }
    void run(const ControlsArguments& arguments, std::chrono::nanoseconds wait) {
        ASSERT_EQ(ControlsCommand::run(*client, arguments, wait,
                                       [this](const ControlMessage& m) { printed.push_back(m); }),
                  0);
    }
    // What the phone printed since the last call: the states, and the errors.
    std::vector<HostAudioState> statesPrinted() {
        std::vector<HostAudioState> states;
        for (const ControlMessage& message : printed)
            if (const auto* audio = std::get_if<ControlMessage::HostAudio>(&message.value))
                states.push_back(audio->state);
        return states;
    }
    std::vector<HostError> errorsPrinted() { return errorsIn(printed); }
    void forgetPrinted() { printed.clear(); }

    // The outcomes the application was told of, in order.
    std::vector<HostControlOutcome> outcomes() {
        std::vector<HostControlOutcome> found;
        for (const Recorded& recorded : events())
            if (const auto* applied = recorded.event.as<HostEvent::HostControlApplied>())
                found.push_back(applied->outcome);
        return found;
    }
    std::size_t countOf(HostControlOutcome outcome) {
        const std::vector<HostControlOutcome> all = outcomes();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), outcome));
    }
    // Waits until the application has been told of `count` controls in all.
    bool controlsReported(std::size_t count) {
        return waitForCount(HostEvent::Kind::hostControlApplied, count, 10s);
    }

    std::optional<std::string> module;
    std::optional<std::string> pulseServer;
    std::filesystem::path directory;
    TestPhone phone = makePhone("Controls phone");
    std::unique_ptr<PhoneClient> client;
    std::vector<ControlMessage> printed;
    std::optional<test::ChildProcess> privateDisplay; // an Xvfb of the test's own, if any
};

TEST_F(ControlsEndToEnd, TheStateFollowsWelcomeAndLevelsReachTheSink) {
    pactl(std::string("set-sink-volume ") + kSink + " 32768");
    pactl(std::string("set-sink-mute ") + kSink + " 1");
    startDesktopHost();
    client = connect(phone);

    // Right after welcome: the name cut before the character that would pass 64 bytes.
    std::optional<HostAudioState> state = nextState();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->outputName, kAsciiPart);
    EXPECT_EQ(state->level, 0.5);
    EXPECT_TRUE(state->isMuted);
    EXPECT_TRUE(matchesSink(*state));

    // A level on the muted sink sets it and unmutes it; the phone hears the new state.
    command({"volume", "0.4"});
    EXPECT_EQ(sinkVolume(), raw(0.4));
    EXPECT_EQ(sinkMuted(), false);
    ASSERT_EQ(statesPrinted().size(), 1u);
    EXPECT_TRUE(matchesSink(statesPrinted().back()));
    forgetPrinted();

    // Muted from outside, then a level of 0: written, and the mute stays.
    pactl(std::string("set-sink-mute ") + kSink + " 1");
    ASSERT_TRUE(nextState());
    command({"volume", "0"});
    EXPECT_EQ(sinkVolume(), 0);
    EXPECT_EQ(sinkMuted(), true);
    ASSERT_EQ(statesPrinted().size(), 1u);
    EXPECT_TRUE(matchesSink(statesPrinted().back()));
    forgetPrinted();

    // A step up from a half snaps to the next sixteenth, and unmutes.
    pactl(std::string("set-sink-volume ") + kSink + " 32768");
    ASSERT_TRUE(nextState());
    command({"step", "up"});
    EXPECT_EQ(sinkVolume(), raw(0.5625));
    EXPECT_EQ(sinkMuted(), false);
    ASSERT_EQ(statesPrinted().size(), 1u); // the level and the unmute in one burst
    EXPECT_EQ(statesPrinted().back().level, 0.5625);
    EXPECT_TRUE(matchesSink(statesPrinted().back()));

    ASSERT_TRUE(controlsReported(3));
    EXPECT_EQ(outcomes(), std::vector<HostControlOutcome>(3, HostControlOutcome::applied));
}

TEST_F(ControlsEndToEnd, ThePhoneHearsEachBurstOnceAndNothingUnchanged) {
    pactl(std::string("set-sink-volume ") + kSink + " 32768");
    pactl(std::string("set-sink-mute ") + kSink + " 0");
    startDesktopHost();
    client = connect(phone);
    ASSERT_TRUE(nextState());

    // The desktop's own volume change: exactly one state.
    pactl(std::string("set-sink-volume ") + kSink + " 16384");
    sendAtOnce({}); // nothing: what arrives within a second
    std::vector<HostAudioState> states = statesPrinted();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].level, 0.25);
    EXPECT_TRUE(matchesSink(states[0]));
    forgetPrinted();

    // Muting a muted sink: applied, and no state.
    pactl(std::string("set-sink-mute ") + kSink + " 1");
    ASSERT_TRUE(nextState());
    command({"mute", "on"});
    EXPECT_TRUE(statesPrinted().empty());
    forgetPrinted();

    // Two levels at once: one state, with the second.
    sendAtOnce({HostControl{HostControl::SetVolume{0.3}}, HostControl{HostControl::SetVolume{0.7}}});
    states = statesPrinted();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(raw(states[0].level), raw(0.7));
    EXPECT_TRUE(matchesSink(states[0]));
    forgetPrinted();

    // Another output chosen on the desktop: one state, of that output.
    pactl(std::string("set-default-sink ") + kSharedSink);
    sendAtOnce({});
    states = statesPrinted();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].outputName, "SkarvoSink"); // as the test desktop describes it

    ASSERT_TRUE(controlsReported(3));
    EXPECT_EQ(outcomes(), std::vector<HostControlOutcome>(3, HostControlOutcome::applied));
}

TEST_F(ControlsEndToEnd, TheRateLimitKeepsTheLastLevelAndDropsTheRest) {
    pactl(std::string("set-sink-volume ") + kSink + " 32768");
    pactl(std::string("set-sink-mute ") + kSink + " 0");
    startDesktopHost();
    client = connect(phone);
    ASSERT_TRUE(nextState());

    // Fifteen levels at once: ten applied, the rest refused, and the fifteenth applied once a
    // token is due. (A host slowed past 1/30 s while it reads the burst lets one more through
    // directly for each token gained meanwhile: the exact table is the bridge's own test, on a
    // fake clock.) The phone hears rising levels, never one twice, ending with the fifteenth.
    std::vector<HostControl> levels;
    for (int index = 1; index <= 15; ++index)
        levels.push_back(HostControl{HostControl::SetVolume{index / 100.0}});
    sendAtOnce(levels, 1500ms);
    ASSERT_TRUE(controlsReported(16));
    const std::vector<HostControlOutcome> burst = outcomes();
    EXPECT_EQ(std::vector<HostControlOutcome>(burst.begin(), burst.begin() + 10),
              std::vector<HostControlOutcome>(10, HostControlOutcome::applied));
    EXPECT_GE(countOf(HostControlOutcome::rateLimited), 1u);
    EXPECT_EQ(burst.back(), HostControlOutcome::applied); // the held fifteenth
    EXPECT_EQ(sinkVolume(), raw(0.15));
    const std::vector<HostAudioState> states = statesPrinted();
    ASSERT_FALSE(states.empty());
    EXPECT_LE(states.size(), 3u);
    EXPECT_EQ(raw(states.back().level), raw(0.15));
    for (std::size_t index = 1; index < states.size(); ++index)
        EXPECT_GT(states[index].level, states[index - 1].level);
    forgetPrinted();

    // Eleven mutes at once (the bucket full again after the wait above): ten applied, and the
    // eleventh dropped unless a token came due meanwhile; a dropped mute is never applied later.
    const std::size_t limitedBefore = countOf(HostControlOutcome::rateLimited);
    std::vector<HostControl> mutes;
    for (int index = 0; index < 11; ++index)
        mutes.push_back(HostControl{HostControl::SetMuted{index % 2 == 0}});
    sendAtOnce(mutes);
    ASSERT_TRUE(controlsReported(burst.size() + 11));
    const std::vector<HostControlOutcome> all = outcomes();
    EXPECT_EQ(all.size(), burst.size() + 11); // nothing held: a mute too fast is gone
    const bool eleventhDropped = countOf(HostControlOutcome::rateLimited) == limitedBefore + 1;
    if (eleventhDropped) {
        EXPECT_EQ(all.back(), HostControlOutcome::rateLimited);
    }
    EXPECT_EQ(sinkMuted(), !eleventhDropped); // the tenth unmuted; the eleventh mutes only when let through
    forgetPrinted();

    // A dragged slider: the host ends where the finger let go.
    command({"volume", "--sweep", "0.37"});
    EXPECT_EQ(sinkVolume(), raw(0.37));
    ASSERT_FALSE(statesPrinted().empty());
    EXPECT_EQ(raw(statesPrinted().back().level), raw(0.37));
}

TEST_F(ControlsEndToEnd, MediaNextReachesTheFocusedWindow) {
    std::optional<test::DesktopDriver> driver = test::DesktopDriver::open();
    SKARVO_REQUIRE_SERVICE(driver.has_value(), "an X display with a window manager");
    std::optional<test::ChildProcess> logger =
        test::ChildProcess::start({test::programBesideTests("skarvo-input-log"), "Media keys", "300", "200"});
    ASSERT_TRUE(logger);
    const std::optional<std::string> first = logger->readLine(10s);
    ASSERT_TRUE(first && first->starts_with("window ")) << first.value_or("(nothing)");
    driver->activate(std::stoul(first->substr(7)));
    bool focused = false;
    for (auto deadline = Clock::now() + 10s; !focused && Clock::now() < deadline;)
        if (const std::optional<std::string> line = logger->readLine(1s))
            focused = line->starts_with("focus-in");
    ASSERT_TRUE(focused);

    startDesktopHost();
    client = connect(phone);
    ASSERT_TRUE(nextState());
    command({"media", "next"});

    // The key's press and release, in that order, and nothing else of the keyboard.
    std::vector<std::string> keys;
    for (auto deadline = Clock::now() + 10s; keys.size() < 2 && Clock::now() < deadline;)
        if (const std::optional<std::string> line = logger->readLine(1s); line && line->starts_with("key-"))
            keys.push_back(line->substr(0, line->find(" keycode=")) +
                           (line->find(" keysym=XF86AudioNext ") != std::string::npos ? " XF86AudioNext" : " other"));
    EXPECT_EQ(keys, (std::vector<std::string>{"key-press XF86AudioNext", "key-release XF86AudioNext"}));
    ASSERT_TRUE(controlsReported(1));
    EXPECT_EQ(outcomes(), std::vector<HostControlOutcome>{HostControlOutcome::applied});
    EXPECT_TRUE(errorsPrinted().empty());
    EXPECT_TRUE(statesPrinted().empty()); // a media key changes nothing the phone is told of
}

TEST_F(ControlsEndToEnd, MediaKeysOnADisplayWithoutXTestAreNotPermitted) {
    // Xvfb writes its display number to descriptor 3 once it accepts connections.
    privateDisplay =
        test::ChildProcess::start({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-extension", "XTEST"}, 3);
    const std::optional<std::string> number = privateDisplay ? privateDisplay->readLine(10s) : std::nullopt;
    SKARVO_REQUIRE_SERVICE(number.has_value(), "Xvfb");
    HostControlsBackend backend;
    backend.mediaKeys = std::make_shared<SystemMediaKeys>(XTestMediaKeys::open(":" + *number));
    startHostWith(backend);
    client = connect(phone);
    ASSERT_TRUE(nextState());

    command({"media", "play"});
    EXPECT_EQ(errorsPrinted(), std::vector<HostError>{HostError::mediaKeysNotPermitted()});
    ASSERT_TRUE(controlsReported(1));
    EXPECT_EQ(outcomes(), std::vector<HostControlOutcome>{HostControlOutcome::notPermitted});
    EXPECT_TRUE(pings(*client, 1)); // the session goes on
}

TEST_F(ControlsEndToEnd, APhoneWhoseRecordWentIsRefusedAndNothingIsApplied) {
    pactl(std::string("set-sink-volume ") + kSink + " 32768");
    startDesktopHost();
    client = connect(phone);
    ASSERT_TRUE(nextState());

    // The record goes from the store while the phone is connected (not through the server,
    // which would end the session itself); the phone's next control finds it gone.
    std::shared_ptr<HostTrust> trust;
    onMain([&] { trust = HostServerTestAccess::trust(*server); });
    ASSERT_TRUE(trust->updatePairedDevices(
        [&](std::vector<PairedDevice>& list) { return HostTrust::removeDevice(phone.peer.id, list).has_value(); }));
    client->send(ControlMessage{ControlMessage::HostControl{HostControl{HostControl::SetVolume{0.9}}}});
    const std::optional<std::vector<ControlMessage>> last = messagesUntilEnd(*client, 10s);
    ASSERT_TRUE(last) << "the host kept the session";
    EXPECT_EQ(errorsIn(*last), std::vector<HostError>{HostError::notPaired()});
    EXPECT_EQ(sinkVolume(), raw(0.5));
    EXPECT_TRUE(outcomes().empty());
    EXPECT_EQ(countOf(HostEvent::Kind::clientRefused), 1u);
}

TEST_F(ControlsEndToEnd, WithoutASoundServerThePhoneHearsTheEmptyState) {
    const std::filesystem::path nowhere = directory / "no-server";
    startHostWith(pulseAt("unix:" + nowhere.string()));
    client = connect(phone);
    const std::optional<HostAudioState> state = nextState();
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, HostAudioState::unavailable);
    EXPECT_EQ(state->outputName, "");

    command({"volume", "0.3"});
    ASSERT_TRUE(controlsReported(1));
    EXPECT_EQ(outcomes(), std::vector<HostControlOutcome>{HostControlOutcome::notAdjustable});
    EXPECT_TRUE(statesPrinted().empty()); // still the same empty state
}

TEST_F(ControlsEndToEnd, ASoundServerThatNeverAnswersHoldsUpNoSession) {
    SilentSoundServer silent;
    ASSERT_TRUE(silent.listens());
    startHostWith(pulseAt(silent.address()));
    client = connect(phone);

    // The state, the level and the mute all wait on the server; the session answers meanwhile.
    client->send(ControlMessage{ControlMessage::HostControl{HostControl{HostControl::SetVolume{0.3}}}});
    client->send(ControlMessage{ControlMessage::HostControl{HostControl{HostControl::SetMuted{true}}}});
    EXPECT_TRUE(pings(*client, 1));
    EXPECT_TRUE(pings(*client, 2));
    EXPECT_EQ(countOf(HostEvent::Kind::hostControlApplied), 0u);

    // The server goes: the phone hears the empty state, and neither control took.
    silent.stop();
    const std::optional<HostAudioState> state = nextState(30s);
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, HostAudioState::unavailable);
    ASSERT_TRUE(controlsReported(2));
    EXPECT_EQ(outcomes(), std::vector<HostControlOutcome>(2, HostControlOutcome::notAdjustable));
}

TEST_F(ControlsEndToEnd, CallersWaitingOnOneConnectionAttemptAllGetAnAnswer) {
    SilentSoundServer silent;
    ASSERT_TRUE(silent.listens());
    ::setenv("PULSE_SERVER", silent.address().c_str(), 1);
    const std::shared_ptr<PulseAudioOutput> output = PulseAudioOutput::make(nullptr);
    // Two sessions' queues ask at once while the attempt to reach the server hangs; the second
    // joins the first one's attempt rather than pulling it away.
    std::vector<HostAudioState> states(2);
    std::vector<std::thread> callers;
    for (HostAudioState& state : states)
        callers.emplace_back([&output, &state] { state = output->state(); });
    std::this_thread::sleep_for(200ms); // both waiting, as far as a test can tell
    silent.stop();
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(states, std::vector<HostAudioState>(2, HostAudioState::unavailable));
    EXPECT_FALSE(output->setLevel(0.5)); // and the next call fails at once
}

} // namespace
} // namespace skarvo::e2e
