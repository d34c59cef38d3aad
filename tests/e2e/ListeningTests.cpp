// ListeningTests.cpp
//
// Listening end to end on the test desktop's PulseAudio: a 1 kHz tone played by pacat into the
// null sink, the real host engine with the PulseAudio output and capture, and the command-line
// phone's listening. The sound must decode at the tone's frequency and level with gapless
// numbering and 10 ms steps; with the speakers muted for the phone the sink reads muted while
// the phone still hears the tone at full level, and every way listening ends gives the sound
// back. A crashed host's mute is undone by the next start. Skipped without a sound server.
#include "HostFixture.hpp"

#include "HostKit/Assembly/DesktopServices.hpp"
#include "HostKit/Assembly/UnavailableServices.hpp"
#include "HostKit/Audio/MutedOutputRecord.hpp"
#include "HostKit/System/JsonFileSettingsStore.hpp"
#include "HostKit/PulseAudio/Output.hpp"
#include "HostKit/Services/SoundListeningBridge.hpp"
#include "tools/skarvo-phone/ListenCommand.hpp"
#include "Support/ShellOutput.hpp"
#include "Support/PacketLevel.hpp"
#include "Support/TonePlayer.hpp"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>
#include <vector>

extern char** environ;

namespace skarvo::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSink = "skarvo_sink";
constexpr double kToneHz = test::TonePlayer::kHertz;
constexpr double kToneAmplitude = test::TonePlayer::kAmplitude;

// This process's mute note for an output: its number and start time, then the output.
std::string ownNote(const std::string& output) {
    const std::int32_t pid = MutedOutputRecord::currentPid();
    return std::to_string(pid) + "/" + std::to_string(MutedOutputRecord::processStart(pid).value_or(0)) + " " + output;
}

using test::shellOutput;

bool soundServerRuns() { return shellOutput("pactl info").has_value(); }

