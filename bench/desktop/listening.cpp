// listening.cpp
//
// Listening on the desktop's PulseAudio (PULSE_SERVER or XDG_RUNTIME_DIR must lead to it):
// - Opus: the time to encode one 10 ms packet of a two-tone signal, p50/p95;
// - tone onset to packet: a pacat stream plays silence, then a 1 kHz tone starts at a known
//   moment; the time from the first tone sample written to the arrival of the first packet that
//   decodes loud, over repeated onsets, p50/p95;
// - encodedNanos - captureNanos of every packet, p50/p95.
// Run it pinned to two cores (taskset -c 0,1) for the figures of a small machine.
#include "HostKit/Audio/OpusEncoder.hpp"
#include "HostKit/Linux/PulseSoundCapture.hpp"

#include <opus/opus.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace skarvo;

std::uint64_t nowNanos() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(now.tv_nsec);
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

void opusFigures() {
    skarvo::OpusEncoder encoder; // libopus names its own encoder state the same
    std::vector<float> chunk(960);
    std::vector<double> micros;
    for (int packet = 0; packet < 3000; ++packet) {
        for (std::size_t i = 0; i < 480; ++i) {
            const double t = (packet * 480 + static_cast<double>(i)) / 48000.0;
            chunk[2 * i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 440 * t));
            chunk[2 * i + 1] = static_cast<float>(0.3 * std::sin(2 * M_PI * 1000 * t));
        }
        const std::uint64_t start = nowNanos();
        (void)encoder.encode(chunk);
        micros.push_back(static_cast<double>(nowNanos() - start) / 1000.0);
    }
    std::printf("opus encode per 10 ms packet: p50 %.1f us, p95 %.1f us (3000 packets)\n", percentile(micros, 0.5),
                percentile(micros, 0.95));
}

struct Player {
    pid_t pid = -1;
    int fd = -1;
    std::atomic<bool> tone{false};
    std::atomic<std::uint64_t> onsetNanos{0};
    std::atomic<bool> stop{false};
    std::thread writer;

    Player() {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        const char* argv[] = {"pacat", "--playback", "--raw", "--format=float32le", "--rate=48000",
                              "--channels=2", "--latency-msec=10", nullptr};
        if (posix_spawnp(&pid, "pacat", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        fd = fds[1];
        writer = std::thread([this] {
            std::vector<float> block(2 * 48);
            std::uint64_t frame = 0;
            bool wasTone = false;
            while (!stop) {
                const bool on = tone;
                if (on && !wasTone)
                    onsetNanos = nowNanos();
                wasTone = on;
                for (std::size_t i = 0; i < 48; ++i, ++frame) {
                    const float value = on ? static_cast<float>(0.5 * std::sin(2 * M_PI * 1000 * frame / 48000.0)) : 0.0f;
                    block[2 * i] = value;
                    block[2 * i + 1] = value;
                }
                if (::write(fd, block.data(), block.size() * sizeof(float)) < 0)
                    return;
            }
        });
    }
    ~Player() {
        stop = true;
        if (pid > 0)
            ::kill(pid, SIGTERM);
        ::close(fd);
        writer.join();
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
    }
};

void latencyFigures() {
    std::shared_ptr<PulseSoundCapture> capture = PulseSoundCapture::make();
    int status = 0;
    OpusDecoder* decoder = opus_decoder_create(48000, 2, &status);
    std::mutex mutex;
    std::condition_variable loud;
    std::vector<double> encodeDelayMs;
    std::uint64_t loudArrival = 0;
    bool started = false;
    capture->start(
        SoundSource::wholeMac(),
        [&](AudioPacket packet) {
            const std::uint64_t arrival = nowNanos();
            std::vector<float> pcm(2 * 5760);
            const int frames = opus_decode_float(decoder, packet.payload.data(),
                                                 static_cast<opus_int32>(packet.payload.size()), pcm.data(), 5760, 0);
            double sum = 0;
            for (int i = 0; i < 2 * frames; ++i)
                sum += static_cast<double>(pcm[static_cast<std::size_t>(i)]) * pcm[static_cast<std::size_t>(i)];
            const double rms = frames > 0 ? std::sqrt(sum / (2.0 * frames)) : 0;
            const std::lock_guard lock(mutex);
            encodeDelayMs.push_back(static_cast<double>(packet.encodedNanos - packet.captureNanos) / 1e6);
            if (rms > 0.1 && loudArrival == 0) {
                loudArrival = arrival;
                loud.notify_all();
            }
        },
        [](std::exception_ptr) { std::fprintf(stderr, "the capture stopped\n"); },
        [&](SoundCapture::Result result) {
            const std::lock_guard lock(mutex);
            started = std::holds_alternative<ListenSource>(result);
            loud.notify_all();
        });
    Player player;
    // Past the idle sink's first stall, and time for the player's stream to be picked up.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    if (!started) {
        std::printf("the capture did not start\n");
        return;
    }
    std::vector<double> onsetMs;
    for (int round = 0; round < 30; ++round) {
        {
            const std::lock_guard lock(mutex);
            loudArrival = 0;
        }
        player.tone = true;
        std::unique_lock lock(mutex);
        if (loud.wait_for(lock, std::chrono::seconds(2), [&] { return loudArrival != 0; }))
            onsetMs.push_back(static_cast<double>(loudArrival - player.onsetNanos) / 1e6);
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        player.tone = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    capture->stop();
    opus_decoder_destroy(decoder);
    const std::lock_guard lock(mutex);
    std::printf("tone onset -> first loud packet: p50 %.1f ms, p95 %.1f ms (%zu of 30 onsets)\n",
                percentile(onsetMs, 0.5), percentile(onsetMs, 0.95), onsetMs.size());
    std::printf("encodedNanos - captureNanos: p50 %.1f ms, p95 %.1f ms (%zu packets)\n",
                percentile(encodeDelayMs, 0.5), percentile(encodeDelayMs, 0.95), encodeDelayMs.size());
}

} // namespace

int main() {
    opusFigures();
    latencyFigures();
    return 0;
}
