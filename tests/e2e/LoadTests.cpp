// LoadTests.cpp
//
// The host under a burst of bad connections on loopback, bounded in count: peers that never
// start TLS and peers that send noise, while an authorised phone keeps pinging; then twenty
// phones taking the host over one after the other. Then, in network namespaces of its own, a
// paired phone that floods requests and never reads, taken over by a phone that keeps pinging
// through a flood from rotating link-local neighbours. Afterwards nothing may be left of any of
// it: no registered session, no session object, no open descriptor, and memory back near where
// it was. The figures are printed ("LOAD: ...") for the record; none of them is a time limit.
#include "HostFixture.hpp"
#include "HostilePeers.hpp"
#include "Support/AddressSanitizer.hpp"

#include "HostKit/Fakes/Services/FakeDesktopServices.hpp"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

namespace skarvo::e2e {
namespace {

using Kind = HostEvent::Kind;

std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count; // the directory's own descriptor is counted each time alike
}

// The open descriptors once those still closing are closed: a session's connection outlives the
// session by up to its close deadline (1 s) before its socket goes, so a count taken as the last
// session object goes may see a socket that is on its way out. Waits for the count to come back
// to `baseline`, at most a few times that deadline, and gives the count then.
std::size_t openDescriptorsOnceSettled(std::size_t baseline) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::size_t count = openDescriptors();
    while (count > baseline && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        count = openDescriptors();
    }
    return count;
}

// What each open descriptor refers to, for saying which one was left open.
std::map<std::string, std::string> descriptorTargets() {
    std::map<std::string, std::string> targets;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        targets[entry.path().filename().string()] = std::filesystem::read_symlink(entry.path(), error).string();
    }
    return targets;
}

std::string newDescriptors(const std::map<std::string, std::string>& before,
                           const std::map<std::string, std::string>& after) {
    std::string text;
    for (const auto& [fd, target] : after)
        if (const auto old = before.find(fd); old == before.end() || old->second != target)
            text += " " + fd + " -> " + target + ";";
    return text;
}

std::size_t residentKiB() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) / 1024;
}

// Sanitizers keep freed memory in quarantine, so their margin is far wider.
#if defined(SKARVO_ADDRESS_SANITIZER)
constexpr std::size_t kResidentMarginKiB = 512 * 1024;
#else
constexpr std::size_t kResidentMarginKiB = 64 * 1024;
#endif

double loadMillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class Load : public HostFixture {};