std::optional<bool> sinkMuted(const std::string& sink) {
    const std::optional<std::string> text = shellOutput("pactl get-sink-mute " + sink);
    if (!text)
        return std::nullopt;
    return text->find("yes") != std::string::npos;
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

// Whether a plain recording of the sink's monitor hears the tone within 4 s.
bool monitorCarriesTone(const std::string& sink) {
    FILE* pipe = ::popen(("timeout 4 parec --raw --format=float32le --rate=48000 --channels=1 --latency-msec=10 -d " +
                          sink + ".monitor 2>/dev/null")
                             .c_str(),
                         "r");
    if (!pipe)
        return false;
    std::vector<float> block(480);
    bool loud = false;
    while (!loud && std::fread(block.data(), sizeof(float), block.size(), pipe) == block.size())
        loud = std::any_of(block.begin(), block.end(), [](float sample) { return std::abs(sample) > 0.1f; });
    ::pclose(pipe); // parec ends on its next write into the closed pipe, or at its timeout
    return loud;
}

struct ToneReading {
    double rms = 0;
    double hertz = 0;
};

// The level and the frequency of the left channel of the last second of sound. The frequency
// is the one the spacing of most rising zero crossings gives (those near the median): a machine so
// busy that the host's mix covers a late stretch of the recording with silence puts a few odd
// spacings at its edges, which must not pass for a tone of another pitch.
ToneReading read(const std::vector<float>& sound) {
    const std::size_t frames = std::min<std::size_t>(sound.size() / 2, 48000);
    const std::size_t first = sound.size() / 2 - frames;
    double sum = 0;
    std::optional<std::size_t> lastCrossing;
    std::vector<std::size_t> spacings;
    for (std::size_t i = first; i < first + frames; ++i) {
        const float sample = sound[2 * i];
        sum += static_cast<double>(sample) * sample;
        if (i > first && sound[2 * (i - 1)] < 0 && sample >= 0) {
            if (lastCrossing)
                spacings.push_back(i - *lastCrossing);
            lastCrossing = i;
        }
    }
    if (frames == 0 || spacings.empty())
        return {};
    std::nth_element(spacings.begin(), spacings.begin() + static_cast<std::ptrdiff_t>(spacings.size() / 2), spacings.end());
    const std::size_t median = spacings[spacings.size() / 2];
    // The mean of the spacings close to the median keeps a fraction of a sample's resolution.
    double near = 0;
    int count = 0;
    for (const std::size_t spacing : spacings)
        if (spacing + 2 >= median && spacing <= median + 2) {
            near += static_cast<double>(spacing);
            ++count;
        }
    return {std::sqrt(sum / static_cast<double>(frames)), 48000.0 * count / near};
}

class ListeningEndToEnd : public HostFixture {
protected:
    void SetUp() override {
        if (!soundServerRuns())
            GTEST_SKIP() << "no PulseAudio server (start the test services)";
        shellOutput(std::string("pactl set-default-sink ") + kSink);
        shellOutput(std::string("pactl set-sink-mute ") + kSink + " 0");
        shellOutput(std::string("pactl set-sink-volume ") + kSink + " 100%");
        directory = std::filesystem::temp_directory_path() / ("skarvo-listen-" + std::to_string(::getpid()));
        std::filesystem::create_directories(directory);
        settings = std::make_shared<JsonFileSettingsStore>(directory / "settings.json");
        HostControlsBackend backend = pulseControlsBackend(settings);
        services = unavailableSessionServices(backend);
        services.listenings = std::make_shared<SoundListeningBridgeFactory>();
        HostFixture::SetUp();
        pair(phone);
        tone = std::make_unique<test::TonePlayer>(test::TonePlayer::Options{.sink = kSink});
        ASSERT_TRUE(tone->runs());
    }
    void TearDown() override {
        tone.reset();
        HostFixture::TearDown();
        if (directory.empty())
            return;
        shellOutput(std::string("pactl set-sink-mute ") + kSink + " 0");
        std::filesystem::remove_all(directory);
    }

    // Listens until the host says on, and answers that state.
    std::optional<ListenState> startListening(PhoneClient& client, bool mutesMac) {
        client.send(ControlMessage{ControlMessage::Listen{ListenRequest{true, mutesMac}}});
        return stateFrom(client);
    }
    static std::optional<ListenState> stateFrom(PhoneClient& client, std::chrono::milliseconds timeout = 5s) {
        const std::optional<ControlMessage> message = receiveFirst(
            client, [](const ControlMessage& m) { return m.kind() == ControlMessage::Kind::listenState; }, timeout);
        if (!message)
            return std::nullopt;
        return std::get<ControlMessage::ListenState>(message->value).state;
    }

    TestPhone phone = makePhone("Listener");
    std::filesystem::path directory;
    std::shared_ptr<JsonFileSettingsStore> settings;
    std::unique_ptr<test::TonePlayer> tone;
};

void expectTone(const ListenCommand::Outcome& outcome) {
    const ListenCommand::Tally& tally = outcome.tally;
    for (const std::string& violation : tally.violations)
        ADD_FAILURE() << violation;
    EXPECT_GE(tally.packets, 150);
    EXPECT_EQ(tally.beforeOn, 0);
    EXPECT_EQ(tally.seqGaps, 0);
    EXPECT_EQ(tally.stepViolations, 0);
    EXPECT_EQ(tally.undecodable, 0);
    EXPECT_GT(tally.plays, 0);
    const ToneReading reading = read(outcome.sound);
    EXPECT_NEAR(reading.hertz, kToneHz, 20);
    EXPECT_NEAR(reading.rms, kToneAmplitude / std::sqrt(2.0), 0.06);
}

TEST_F(ListeningEndToEnd, ThePhoneHearsTheToneInGaplessTenMillisecondPackets) {
    const std::unique_ptr<PhoneClient> client = connect(phone);
    const ListenCommand::Outcome outcome =
        ListenCommand::run(*client, false, 4s, ListenCommand::Keep::sound, nullptr);
    ASSERT_GE(outcome.states.size(), 2u);
    const ListenState& on = outcome.states.front();
    EXPECT_TRUE(on.isOn);
    EXPECT_EQ(on.source, ListenSource::wholeMac());
    ASSERT_TRUE(on.format);
    EXPECT_TRUE(on.format->isPlayable());
    ASSERT_EQ(on.format->cookie.size(), 19u);
    EXPECT_EQ(std::string(on.format->cookie.begin(), on.format->cookie.begin() + 8), "OpusHead");
    EXPECT_FALSE(on.isMacMuted);
    EXPECT_EQ(outcome.states.back(), ListenState::off());
    expectTone(outcome);
}

TEST_F(ListeningEndToEnd, MutedSpeakersStillLetThePhoneHearTheToneAtFullLevel) {
    const std::unique_ptr<PhoneClient> client = connect(phone);
    std::atomic<bool> sawMuted{false};
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done) {
            if (sinkMuted(kSink) == true)
                sawMuted = true;
            std::this_thread::sleep_for(100ms);
        }
    });
    const ListenCommand::Outcome outcome =
        ListenCommand::run(*client, true, 4s, ListenCommand::Keep::sound, nullptr);
    done = true;
    watcher.join();
    EXPECT_TRUE(sawMuted) << "pactl never showed the sink muted";
    ASSERT_FALSE(outcome.states.empty());
    EXPECT_TRUE(outcome.states.front().isMacMuted);
    expectTone(outcome);
    // Mutes end on the output's worker, which may finish just after the state left.
    EXPECT_TRUE(waitFor([] { return sinkMuted(kSink) == false; })) << "listening off gives the sound back";
    // The note goes once the unmute is done, on the output's worker, just after the state left.
    EXPECT_TRUE(waitFor([&] { return !settings->value("skarvoListeningMutedOutputs"); }))
        << "the note goes with the mute";
}

