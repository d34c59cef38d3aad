// app_flood.cpp
//
// bench_app_flood: what a phone that floods the host with app-list requests leaves for the next
// one. The real host engine (the desktop's windows, its apps with 2000 more entries of our own in
// a data folder of this run, PulseAudio) and the command-line phone run in this process, over
// loopback TLS (DISPLAY).
// - Reference: the time from `overviewRequest` to the `overview`, median of 5, with nothing else
//   asked for.
// - Then a phone sends `requests` app-list requests at once and leaves once the first list has
//   come back; the phone reconnects at once and asks for the overview: that time, beside the
//   reference.
// - And the CPU time the process spends in the 5 s after that answer (the flood's work that is
//   still going on after its phone has gone), in cores.
//   bench_app_flood [requests]   (default 20000)
#include "HostKit/Assembly/DesktopServices.hpp"
#include "bench/desktop/LoopbackHost.hpp"
#include "SecureLink/Stores/InMemorySecretStore.hpp"
#include "tools/skarvo-phone/PhoneClient.hpp"

#include <sys/resource.h>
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

namespace {

using namespace skarvo;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Seconds from the request to the overview; nullopt when none came within 60 s.
std::optional<double> overviewTime(PhoneClient& client) {
    const auto started = Clock::now();
    client.send(ControlMessage{ControlMessage::OverviewRequest{OverviewRequest{false}}});
    while (std::optional<ControlMessage> message = client.receive(started + std::chrono::seconds(60)))
        if (message->kind() == ControlMessage::Kind::overview)
            return seconds(Clock::now() - started);
    return std::nullopt;
}

void writeEntries(const std::filesystem::path& folder, int count) {
    std::filesystem::create_directories(folder);
    for (int index = 0; index < count; ++index) {
        std::ofstream entry(folder / ("bench-flood-" + std::to_string(index) + ".desktop"));
        entry << "[Desktop Entry]\nType=Application\nName=Flood app " << index << "\nExec=/bin/true " << index
              << "\nIcon=bench-flood-" << index << "\n";
    }
}

} // namespace

int main(int argc, char** argv) {
    const int requests = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_app_flood: needs DISPLAY\n");
        return 1;
    }
    const std::filesystem::path data =
        std::filesystem::temp_directory_path() / ("bench-app-flood-" + std::to_string(::getpid()));
    writeEntries(data / "applications", 2000);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);

    EngineExecutors executors;
    bench::LoopbackHost engine = bench::startLoopbackHost(executors, x11SessionServices());
    InMemorySecretStore phoneStore;
    const LocalPeer peer = LocalPeer::loadOrCreate(phoneStore, "phone");
    const PhoneEndpoint endpoint{"127.0.0.1", engine.port};
    KnownHost host;
    {
        PhoneClient pairing(peer, "Bench phone");
        host = pairing.pair(endpoint, PairingInvitation::fromURL(engine.invitation), Date{800'000'000});
    }

    int status = 0;
    std::vector<double> quiet;
    {
        PhoneClient client(peer, "Bench phone");
        client.reconnect(endpoint, host);
        for (int round = 0; round < 6; ++round)
            if (const std::optional<double> time = overviewTime(client); time && round > 0)
                quiet.push_back(*time); // the first warms the catalogue and the app list
        client.close();
    }
    std::sort(quiet.begin(), quiet.end());

    std::optional<double> afterFlood;
    double flooding = 0, firstList = -1, busyAfter = 0;
    {
        PhoneClient flooder(peer, "Bench phone");
        flooder.reconnect(endpoint, host);
        const auto started = Clock::now();
        const std::vector<ControlMessage> batch(500, ControlMessage{ControlMessage::AppListRequest{}});
        for (int sent = 0; sent < requests; sent += static_cast<int>(batch.size()))
            flooder.sendTogether(batch);
        flooding = seconds(Clock::now() - started);
        // The host is at work on them once the first list comes back; then the phone goes.
        while (std::optional<ControlMessage> message = flooder.receive(started + std::chrono::seconds(30)))
            if (message->kind() == ControlMessage::Kind::appList) {
                firstList = seconds(Clock::now() - started);
                break;
            }
        flooder.close();
    }
    {
        PhoneClient client(peer, "Bench phone");
        client.reconnect(endpoint, host);
        afterFlood = overviewTime(client);
        const double cpuFrom = cpuSeconds();
        const auto from = Clock::now();
        while (Clock::now() - from < std::chrono::seconds(5)) {
            client.sendPing(1); // the host closes a phone silent for 6 s
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            while (client.receive(Clock::now() + std::chrono::milliseconds(1))) {
            }
        }
        busyAfter = (cpuSeconds() - cpuFrom) / seconds(Clock::now() - from);
        client.close();
    }
    executors.runOnMain([&] { engine.server->stop(); });
    executors.runOnMain([&] { engine.server.reset(); });
    executors.stop();
    std::filesystem::remove_all(data);

    if (quiet.empty() || !afterFlood) {
        std::fprintf(stderr, "bench_app_flood: %s\n", quiet.empty() ? "no overview came" : "no overview after the flood");
        status = 1;
    } else {
        const double reference = quiet[quiet.size() / 2];
        std::printf("overview, nothing else asked:        %8.1f ms (median of %zu)\n", reference * 1e3, quiet.size());
        std::printf("%d app-list requests sent in:     %8.1f ms, the first list back after %.1f ms, then the phone "
                    "left\n",
                    requests, flooding * 1e3, firstList * 1e3);
        std::printf("overview of the next session:        %8.1f ms  (after/quiet %.2f)\n", *afterFlood * 1e3,
                    *afterFlood / reference);
        std::printf("CPU in the 5 s after that answer:    %8.2f cores\n", busyAfter);
    }
    return status;
}