TEST_F(Load, BadConnectionsNeitherStallAPhoneNorLeaveAnythingBehind) {
    constexpr int kSilent = 200;
    constexpr int kNoisy = 200;
    constexpr int kPhones = 20;
    constexpr int kSources = 8; // 127.0.0.2 to 127.0.0.9

    // Pairing fills the stored device list, which is meant to stay: done before the baseline.
    TestPhone steady = makePhone("Steady");
    pair(steady);
    std::vector<TestPhone> phones;
    for (int index = 0; index < kPhones; ++index) {
        phones.push_back(makePhone("Phone " + std::to_string(index + 1)));
        pair(phones.back());
    }
    // One of each kind of connection first, so whatever is made once and kept exists before
    // the baseline is taken.
    {
        std::unique_ptr<PhoneClient> warm = connect(steady);
        ASSERT_TRUE(pings(*warm, 1));
        std::optional<RawConnection> noisy = RawConnection::open("127.0.0.2", "127.0.0.1", *port);
        ASSERT_TRUE(noisy);
        noisy->send(Bytes(512, 0x16));
        noisy->endsWithin(std::chrono::seconds(5));
    }
    ASSERT_TRUE(waitUntilNothingIsLeft());
    const std::size_t descriptorsBefore = openDescriptors();
    const std::size_t residentBefore = residentKiB();
    const std::size_t madeBefore = sessionsMade();

    std::unique_ptr<PhoneClient> current = connect(steady);
    std::atomic<bool> flooding{true};
    std::atomic<int> refusedConnects{0};
    double floodMilliseconds = 0;
    std::thread flood([&] {
        const auto start = Clock::now();
        std::mt19937 random(7);
        std::vector<RawConnection> held;
        for (int index = 0; index < kSilent + kNoisy; ++index) {
            const std::string source = "127.0.0." + std::to_string(2 + index % kSources);
            std::optional<RawConnection> connection = RawConnection::open(source, "127.0.0.1", *port);
            if (!connection) {
                ++refusedConnects;
                continue;
            }
            if (index % 2 == 1) {
                Bytes noise(512);
                for (std::uint8_t& byte : noise)
                    byte = static_cast<std::uint8_t>(random());
                connection->send(noise);
            }
            held.push_back(std::move(*connection));
            // Spread over about a second, so the phone's pings go on among the arrivals.
            std::this_thread::sleep_for(std::chrono::microseconds(2500));
        }
        floodMilliseconds = loadMillisecondsSince(start);
        // Held until the host has let go of them (evicted, failed TLS, timed out).
        for (RawConnection& connection : held)
            connection.endsWithin(std::chrono::seconds(5));
        flooding = false;
    });

    int pingsSent = 0;
    int pingsAnswered = 0;
    double slowestPing = 0;
    while (flooding || pingsSent < 20) {
        const auto sent = Clock::now();
        ++pingsSent;
        if (pings(*current, static_cast<std::uint32_t>(100 + pingsSent)))
            ++pingsAnswered;
        slowestPing = std::max(slowestPing, loadMillisecondsSince(sent));
    }
    flood.join();
    EXPECT_EQ(refusedConnects, 0);
    EXPECT_EQ(pingsAnswered, pingsSent) << "the authorised phone went unanswered during the flood";

    // Each phone takes over from the one before, which is told so.
    const auto takeoversStart = Clock::now();
    for (int index = 0; index < kPhones; ++index) {
        SCOPED_TRACE("phone " + std::to_string(index + 1));
        std::unique_ptr<PhoneClient> next = connect(phones[static_cast<std::size_t>(index)]);
        const std::optional<std::vector<ControlMessage>> seen = messagesUntilEnd(*current);
        ASSERT_TRUE(seen) << "the replaced session is still open";
        EXPECT_EQ(errorsIn(*seen), std::vector<HostError>{HostError::replaced()});
        current = std::move(next);
    }
    const double takeoversMilliseconds = loadMillisecondsSince(takeoversStart);
    EXPECT_TRUE(pings(*current, 1));
    current.reset();

    ASSERT_TRUE(waitUntilNothingIsLeft()) << sessionIDs().size() << " sessions registered, " << sessionsAlive()
                                          << " session objects alive";
    const std::size_t descriptorsAfter = openDescriptorsOnceSettled(descriptorsBefore);
    const std::size_t residentAfter = residentKiB();
    std::printf("LOAD: %d silent + %d noisy connections opened in %.0f ms, %zu sessions made; %d/%d pings answered "
                "during the flood, slowest %.1f ms; %d takeovers in %.0f ms; descriptors %zu -> %zu; "
                "resident %zu KiB -> %zu KiB\n",
                kSilent, kNoisy, floodMilliseconds, sessionsMade() - madeBefore, pingsAnswered, pingsSent,
                slowestPing, kPhones, takeoversMilliseconds, descriptorsBefore, descriptorsAfter, residentBefore,
                residentAfter);
    EXPECT_EQ(descriptorsAfter, descriptorsBefore);
    EXPECT_LE(residentAfter, residentBefore + kResidentMarginKiB);
    EXPECT_EQ(countOf(Kind::clientAuthorized), static_cast<std::size_t>(2 + 2 * kPhones + 1));
}

class HostileLoad : public NamespacedHost {
protected:
    void SetUp() override {
        for (std::uint32_t index = 0; index < 150; ++index)
            catalog->windows.push_back(WindowHandle{100 + index, 4242, PlaneRect{10, 20, 800, 600},
                                                    "A window with a title of some length " + std::to_string(index),
                                                    "Editor"});
        services.windows = catalog;
        NamespacedHost::SetUp();
    }