TEST_F(ListeningEndToEnd, ADroppedConnectionAndAServerStopEachGiveTheSoundBack) {
    {
        SCOPED_TRACE("dropped connection");
        std::unique_ptr<PhoneClient> client = connect(phone);
        const std::optional<ListenState> on = startListening(*client, true);
        ASSERT_TRUE(on && on->isOn && on->isMacMuted);
        // "Muted" may be said while the mute is still under way (its grace is short).
        EXPECT_TRUE(waitFor([] { return sinkMuted(kSink) == true; }));
        EXPECT_TRUE(settings->value("skarvoListeningMutedOutputs"));
        client->close();
        EXPECT_TRUE(waitFor([] { return sinkMuted(kSink) == false; }));
    }
    {
        SCOPED_TRACE("server stop");
        std::unique_ptr<PhoneClient> client = connect(phone);
        const std::optional<ListenState> on = startListening(*client, true);
        ASSERT_TRUE(on && on->isOn && on->isMacMuted);
        EXPECT_TRUE(waitFor([] { return sinkMuted(kSink) == true; }));
        onMain([&] { server->stop(); });
        EXPECT_EQ(sinkMuted(kSink), false);
        EXPECT_FALSE(settings->value("skarvoListeningMutedOutputs"));
    }
}

TEST_F(ListeningEndToEnd, ASinkTheUserMutedIsLeftAlone) {
    shellOutput(std::string("pactl set-sink-mute ") + kSink + " 1");
    const std::unique_ptr<PhoneClient> client = connect(phone);
    const std::optional<ListenState> on = startListening(*client, true);
    ASSERT_TRUE(on && on->isOn);
    EXPECT_TRUE(on->isMacMuted);
    client->send(ControlMessage{ControlMessage::Listen{ListenRequest{false, false}}});
    const std::optional<ListenState> off = stateFrom(*client);
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->isOn);
    EXPECT_EQ(sinkMuted(kSink), true);
    EXPECT_FALSE(settings->value("skarvoListeningMutedOutputs"));
}

