// clipboard.cpp
//
// bench_clipboard: a 24 MiB PNG through the clipboard, phone to host and host to phone, over
// loopback TLS against the desktop's CLIPBOARD selection (DISPLAY). The real host engine and the
// command-line phone run in this process.
// - Phone to host: from the `clipboard` header until the host's `stored` result; the host has
//   rebuilt the content and taken the selection with it.
// - Host to phone: xclip owns the picture; from the phone's `clipboardRequest` until the last
//   chunk has rebuilt it; the host has read the selection (INCR) and sent it in 64 KiB chunks.
// Beside each, in the same run, `xclip -t image/png -o` reads the same selection (from the host
// in the first case, from xclip in the second), process start included. Prints medians in MB/s
// and the ratios of the host's way to xclip's.
//   bench_clipboard [rounds]   (default 5)
#include "HostKit/Assembly/DesktopServices.hpp"
#include "HostKit/Assembly/HostEngine.hpp"
#include "bench/desktop/LoopbackHost.hpp"
#include "HostKit/Assembly/UnavailableServices.hpp"
#include "HostKit/Selections/PictureTranscoder.hpp"
#include "SecureLink/Stores/InMemorySecretStore.hpp"
#include "StreamCore/Clipboard/ClipboardLimits.hpp"
#include "tools/skarvo-phone/ClipCommand.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace skarvo;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The largest noise picture whose PNG stays within the cap.
Bytes largestPng() {
    std::mt19937 random(11);
    for (int side = 2890;; side -= 10) {
        RgbaPicture picture{side, side, Bytes(static_cast<std::size_t>(side) * side * 4)};
        for (std::size_t at = 0; at < picture.pixels.size(); ++at)
            picture.pixels[at] = at % 4 == 3 ? 0xFF : static_cast<std::uint8_t>(random());
        Bytes png = *PictureTranscoder::encodePng(picture);
        if (static_cast<std::int64_t>(png.size()) <= ClipboardLimits::imageBytes)
            return png;
    }
}

// Seconds `xclip -selection clipboard -t image/png -o` takes to read `expected` bytes; negative
// when it read something else.
double xclipReads(const Bytes& expected) {
    const auto started = Clock::now();
    Bytes bytes;
    if (FILE* pipe = ::popen("xclip -selection clipboard -t image/png -o", "r")) {
        std::vector<char> chunk(1 << 20);
        while (const std::size_t count = std::fread(chunk.data(), 1, chunk.size(), pipe))
            bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(count));
        ::pclose(pipe);
    }
    const double taken = seconds(Clock::now() - started);
    return bytes == expected ? taken : -1;
}

// xclip owning the picture in the foreground, until stopped.
pid_t xclipOwns(const std::string& file) {
    const char* arguments[] = {"xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", file.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xclip", nullptr, nullptr, const_cast<char* const*>(arguments), environ) != 0)
        return 0;
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_clipboard: needs DISPLAY\n");
        return 1;
    }
    const Bytes png = largestPng();
    const std::string file = "/tmp/bench-clipboard-" + std::to_string(::getpid()) + ".png";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    const ClipboardContent content = *ClipboardContent::make({{ClipboardFormat::png, png}});

    EngineExecutors executors;
    SessionServices services = unavailableSessionServices();
    addX11Clipboard(services, {});
    bench::LoopbackHost engine = bench::startLoopbackHost(executors, std::move(services));
    std::shared_ptr<HostServer>& server = engine.server;
    const std::uint16_t port = engine.port;
    const std::string& url = engine.invitation;
    InMemorySecretStore phoneStore;
    const LocalPeer peer = LocalPeer::loadOrCreate(phoneStore, "phone");
    const PhoneEndpoint endpoint{"127.0.0.1", port};
    KnownHost host;
    {
        PhoneClient pairing(peer, "Bench phone");
        host = pairing.pair(endpoint, PairingInvitation::fromURL(url), Date{800'000'000});
    }
    PhoneClient client(peer, "Bench phone");
    client.reconnect(endpoint, host);

    std::vector<double> toHost, toPhone, xclipFromHost, xclipFromXclip;
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        auto started = Clock::now();
        const std::optional<ClipboardResult> result = ClipCommand::send(
            client, content, ClipboardReason::store, static_cast<std::uint32_t>(round + 1), started + std::chrono::seconds(60), {});
        const double sent = seconds(Clock::now() - started);
        if (!result || result->outcome != ClipboardResult::Outcome::stored) {
            ++failures;
            continue;
        }
        toHost.push_back(sent);
        if (const double read = xclipReads(png); read > 0)
            xclipFromHost.push_back(read);
        else
            ++failures;
        client.sendPing(static_cast<std::uint32_t>(round));

        const pid_t owner = xclipOwns(file);
        for (int tries = 0; tries < 100 && xclipReads(png) < 0; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (const double read = xclipReads(png); read > 0)
            xclipFromXclip.push_back(read);
        // The host closes a phone silent for 6 s; xclip's reads are no part of the session.
        client.sendPing(static_cast<std::uint32_t>(round));
        started = Clock::now();
        const ClipCommand::Received received = ClipCommand::get(client, false, started + std::chrono::seconds(60), {});
        const double got = seconds(Clock::now() - started);
        if (received.content && *received.content == content)
            toPhone.push_back(got);
        else
            ++failures;
        stop(owner);
    }
    client.close();
    executors.runOnMain([&] { server->stop(); });
    executors.runOnMain([&] { server.reset(); });
    executors.stop();
    std::remove(file.c_str());

    if (toHost.empty() || toPhone.empty() || xclipFromHost.empty() || xclipFromXclip.empty()) {
        std::fprintf(stderr, "bench_clipboard: no complete round (%d failures)\n", failures);
        return 1;
    }
    const double megabytes = static_cast<double>(png.size()) / 1e6;
    const double hostIn = megabytes / median(toHost), hostOut = megabytes / median(toPhone);
    const double xclipIn = megabytes / median(xclipFromHost), xclipOut = megabytes / median(xclipFromXclip);
    std::printf("picture: %.2f MB PNG, %d rounds, %d failures\n", megabytes, rounds, failures);
    std::printf("phone -> host (TLS, rebuilt, selection taken): %8.1f MB/s\n", hostIn);
    std::printf("  xclip -o reading it from the host:           %8.1f MB/s  (host/xclip %.2f)\n", xclipIn, hostIn / xclipIn);
    std::printf("host -> phone (selection read, TLS, rebuilt):  %8.1f MB/s\n", hostOut);
    std::printf("  xclip -o reading the same selection:         %8.1f MB/s  (host/xclip %.2f)\n", xclipOut, hostOut / xclipOut);
    return failures == 0 ? 0 : 1;
}
