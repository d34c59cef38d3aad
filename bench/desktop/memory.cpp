// memory.cpp
//
// bench_memory: the host's resident memory around streams of a 1920 × 1080 window on the desktop
// (DISPLAY). This process runs the real host engine with the desktop's services and nothing
// else of size; the phone is skarvo-phone in a process of its own, so VmRSS of this process is
// the host's. The window is skarvo-test-pattern animating noise at 30 pictures a second, so
// every picture is new to the encoder.
// - idle after start: VmRSS once the engine listens and the phone has paired;
// - idle after each of `streams` streams of `packets` H.264 packets at 30 pictures a second:
//   VmRSS once the stream has ended and the host has settled (the reading no longer falls);
//   the figure that matters is the last idle reading less the first;
// - peak while streaming: VmHWM over the first stream (reset before it), beside ffmpeg's
//   x11grab of the same area with libx264 at the host's settings (superfast, zerolatency, High,
//   no B-frames, no scene cuts, the stream's bitrate, NV12, as many pictures as a stream has
//   packets), its VmHWM read while it runs, in the same run; its exit status and the pictures it
//   says it encoded are checked, and a reference that fell short is not counted.
// The tools are found beside this program's build tree (tests/ and tools/skarvo-phone/).
//
//   bench_memory [streams] [packets]   (default 10 streams of 150 packets)
#include "HostKit/Assembly/DesktopServices.hpp"
#include "HostKit/Assembly/HostEngine.hpp"
#include "bench/desktop/LoopbackHost.hpp"
#include "SecureLink/Stores/InMemorySecretStore.hpp"

#include <X11/Xlib.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace skarvo;
using Clock = std::chrono::steady_clock;

// A field of /proc/PID/status in KiB; nothing when the process is gone.
std::optional<long> statusKiB(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + (pid == 0 ? std::string("self") : std::to_string(pid)) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return std::nullopt;
}

double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

// VmRSS once it stops falling: read every 200 ms until three readings in a row are within
// 256 KiB of each other, or 10 s went by.
long settledRss() {
    long last = statusKiB(0, "VmRSS").value_or(0);
    int steady = 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    while (steady < 3 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const long now = statusKiB(0, "VmRSS").value_or(0);
        steady = std::abs(now - last) <= 256 ? steady + 1 : 0;
        last = now;
    }
    return last;
}

struct Child {
    pid_t pid = -1;
    int output = -1; // its standard output, when asked for
};

