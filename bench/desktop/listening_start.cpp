// listening_start.cpp
//
// The start of listening on the desktop's PulseAudio (PULSE_SERVER or XDG_RUNTIME_DIR must lead
// to it), with the real host engine and a phone over loopback, while a 1 kHz tone plays into the
// default sink throughout: the time from `listen` to the `listenState` that says on, and from that
// state to the first packet that decodes loud, without and with the speakers muted for the phone,
// for a player that asks the sound server for a short latency and for one that asks for none.
// Beside it, started at the same moment in the same round, a plain `parec` of the same sound (the
// tone's own stream monitor, which the sink's mute does not silence): the time to its first loud
// block is what the sound server alone costs a new recording. Each figure is min / median / max
// of the rounds (3 unless given as the first argument).
#include "HostKit/Assembly/DesktopServices.hpp"
#include "HostKit/Assembly/UnavailableServices.hpp"
#include "HostKit/System/JsonFileSettingsStore.hpp"
#include "HostKit/Services/SoundListeningBridge.hpp"
#include "SecureLink/Stores/InMemorySecretStore.hpp"
#include "Support/PacketLevel.hpp"
#include "Support/TonePlayer.hpp"
#include "bench/desktop/LoopbackHost.hpp"
#include "tools/skarvo-phone/PhoneClient.hpp"


#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace skarvo;
using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

std::optional<std::string> shellOutput(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string text;
    char chunk[4096];
    while (const std::size_t count = std::fread(chunk, 1, sizeof chunk, pipe))
        text.append(chunk, count);
    return ::pclose(pipe) == 0 ? std::optional(text) : std::nullopt;
}

// The newest playing stream on the server: the tone's, on a desktop where nothing else plays.
std::optional<std::string> newestSinkInput() {
    const std::optional<std::string> list = shellOutput("pactl list short sink-inputs");
    if (!list)
        return std::nullopt;
    std::optional<long> newest;
    std::size_t at = 0;
    while (at < list->size()) {
        const std::size_t end = std::min(list->find('\n', at), list->size());
        if (const long index = std::strtol(list->c_str() + at, nullptr, 10); end > at)
            newest = std::max(newest.value_or(index), index);
        at = end + 1;
    }
    return newest ? std::optional(std::to_string(*newest)) : std::nullopt;
}

// A parec of one stream's monitor started now; `loudAt` is set by its reader at the first block
// above the noise.
class PlainRecording {
public:
    explicit PlainRecording(const std::string& sinkInput) {
        started_ = Clock::now();
        pipe_ = ::popen(("exec parec --raw --format=float32le --rate=48000 --channels=2 --latency-msec=10 "
                         "--monitor-stream=" + sinkInput + " 2>/dev/null")
                            .c_str(),
                        "r");
        if (pipe_)
            reader_ = std::thread([this] { read(); });
    }
    ~PlainRecording() {
        stop_ = true;
        if (reader_.joinable())
            reader_.join();
        if (pipe_)
            ::pclose(pipe_); // parec ends on its next write into the closed pipe
    }
    std::optional<double> millisecondsToLoud() const {
        const Clock::time_point loud = loudAt_.load();
        return loud == Clock::time_point{} ? std::nullopt : std::optional(milliseconds(loud - started_));
    }

private:
    void read() {
        std::vector<float> block(2 * 480);
        while (!stop_ && std::fread(block.data(), sizeof(float), block.size(), pipe_) == block.size())
            if (loudAt_.load() == Clock::time_point{} &&
                std::any_of(block.begin(), block.end(), [](float sample) { return std::abs(sample) > 0.1f; }))
                loudAt_ = Clock::now();
    }

    Clock::time_point started_;
    FILE* pipe_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<Clock::time_point> loudAt_{};
    std::thread reader_;
};

struct Round {
    std::optional<double> toState;      // listen -> listenState on
    std::optional<double> stateToLoud;  // listenState on -> first loud packet
    int quietPackets = 0;               // packets before it
    std::optional<double> plainToLoud;  // parec's start -> its first loud block
};

bool waitForState(PhoneClient& client, bool on, Clock::time_point deadline) {
    while (Clock::now() < deadline) {
        const std::optional<PhoneClient::Arrival> arrival = client.receiveAny(deadline);
        if (!arrival)
            return false;
        if (const auto* message = std::get_if<ControlMessage>(&*arrival))
            if (const auto* listen = std::get_if<ControlMessage::ListenState>(&message->value); listen && listen->state.isOn == on)
                return true;
    }
    return false;
}