TEST_F(ListeningEndToEnd, AnotherDefaultSinkIsMutedInsteadAndAVolumeChangeSaysNothing) {
    const std::optional<std::string> module =
        shellOutput("pactl load-module module-null-sink sink_name=skarvo_sink_b rate=48000 "
              "sink_properties=device.description=SkarvoSinkB");
    ASSERT_TRUE(module);
    // The second sink goes and the first is the default again whatever fails: one left behind
    // would be the default of every later test.
    struct SecondSink {
        std::string module;
        ~SecondSink() {
            shellOutput(std::string("pactl set-default-sink ") + kSink);
            shellOutput("pactl unload-module " + module);
        }
    } const secondSink{*module};
    const std::unique_ptr<PhoneClient> client = connect(phone);
    const std::optional<ListenState> on = startListening(*client, true);
    ASSERT_TRUE(on && on->isMacMuted);
    EXPECT_TRUE(waitFor([] { return sinkMuted(kSink) == true; }));

    shellOutput("pactl set-default-sink skarvo_sink_b");
    const std::optional<ListenState> moved = stateFrom(*client);
    ASSERT_TRUE(moved);
    EXPECT_TRUE(moved->isOn);
    EXPECT_TRUE(moved->isMacMuted);
    EXPECT_TRUE(waitFor([] { return sinkMuted(kSink) == false; }));
    EXPECT_TRUE(waitFor([] { return sinkMuted("skarvo_sink_b") == true; }));

    shellOutput("pactl set-sink-volume skarvo_sink_b 40%");
    EXPECT_FALSE(stateFrom(*client, 1s)) << "a volume change is no new output";

    client->send(ControlMessage{ControlMessage::Listen{ListenRequest{false, false}}});
    ASSERT_TRUE(stateFrom(*client));
    EXPECT_TRUE(waitFor([] { return sinkMuted("skarvo_sink_b") == false; }));
}

// Sound that already plays when the phone asks is in the first packets: no set-up, buffer or
// mixing reserve of the host leaves a silent stretch in front of it, whether the player asks the
// sound server for a short latency or for none. (A null sink that no stream asks for a short
// latency renders up to 2 s ahead, and a recording that joins it would hear nothing until its
// next block.) The time from the request to the first loud packet is printed (and kept as a test
// property) for the record.
TEST_F(ListeningEndToEnd, SoundAlreadyPlayingIsInTheFirstPacketsAfterListen) {
    struct Player {
        const char* name;
        std::optional<std::chrono::milliseconds> latency;
    };
    for (const Player& player : {Player{"20ms", 20ms}, Player{"noLatency", std::nullopt}}) {
        SCOPED_TRACE(player.name);
        tone = std::make_unique<test::TonePlayer>(test::TonePlayer::Options{.sink = kSink, .latency = player.latency});
        ASSERT_TRUE(tone->runs());
        const std::unique_ptr<PhoneClient> client = connect(phone);
        // A tone that has just begun may still wait for the sink's current block: "already
        // playing" means the sink monitor carries it.
        ASSERT_TRUE(monitorCarriesTone(kSink)) << "the tone never reached the sink";
        test::PacketLevel level;
        const auto asked = Clock::now();
        client->send(ControlMessage{ControlMessage::Listen{ListenRequest{true, false}}});
        std::optional<Clock::time_point> stateAt;
        std::optional<Clock::time_point> loudAt;
        int quietPackets = 0;
        while (!loudAt && Clock::now() < asked + 5s) {
            const std::optional<PhoneClient::Arrival> arrival = client->receiveAny(asked + 5s);
            if (!arrival)
                break;
            if (const auto* message = std::get_if<ControlMessage>(&*arrival)) {
                if (const auto* listen = std::get_if<ControlMessage::ListenState>(&message->value);
                    listen && listen->state.isOn)
                    stateAt = Clock::now();
                continue;
            }
            const Frame& frame = std::get<Frame>(*arrival);
            if (frame.kind != FrameKind::Audio)
                continue;
            if (level.rms(AudioPacket::fromPayload(frame.payload)) > 0.1)
                loudAt = Clock::now();
            else
                ++quietPackets;
        }
        ASSERT_TRUE(stateAt);
        ASSERT_TRUE(loudAt) << "no packet carried the tone";
        const auto milliseconds = [&](Clock::time_point at) {
            return std::chrono::duration<double, std::milli>(at - asked).count();
        };
        std::printf("%s: listen -> listenState %.1f ms, -> first packet with the tone %.1f ms, %d quiet packets before it\n",
                    player.name, milliseconds(*stateAt), milliseconds(*loudAt), quietPackets);
        RecordProperty(std::string("listenToToneMs_") + player.name, std::to_string(milliseconds(*loudAt)));
        // Ten packets are 100 ms of sound: the tone is there from the start.
        EXPECT_LT(quietPackets, 10);
        client->send(ControlMessage{ControlMessage::Listen{ListenRequest{false, false}}});
        ASSERT_TRUE(receiveFirst(
            *client,
            [](const ControlMessage& m) {
                const auto* listen = std::get_if<ControlMessage::ListenState>(&m.value);
                return listen && !listen->state.isOn;
            },
            5s));
    }
}