Child spawn(const std::vector<std::string>& arguments, bool readOutput) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int ends[2] = {-1, -1};
    if (readOutput && ::pipe(ends) == 0) {
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    Child child;
    if (posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (ends[1] >= 0)
        ::close(ends[1]);
    child.output = ends[0];
    return child;
}

int finish(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readLine(int fd) {
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

// The pictures ffmpeg's progress file says it handled last; -1 when it says none.
int lastFrameCount(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    int frames = -1;
    while (std::getline(file, line))
        if (line.rfind("frame=", 0) == 0)
            frames = std::atoi(line.c_str() + 6);
    return frames;
}

constexpr std::int64_t kStreamKbps = 10000; // what the phone asks for by default

} // namespace

int main(int argc, char** argv) {
    const int streams = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int packets = argc > 2 ? std::max(30, std::atoi(argv[2])) : 150;
    const char* display = std::getenv("DISPLAY");
    if (!display) {
        std::fprintf(stderr, "bench_memory: needs DISPLAY\n");
        return 1;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::filesystem::path tree = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path();
    const std::string phone = (tree / "tools/skarvo-phone/skarvo-phone").string();
    const std::string pattern = (tree / "tests/skarvo-test-pattern").string();
    for (const std::string& tool : {phone, pattern})
        if (!std::filesystem::exists(tool)) {
            std::fprintf(stderr, "bench_memory: %s is not built\n", tool.c_str());
            return 1;
        }
    double load[3] = {0, 0, 0};
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3)
            load[0] = -1;
        std::fclose(file);
    }
    std::printf("load average %.2f %.2f %.2f; %d streams of %d packets of 1920 x 1080 at 30 pictures/s\n", load[0],
                load[1], load[2], streams, packets);

    Child window = spawn({pattern, "1920x1080", "30", "Memory bench", "noise"}, true);
    if (window.pid < 0) {
        std::fprintf(stderr, "bench_memory: %s did not start\n", pattern.c_str());
        return 1;
    }
    const std::string windowID = readLine(window.output);
    if (readLine(window.output) != "ready") {
        std::fprintf(stderr, "bench_memory: the pattern window did not paint\n");
        return 1;
    }

    EngineExecutors executors;
    const bench::LoopbackHost engine = bench::startLoopbackHost(executors, x11SessionServices());
    const std::uint16_t port = engine.port;
    const std::string& url = engine.invitation;
    char folder[] = "/tmp/bench_memory.XXXXXX";
    if (!::mkdtemp(folder)) {
        std::fprintf(stderr, "bench_memory: no folder for the phone's store\n");
        return 1;
    }
    const std::vector<std::string> phoneOptions{phone, "--store", folder, "--host", "127.0.0.1", "--port",
                                                std::to_string(port), "--name", "Memory bench"};
    std::vector<std::string> pairing = phoneOptions;
    pairing.insert(pairing.end(), {"pair", url});
    if (finish(spawn(pairing, false).pid) != 0) {
        std::fprintf(stderr, "bench_memory: the phone did not pair\n");
        return 1;
    }
    const long started = settledRss();
    std::printf("idle after start: %.1f MiB\n", mib(started));

    std::vector<std::string> streaming = phoneOptions;
    streaming.insert(streaming.end(), {"stream", windowID, "--fps", "30", "--codec", "h264", "--bitrate",
                                       std::to_string(kStreamKbps), "--packets", std::to_string(packets), "--wait",
                                       "60"});
    std::vector<long> idle;
    long peak = 0;
    for (int round = 0; round < streams; ++round) {
        if (round == 0)
            std::ofstream("/proc/self/clear_refs") << "5"; // resets VmHWM to the current VmRSS
        const int exitCode = finish(spawn(streaming, false).pid);
        if (round == 0)
            peak = statusKiB(0, "VmHWM").value_or(0);
        if (exitCode != 0)
            std::fprintf(stderr, "bench_memory: stream %d ended with %d\n", round + 1, exitCode);
        idle.push_back(settledRss());
        std::printf("idle after stream %d: %.1f MiB\n", round + 1, mib(idle.back()));
    }
    std::printf("idle after the last stream - after the first: %+.1f MiB; after the first - after start: %+.1f MiB\n",
                mib(idle.back() - idle.front()), mib(idle.front() - started));

    // The reference: ffmpeg grabbing the same area of the screen and encoding it with x264.
    long ffmpegPeak = 0;
    bool referenceFailed = false;
    if (std::system("command -v ffmpeg >/dev/null 2>&1") == 0) {
        Display* connection = XOpenDisplay(nullptr);
        int x = 0, y = 0;
        Window child = 0;
        if (connection) {
            XTranslateCoordinates(connection, static_cast<Window>(std::stoul(windowID)), DefaultRootWindow(connection),
                                  0, 0, &x, &y, &child);
            XCloseDisplay(connection);
        }
        // The host's encoder settings: superfast, zerolatency, High profile, no B-frames, one
        // keyframe, no scene cuts, the phone's default 10000 kbit/s as average, peak and one
        // second of buffer; NV12 in; as many pictures as a stream here has packets.
        const std::string rate = std::to_string(kStreamKbps) + "k";
        const std::string progress = std::string(folder) + "/ffmpeg-progress";
        Child ffmpeg = spawn({"ffmpeg", "-loglevel", "error", "-nostdin", "-progress", progress, "-f", "x11grab",
                              "-framerate", "30", "-video_size", "1920x1080", "-i",
                              std::string(display) + "+" + std::to_string(x) + "," + std::to_string(y), "-frames:v",
                              std::to_string(packets), "-pix_fmt", "nv12", "-c:v", "libx264", "-preset", "superfast",
                              "-tune", "zerolatency", "-profile:v", "high", "-bf", "0", "-x264-params",
                              "keyint=108000:min-keyint=1:scenecut=0", "-b:v", rate, "-maxrate", rate, "-bufsize",
                              rate, "-f", "null", "-"},
                             false);
        // Its high-water mark, read until it is gone.
        int status = 0;
        for (;;) {
            const std::optional<long> hwm = statusKiB(ffmpeg.pid, "VmHWM");
            if (hwm)
                ffmpegPeak = std::max(ffmpegPeak, *hwm);
            if (::waitpid(ffmpeg.pid, &status, WNOHANG) == ffmpeg.pid)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // A reference that failed or encoded another number of pictures did not do our work.
        const int encoded = lastFrameCount(progress);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || encoded != packets) {
            std::printf("the ffmpeg reference failed (exit %d, %d pictures of %d): not counted\n",
                        WIFEXITED(status) ? WEXITSTATUS(status) : -1, encoded, packets);
            ffmpegPeak = 0;
            referenceFailed = true;
        }
    }
    if (ffmpegPeak > 0)
        std::printf("peak while streaming: %.1f MiB (%.1f MiB above idle); ffmpeg x11grab + libx264 alone: %.1f MiB; "
                    "RATIO ours / ffmpeg %.3f\n",
                    mib(peak), mib(peak - started), mib(ffmpegPeak), static_cast<double>(peak) / ffmpegPeak);
    else
        std::printf("peak while streaming: %.1f MiB; the ffmpeg reference %s\n", mib(peak),
                    referenceFailed ? "failed" : "skipped (not on the PATH)");

    ::kill(window.pid, SIGKILL);
    finish(window.pid);
    std::filesystem::remove_all(folder);
    return 0;
}