Round listenOnce(PhoneClient& client, const std::string& sinkInput, bool mutes) {
    Round round;
    test::PacketLevel level;
    const PlainRecording plain(sinkInput);
    const auto asked = Clock::now();
    client.send(ControlMessage{ControlMessage::Listen{ListenRequest{true, mutes}}});
    std::optional<Clock::time_point> stateAt;
    const auto deadline = asked + std::chrono::seconds(5);
    while (!round.stateToLoud && Clock::now() < deadline) {
        const std::optional<PhoneClient::Arrival> arrival = client.receiveAny(deadline);
        if (!arrival)
            break;
        if (const auto* message = std::get_if<ControlMessage>(&*arrival)) {
            if (const auto* listen = std::get_if<ControlMessage::ListenState>(&message->value);
                listen && listen->state.isOn && !stateAt) {
                stateAt = Clock::now();
                round.toState = milliseconds(*stateAt - asked);
            }
            continue;
        }
        const Frame& frame = std::get<Frame>(*arrival);
        if (frame.kind != FrameKind::Audio || !stateAt)
            continue;
        if (level.rms(AudioPacket::fromPayload(frame.payload)) > 0.1)
            round.stateToLoud = milliseconds(Clock::now() - *stateAt);
        else
            ++round.quietPackets;
    }
    for (int tries = 0; tries < 250 && !plain.millisecondsToLoud(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    round.plainToLoud = plain.millisecondsToLoud();
    client.send(ControlMessage{ControlMessage::Listen{ListenRequest{false, false}}});
    waitForState(client, false, Clock::now() + std::chrono::seconds(5));
    return round;
}

std::string spread(std::vector<double> values, const char* unit = " ms") {
    if (values.empty())
        return "none";
    std::sort(values.begin(), values.end());
    char text[96];
    std::snprintf(text, sizeof text, "%.0f / %.0f / %.0f%s", values.front(), values[values.size() / 2], values.back(), unit);
    return text;
}

void print(const char* mode, const std::vector<Round>& rounds) {
    std::vector<double> toState, stateToLoud, toLoud, plain, quiet;
    for (const Round& round : rounds) {
        if (round.toState)
            toState.push_back(*round.toState);
        if (round.stateToLoud) {
            stateToLoud.push_back(*round.stateToLoud);
            toLoud.push_back(*round.toState + *round.stateToLoud);
            quiet.push_back(round.quietPackets);
        }
        if (round.plainToLoud)
            plain.push_back(*round.plainToLoud);
    }
    std::printf("%s, min / median / max of %zu rounds:\n", mode, rounds.size());
    std::printf("  listen -> listenState on:                %s\n", spread(toState).c_str());
    std::printf("  listenState on -> first loud packet:     %s (%zu rounds heard the tone)\n", spread(stateToLoud).c_str(),
                stateToLoud.size());
    std::printf("  listen -> first loud packet:             %s\n", spread(toLoud).c_str());
    std::printf("  quiet packets after the state:           %s\n", spread(quiet, "").c_str());
    std::printf("  plain parec of the tone's stream, start -> first loud block: %s\n", spread(plain).c_str());
}

} // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    if (!shellOutput("pactl info")) {
        std::fprintf(stderr, "bench_listening_start: no PulseAudio server\n");
        return 1;
    }
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("bench-listening-start-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    auto settings = std::make_shared<JsonFileSettingsStore>(directory / "settings.json");
    HostControlsBackend backend = pulseControlsBackend(settings);
    SessionServices services = unavailableSessionServices(backend);
    services.listenings = std::make_shared<SoundListeningBridgeFactory>();

    EngineExecutors executors;
    bench::LoopbackHost engine = bench::startLoopbackHost(executors, std::move(services));
    InMemorySecretStore phoneStore;
    const LocalPeer peer = LocalPeer::loadOrCreate(phoneStore, "phone");
    const PhoneEndpoint endpoint{"127.0.0.1", engine.port};
    KnownHost host;
    {
        PhoneClient pairing(peer, "Bench phone");
        host = pairing.pair(endpoint, PairingInvitation::fromURL(engine.invitation), Date{800'000'000});
    }
    PhoneClient client(peer, "Bench phone");
    client.reconnect(endpoint, host);

    // A player that asks for a short latency keeps the sink rendering in short blocks; one that
    // asks for none (as players with a large buffer do) leaves an idle null sink rendering up to
    // 2 s ahead, which a new recording waits out unless the host sees to it.
    struct Player {
        const char* name;
        std::optional<std::chrono::milliseconds> latency;
    };
    for (const Player& player : {Player{"a player asking for 20 ms", std::chrono::milliseconds(20)},
                                 Player{"a player asking for no latency", std::nullopt}}) {
        const test::TonePlayer tone({.latency = player.latency});
        std::optional<std::string> sinkInput;
        for (int tries = 0; tries < 100 && !sinkInput; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            sinkInput = newestSinkInput();
        }
        if (!tone.runs() || !sinkInput) {
            std::fprintf(stderr, "bench_listening_start: the tone does not play\n");
            return 1;
        }
        {
            // Past the sink's first block: a plain recording hears the tone.
            const PlainRecording warm(*sinkInput);
            for (int tries = 0; tries < 250 && !warm.millisecondsToLoud(); ++tries)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (const bool mutes : {false, true}) {
            std::vector<Round> results;
            for (int round = 0; round < rounds; ++round) {
                results.push_back(listenOnce(client, *sinkInput, mutes));
                client.sendPing(static_cast<std::uint32_t>(round));
                // Under the listen rate limit, and time for the sink to fall back to its own pace.
                std::this_thread::sleep_for(std::chrono::seconds(3));
            }
            const std::string mode = std::string(mutes ? "listen --mute" : "listen") + ", " + player.name;
            print(mode.c_str(), results);
        }
    }
    client.close();
    executors.runOnMain([&] { engine.server->stop(); });
    executors.runOnMain([&] { engine.server.reset(); });
    executors.stop();
    std::filesystem::remove_all(directory);
    return 0;
}