// Another process keeps the settings file's lock for 4 s: listening starts all the same, the
// session answers the phone meanwhile, and the speakers go quiet only once the note of their
// mute is written, when the lock comes free.
TEST_F(ListeningEndToEnd, ASettingsLockHeldElsewhereHoldsUpOnlyTheMute) {
    settings->setValue("kept", true); // the folder and the lock file exist
    const int holder = ::open((directory / "settings.json.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0); // another open file: as good as another process
    std::atomic<bool> released{false};
    std::atomic<bool> mutedBeforeNote{false};
    std::thread other([&] {
        const auto until = Clock::now() + 4s;
        while (Clock::now() < until) {
            if (sinkMuted(kSink) == true && !settings->value("skarvoListeningMutedOutputs"))
                mutedBeforeNote = true;
            std::this_thread::sleep_for(50ms);
        }
        released = true;
        ::close(holder);
    });
    const std::unique_ptr<PhoneClient> client = connect(phone);
    const auto asked = Clock::now();
    const std::optional<ListenState> on = startListening(*client, true);
    const bool stillHeld = !released;
    std::printf("listen -> listenState %.1f ms with the settings lock held elsewhere\n",
                std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
    ASSERT_TRUE(on && on->isOn);
    EXPECT_TRUE(stillHeld) << "listening waited for the lock";
    EXPECT_TRUE(on->isMacMuted) << "the mute is under way";
    client->send(ControlMessage{ControlMessage::Ping{}});
    EXPECT_TRUE(receiveFirst(
        *client, [](const ControlMessage& m) { return m.kind() == ControlMessage::Kind::pong; }, 2s));
    EXPECT_FALSE(released) << "the session answered while the lock was held";
    other.join();
    EXPECT_TRUE(waitFor([] { return sinkMuted(kSink) == true; })) << "the speakers go quiet once the lock is free";
    EXPECT_FALSE(mutedBeforeNote) << "the sink was muted before its note was written";
    EXPECT_TRUE(settings->value("skarvoListeningMutedOutputs"));
    client->send(ControlMessage{ControlMessage::Listen{ListenRequest{false, false}}});
    ASSERT_TRUE(waitFor([] { return sinkMuted(kSink) == false; }));
    EXPECT_TRUE(waitFor([&] { return !settings->value("skarvoListeningMutedOutputs"); }));
}

// ----- the output on its own -----

class PulseOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!soundServerRuns())
            GTEST_SKIP() << "no PulseAudio server (start the test services)";
        shellOutput(std::string("pactl set-default-sink ") + kSink);
        shellOutput(std::string("pactl set-sink-mute ") + kSink + " 0");
        directory = std::filesystem::temp_directory_path() / ("skarvo-output-" + std::to_string(::getpid()));
        std::filesystem::create_directories(directory);
        settings = std::make_shared<JsonFileSettingsStore>(directory / "settings.json");
    }
    void TearDown() override {
        if (directory.empty())
            return;
        shellOutput(std::string("pactl set-sink-mute ") + kSink + " 0");
        shellOutput(std::string("pactl set-sink-volume ") + kSink + " 100%");
        std::filesystem::remove_all(directory);
    }
    std::filesystem::path directory;
    std::shared_ptr<JsonFileSettingsStore> settings;
};