    std::shared_ptr<FakeWindowCatalog> catalog = std::make_shared<FakeWindowCatalog>();
};

TEST_F(HostileLoad, ASlowReaderAndARotatingFloodNeitherStallAPhoneNorLeaveAnythingBehind) {
    TestPhone steady = makePhone("Steady");
    TestPhone slowPhone = makePhone("Slow reader");
    pair(steady);
    pair(slowPhone);
    {
        std::unique_ptr<PhoneClient> warm = connect(steady);
        ASSERT_TRUE(pings(*warm, 1));
        warm->send(ControlMessage{ControlMessage::ListWindows{}});
        ASSERT_TRUE(receiveFirst(*warm, [](const ControlMessage& message) {
            return message.kind() == ControlMessage::Kind::windowList;
        }));
    }
    ASSERT_TRUE(waitUntilNothingIsLeft());
    const std::size_t descriptorsBefore = openDescriptors();
    const std::map<std::string, std::string> targetsBefore = descriptorTargets();
    const std::size_t heapBefore = liveHeapBytes();

    // A paired phone floods window-list requests and pings and reads nothing.
    auto slow = std::make_unique<SlowReader>(slowPhone, *port);
    slow->flood(ControlMessage{ControlMessage::ListWindows{}});
    std::size_t heapPeak = heapBefore;
    const auto slowStart = Clock::now();
    while (Clock::now() - slowStart < std::chrono::seconds(3)) {
        heapPeak = std::max(heapPeak, liveHeapBytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::size_t slowWritten = slow->written();

    // A flood from rotating link-local neighbours, while the steady phone takes over and pings.
    std::atomic<bool> flooding{true};
    std::atomic<int> opened{0};
    std::thread attacker([&] { opened = flood(FloodSource::linkLocal, 300, flooding); });
    std::unique_ptr<PhoneClient> current = connect(steady);
    int pingsSent = 0;
    int pingsAnswered = 0;
    double slowestPing = 0;
    const auto pingStart = Clock::now();
    while (Clock::now() - pingStart < std::chrono::seconds(4)) {
        const auto sent = Clock::now();
        ++pingsSent;
        if (pings(*current, static_cast<std::uint32_t>(100 + pingsSent)))
            ++pingsAnswered;
        slowestPing = std::max(slowestPing, loadMillisecondsSince(sent));
        heapPeak = std::max(heapPeak, liveHeapBytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    flooding = false;
    attacker.join();
    slow.reset();
    current.reset();

    ASSERT_TRUE(waitUntilNothingIsLeft()) << sessionIDs().size() << " sessions registered, " << sessionsAlive()
                                          << " session objects alive";
    const std::size_t descriptorsAfter = openDescriptorsOnceSettled(descriptorsBefore);
    const std::size_t heapAfter = liveHeapBytes();
    std::printf("LOAD: slow reader wrote %zu bytes of requests unread; %d link-local connections opened; %d/%d pings "
                "answered during the flood, slowest %.1f ms; descriptors %zu -> %zu; live heap %zu KiB -> peak %zu "
                "KiB -> %zu KiB; resident %zu KiB\n",
                slowWritten, opened.load(), pingsAnswered, pingsSent, slowestPing, descriptorsBefore, descriptorsAfter,
                heapBefore / 1024, heapPeak / 1024, heapAfter / 1024, residentKiB());
    EXPECT_EQ(pingsAnswered, pingsSent) << "the authorised phone went unanswered";
    EXPECT_EQ(descriptorsAfter, descriptorsBefore) << "left open:" << newDescriptors(targetsBefore, descriptorTargets());
    EXPECT_LT(heapPeak - heapBefore, std::size_t{16} * 1024 * 1024);
    EXPECT_LT(heapAfter, heapBefore + std::size_t{4} * 1024 * 1024);
}

} // namespace
} // namespace skarvo::e2e
