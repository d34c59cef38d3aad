// TonePlayer.hpp
//
// pacat playing a 1 kHz sine at half scale, 48 kHz stereo float, from a pipe this object fills
// on a thread of its own. It may start silent and be switched on and off; the moment the first
// tone block after silence was written is kept, for measuring how long the tone takes to come
// out the other end. pacat is ended and reaped when the object goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace skarvo::test {

class TonePlayer {
public:
    static constexpr double kHertz = 1000;
    static constexpr double kAmplitude = 0.5;

    struct Options {
        std::string sink;                        // empty: the sound server's default sink
        // pacat's --latency-msec; none asks for no latency, as a player with a large buffer
        // does, and an idle null sink then renders in blocks of up to 2 s.
        std::optional<std::chrono::milliseconds> latency = std::chrono::milliseconds(20);
        std::size_t blockFrames = 480;           // frames per write
        bool onePagePipe = false;                // a full default pipe would hold an onset back ~170 ms
        bool playing = true;                     // false: silence until play(true)
    };

    explicit TonePlayer(Options options) : options_(std::move(options)), playing_(options_.playing) {
        // A write after pacat has gone must fail, not end the program.
        ::signal(SIGPIPE, SIG_IGN);
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        const std::string latency = options_.latency ? "--latency-msec=" + std::to_string(options_.latency->count()) : "";
        const std::string device = "--device=" + options_.sink;
        std::vector<const char*> argv{"pacat", "--playback", "--raw", "--format=float32le", "--rate=48000", "--channels=2"};
        if (options_.latency)
            argv.push_back(latency.c_str());
        if (!options_.sink.empty())
            argv.push_back(device.c_str());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "pacat", &actions, nullptr, const_cast<char**>(argv.data()), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        if (options_.onePagePipe)
            (void)::fcntl(fds[1], F_SETPIPE_SZ, 4096);
        write_ = fds[1];
        writer_ = std::thread([this] { writeUntilStopped(); });
    }

    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;

    ~TonePlayer() {
        stop_ = true;
        if (pid_ > 0)
            ::kill(pid_, SIGTERM);
        if (write_ >= 0)
            ::close(write_);
        if (writer_.joinable())
            writer_.join();
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
    }

    bool runs() const { return pid_ > 0; }

    void play(bool tone) { playing_ = tone; }

    // When the first block of tone after silence was written; the epoch before any was.
    std::chrono::steady_clock::time_point onset() const { return onset_.load(); }

private:
    void writeUntilStopped() {
        std::vector<float> block(2 * options_.blockFrames);
        std::uint64_t frame = 0;
        bool wasTone = false;
        while (!stop_) {
            const bool tone = playing_;
            if (tone && !wasTone)
                onset_ = std::chrono::steady_clock::now();
            wasTone = tone;
            for (std::size_t i = 0; i < options_.blockFrames; ++i, ++frame) {
                const auto value = tone ? static_cast<float>(kAmplitude * std::sin(2 * M_PI * kHertz * frame / 48000.0))
                                        : 0.0f;
                block[2 * i] = value;
                block[2 * i + 1] = value;
            }
            const auto bytes = static_cast<ssize_t>(block.size() * sizeof(float));
            if (::write(write_, block.data(), static_cast<std::size_t>(bytes)) != bytes)
                return; // pacat is gone
        }
    }

    Options options_;
    pid_t pid_ = -1;
    int write_ = -1;
    std::atomic<bool> playing_;
    std::atomic<bool> stop_{false};
    std::atomic<std::chrono::steady_clock::time_point> onset_{};
    std::thread writer_;
};

} // namespace skarvo::test