TEST_F(PulseOutputTest, StateAndChangesFollowTheDefaultSink) {
    const std::shared_ptr<PulseAudioOutput> output = PulseAudioOutput::make(std::make_shared<MutedOutputRecord>(settings));
    HostAudioState state = output->state();
    EXPECT_EQ(state.outputName, "SkarvoSink");
    EXPECT_TRUE(state.isAdjustable);
    EXPECT_TRUE(state.canMute);
    EXPECT_NE(output->defaultOutputID(), 0u);
    EXPECT_TRUE(output->setLevel(1.7));
    EXPECT_DOUBLE_EQ(output->state().level, 1.0);
    EXPECT_TRUE(output->setLevel(0.3));
    EXPECT_NEAR(output->state().level, 0.3, 0.001);
    EXPECT_FALSE(output->setLevel(std::nan("")));
    EXPECT_TRUE(output->setMuted(true));
    EXPECT_EQ(sinkMuted(kSink), true);
    EXPECT_FALSE(output->muteTemporarily()) << "a muted sink is the user's";
    EXPECT_TRUE(output->setMuted(false));

    const std::shared_ptr<TemporaryMute> mute = output->muteTemporarily();
    ASSERT_TRUE(mute);
    EXPECT_EQ(mute->outputID(), output->defaultOutputID());
    const std::string note = ownNote(kSink);
    EXPECT_EQ(settings->value("skarvoListeningMutedOutputs"), nlohmann::json{note});
    mute->restore();
    output->restoreTemporaryMutes();
    EXPECT_EQ(sinkMuted(kSink), false);
    EXPECT_FALSE(settings->value("skarvoListeningMutedOutputs"));
}

TEST_F(PulseOutputTest, OutsideChangesReachEveryObserverThroughOneSubscription) {
    const std::shared_ptr<PulseAudioOutput> output = PulseAudioOutput::make(std::make_shared<MutedOutputRecord>(settings));
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    const auto a = output->observe([&] { ++first; });
    const auto b = output->observe([&] { ++second; });
    EXPECT_EQ(output->subscriptions(), 1);
    shellOutput(std::string("pactl set-sink-volume ") + kSink + " 55%");
    EXPECT_TRUE(waitFor([&] { return first > 0 && second > 0; }));
    EXPECT_NEAR(output->state().level, 0.55, 0.01);
    a->invalidate();
    b->invalidate();
    const int seen = first;
    shellOutput(std::string("pactl set-sink-volume ") + kSink + " 60%");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(first, seen) << "an invalidated observer hears nothing";
    const auto c = output->observe([] {});
    EXPECT_EQ(output->subscriptions(), 2) << "the last observer's end unsubscribed";
    c->invalidate();
}

// Run as a child by the crash test: mutes the default sink, says so on stdout and waits to be killed.
TEST(PulseOutputCrashHelper, MutesAndWaits) {
    const char* path = std::getenv("SKARVO_MUTE_HELPER_SETTINGS");
    if (!path)
        GTEST_SKIP() << "only run by the crash test";
    const std::shared_ptr<PulseAudioOutput> output =
        PulseAudioOutput::make(std::make_shared<MutedOutputRecord>(std::make_shared<JsonFileSettingsStore>(path)));
    const std::shared_ptr<TemporaryMute> mute = output->muteTemporarily();
    std::fputs(mute ? "muted\n" : "failed\n", stdout);
    std::fflush(stdout);
    std::this_thread::sleep_for(60s);
}

TEST_F(PulseOutputTest, ANextStartUnmutesWhatAKilledHostMutedAndKeepsLiveNotes) {
    const std::string live = std::to_string(::getpid()) + " live_output";
    settings->setValue("skarvoListeningMutedOutputs", nlohmann::json{live, "abc", "0 X", "-1 X"});
    const std::string settingsPath = (directory / "settings.json").string();
    const std::string command = "SKARVO_MUTE_HELPER_SETTINGS=" + settingsPath + " /proc/" + std::to_string(::getpid()) +
                                "/exe --gtest_filter=PulseOutputCrashHelper.MutesAndWaits";
    // The helper runs in the background; its pid comes back first, then its word.
    FILE* pipe = ::popen(("sh -c '" + command + " & echo $!; wait' ").c_str(), "r");
    ASSERT_TRUE(pipe);
    char line[256];
    ASSERT_TRUE(std::fgets(line, sizeof line, pipe));
    const pid_t helper = static_cast<pid_t>(std::atoi(line));
    bool muted = false;
    while (std::fgets(line, sizeof line, pipe))
        if (std::string(line).rfind("muted", 0) == 0) {
            muted = true;
            break;
        } else if (std::string(line).rfind("failed", 0) == 0) {
            break;
        }
    ASSERT_TRUE(muted);
    EXPECT_EQ(sinkMuted(kSink), true);
    ::kill(helper, SIGKILL);
    ::pclose(pipe);

    const std::shared_ptr<PulseAudioOutput> output = PulseAudioOutput::make(std::make_shared<MutedOutputRecord>(settings));
    // Recovery runs on the output's worker, not in the caller's way. Notes of sinks that are not
    // there stay until those sinks turn up.
    EXPECT_TRUE(waitFor([&] { return sinkMuted(kSink) == false; })) << "the killed host's mute is undone";
    const nlohmann::json left = nlohmann::json{live, "abc", "0 X", "-1 X"};
    EXPECT_TRUE(waitFor([&] { return settings->value("skarvoListeningMutedOutputs") == left; }))
        << settings->value("skarvoListeningMutedOutputs").value_or(nullptr).dump();
    EXPECT_TRUE(output->isRecovering());
}

// A sound server of the test's own on a socket of its own, started when the test says, with a
// muted sink "late_sink". Clients of this process reach it while `use()` is in force.
class LateSoundServer {
public:
    LateSoundServer() {
        char pattern[] = "/tmp/skarvo-late-pulse-XXXXXX";
        if (::mkdtemp(pattern))
            folder_ = pattern;
        if (const char* old = std::getenv("PULSE_SERVER"))
            previous_ = old;
    }
    ~LateSoundServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (previous_)
            ::setenv("PULSE_SERVER", previous_->c_str(), 1);
        else
            ::unsetenv("PULSE_SERVER");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    void use() const { ::setenv("PULSE_SERVER", address().c_str(), 1); }
    std::string address() const { return "unix:" + (folder_ / "native").string(); }

    bool start() {
        std::ofstream(folder_ / "late.pa") << "load-module module-native-protocol-unix auth-anonymous=1 socket="
                                           << (folder_ / "native").string() << "\n"
                                           << "load-module module-null-sink sink_name=late_sink rate=48000\n"
                                           << "set-sink-mute late_sink 1\n";
        const std::string script = (folder_ / "late.pa").string();
        const std::string runtime = "XDG_RUNTIME_DIR=" + folder_.string();
        const std::string home = "HOME=" + folder_.string();
        const char* argv[] = {"pulseaudio", "-n", "-F", script.c_str(), "--daemonize=no", "--exit-idle-time=-1",
                              "--use-pid-file=no", "--log-target=stderr", "--log-level=error", nullptr};
        const char* envp[] = {runtime.c_str(), home.c_str(), "PATH=/usr/bin:/bin", nullptr};
        if (posix_spawnp(&pid_, "pulseaudio", nullptr, nullptr, const_cast<char**>(argv), const_cast<char**>(envp)) != 0)
            return false;
        return waitFor([&] { return ask("info").has_value(); }, 10s);
    }
    std::optional<std::string> ask(const std::string& pactl) const {
        return shellOutput("PULSE_SERVER=" + address() + " pactl " + pactl);
    }
    std::optional<bool> muted(const std::string& sink) const {
        const std::optional<std::string> text = ask("get-sink-mute " + sink);
        if (!text)
            return std::nullopt;
        return text->find("yes") != std::string::npos;
    }

private:
    std::filesystem::path folder_;
    std::optional<std::string> previous_;
    pid_t pid_ = -1;
};

// A process number that no longer runs: a child that has ended.
std::int32_t endedProcess() {
    pid_t child = -1;
    const char* argv[] = {"true", nullptr};
    if (posix_spawnp(&child, "true", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return 0;
    ::waitpid(child, nullptr, 0);
    return static_cast<std::int32_t>(child);
}

// A host that starts before the sound server keeps a dead host's notes until their sinks are
// there, then unmutes them; a sink that appears later (a USB or Bluetooth device) too. The second
// sink appears while the worker waits for the settings lock (a mute of its own held up), so it is
// muted by the time it is looked at, whichever comes first.
TEST_F(PulseOutputTest, NotesWaitForTheServerAndForSinksThatAppearLater) {
    LateSoundServer server;
    server.use();
    const std::string dead = std::to_string(endedProcess());
    settings->setValue("skarvoListeningMutedOutputs", nlohmann::json{dead + " late_sink", dead + " usb_sink"});
    const std::shared_ptr<PulseAudioOutput> output = PulseAudioOutput::make(std::make_shared<MutedOutputRecord>(settings));
    std::this_thread::sleep_for(1500ms); // past a retry or two without a server
    EXPECT_TRUE(output->isRecovering());
    EXPECT_EQ(settings->value("skarvoListeningMutedOutputs"),
              (nlohmann::json{dead + " late_sink", dead + " usb_sink"}))
        << "no server: the notes stay";

    ASSERT_TRUE(server.start());
    EXPECT_TRUE(waitFor([&] { return server.muted("late_sink") == false; })) << "unmuted once the server is up";
    EXPECT_TRUE(waitFor([&] {
        return settings->value("skarvoListeningMutedOutputs") == nlohmann::json{dead + " usb_sink"};
    })) << "its note gone, the absent sink's kept";

    // The worker is held up on a mute of its own whose note waits for the lock.
    const int holder = ::open((directory / "settings.json.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    std::promise<std::shared_ptr<TemporaryMute>> taken;
    output->beginTemporaryMute([&](std::shared_ptr<TemporaryMute> mute) { taken.set_value(std::move(mute)); });
    const std::optional<std::string> module = server.ask("load-module module-null-sink sink_name=usb_sink rate=48000");
    ASSERT_TRUE(module);
    ASSERT_TRUE(server.ask("set-sink-mute usb_sink 1"));
    EXPECT_EQ(server.muted("late_sink"), false) << "no note yet, so no mute";
    ::close(holder);
    const std::shared_ptr<TemporaryMute> mute = taken.get_future().get();
    ASSERT_TRUE(mute);
    EXPECT_EQ(server.muted("late_sink"), true);
    EXPECT_TRUE(waitFor([&] { return server.muted("usb_sink") == false; })) << "the sink that appeared is unmuted";
    const std::string own = ownNote("late_sink");
    EXPECT_TRUE(waitFor([&] { return settings->value("skarvoListeningMutedOutputs") == nlohmann::json{own}; }))
        << settings->value("skarvoListeningMutedOutputs").value_or(nullptr).dump();
    // The recovery ends just after it settled its last note: on a busy machine a moment later.
    EXPECT_TRUE(waitFor([&] { return !output->isRecovering(); }));
    mute->restore();
    output->restoreTemporaryMutes();
    EXPECT_EQ(server.muted("late_sink"), false);
    EXPECT_FALSE(settings->value("skarvoListeningMutedOutputs"));
}

} // namespace
} // namespace skarvo::e2e
