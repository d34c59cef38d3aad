// HostilePeerTests.cpp
//
// The real host engine against peers that do not play along: a paired phone that floods
// requests and never reads, sessions whose peer never reads when the host ends them, another
// process holding the paired-devices lock file, and floods of connections from rotating
// link-local neighbours and from loopback while a paired phone tries to get in.
#include "Support/HostServerTestAccess.hpp"
#include "HostilePeers.hpp"
#include "StreamingHostFixture.hpp"

#include "SecureLink/Stores/FileSecretStore.hpp"
#include "Support/SocketTable.hpp"
#include "tools/skarvo-phone/StreamCommand.hpp"

#include <sys/file.h>
#include <sys/wait.h>

#include <cstdio>
#include <future>

namespace skarvo::e2e {
namespace {

using Kind = HostEvent::Kind;
constexpr std::uint32_t kHostileWindowID = 7;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// 150 windows to list, and a capture pipeline the test makes produce pictures.
class HostilePeers : public StreamingHostFixture {
protected:
    void SetUp() override {
        std::vector<WindowHandle> windows;
        for (std::uint32_t index = 0; index < 150; ++index)
            windows.push_back(WindowHandle{kHostileWindowID + index, 4242, PlaneRect{10, 20, 800, 600},
                                           "A window with a title of some length " + std::to_string(index), "Editor"});
        serveWindows(std::move(windows));
        pairsOnSetUp = false; // each test pairs the phones it sets on the host
        StreamingHostFixture::SetUp();
    }

    // How long after the `index`th clientDisconnected (awaited for `patience`) the host's socket
    // to `phonePort` left the socket table; nothing when it was still there 5 s later.
    std::optional<double> socketGoneAfterDisconnect(std::size_t index, std::uint16_t phonePort,
                                                    std::chrono::seconds patience = std::chrono::seconds(10)) {
        if (!waitForCount(Kind::clientDisconnected, index + 1, patience))
            return std::nullopt;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (SocketTable::holds(*port, phonePort)) {
            if (Clock::now() > deadline)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const std::optional<Clock::time_point> disconnected = timeOf(Kind::clientDisconnected, index);
        return std::chrono::duration<double, std::milli>(Clock::now() - *disconnected).count();
    }
};

TEST_F(HostilePeers, ASlowReaderIsHeldToItsBoundAndAStreamingPhoneAfterItIsUnaffected) {
    TestPhone slowPhone = makePhone("Slow reader");
    TestPhone streamer = makePhone("Streamer");
    pair(slowPhone);
    pair(streamer);
    {
        // Whatever a session makes once and keeps, made before the baseline.
        std::unique_ptr<PhoneClient> warm = connect(streamer);
        warm->send(ControlMessage{ControlMessage::ListWindows{}});
        ASSERT_TRUE(receiveFirst(*warm, [](const ControlMessage& message) {
            return message.kind() == ControlMessage::Kind::windowList;
        }));
    }
    ASSERT_TRUE(waitOnMain([&] { return HostServerTestAccess::sessionIDs(*server).empty(); }));
    const std::size_t disconnectsBefore = countOf(Kind::clientDisconnected);
    const std::size_t heapBefore = liveHeapBytes();

    SlowReader slow(slowPhone, *port);
    slow.flood(ControlMessage{ControlMessage::ListWindows{}});
    std::size_t peak = heapBefore;
    const auto samplePeak = [&] { peak = std::max(peak, liveHeapBytes()); };
    const std::optional<std::chrono::milliseconds> paused =
        slow.waitUntilStalled(std::chrono::milliseconds(1500), std::chrono::seconds(40), samplePeak);
    ASSERT_TRUE(paused) << "the host kept reading a phone that reads nothing";
    // Still paused a second later: the session neither reads on nor has ended.
    const std::size_t writtenAtPause = slow.written();
    for (const auto pausedAt = Clock::now(); Clock::now() - pausedAt < std::chrono::seconds(1);) {
        samplePeak();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(slow.written(), writtenAtPause) << "the host read again from a phone that reads nothing";
    EXPECT_FALSE(slow.writerEnded()) << "the session ended rather than pausing";
    std::printf("HOSTILE: slow reader wrote %zu bytes of requests until reading paused after %lld ms; live heap "
                "%zu KiB -> peak %zu KiB\n",
                slow.written(), static_cast<long long>(paused->count()), heapBefore / 1024, peak / 1024);
    EXPECT_LT(peak - heapBefore, std::size_t{8} * 1024 * 1024) << "the host grew for a phone that reads nothing";

    // The streaming phone takes over; the slow reader's socket goes though it reads nothing.
    std::unique_ptr<PhoneClient> client = connect(streamer);
    const std::optional<double> goneAfter = socketGoneAfterDisconnect(disconnectsBefore, slow.localPort());
    ASSERT_TRUE(goneAfter) << "the replaced slow reader's socket stayed";
    EXPECT_LT(*goneAfter, 2000.0);

    auto outcome = std::async(std::launch::async, [&] {
        StreamCommand::Limits limits;
        limits.packets = 8;
        limits.until = Clock::now() + std::chrono::seconds(20);
        return StreamCommand::run(*client, StreamRequest{kHostileWindowID, 30, 4000, VideoCodec::h264, StreamScale::native},
                                  limits, nullptr, [](const ControlMessage&) {}, [](const std::string&) {});
    });
    std::shared_ptr<FakeCapturePipeline> pipeline;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline && !(pipeline = pipelines->last()))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(pipeline);
    ASSERT_TRUE(waitForCount(Kind::streamStarted, 1));
    for (int produced = 0; produced < 200 && outcome.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
         ++produced) {
        pipeline->produce(produced == 0 || pipeline->keyframeRequests > 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const StreamCommand::Outcome result = outcome.get();
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.tally.packets, 8);
    const auto pinged = Clock::now();
    EXPECT_TRUE(pings(*client, 1));
    EXPECT_LT(millisecondsSince(pinged), 1000.0);
}

TEST_F(HostilePeers, SessionsWhosePeerNeverReadsLoseTheirSocketWithinTwoSeconds) {
    enum class Ending { refused, timedOut };
    struct Case {
        const char* name;
        Ending ending;
    };
    const Case cases[] = {{"refused", Ending::refused}, {"timed out", Ending::timedOut}};
    TestPhone phone = makePhone("Never reads");
    pair(phone);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t disconnectsBefore = countOf(Kind::clientDisconnected);
        // A hello in a version the host no longer speaks is refused; a paired phone that floods
        // requests and reads nothing goes silent for the host once its reading pauses.
        SlowReader reader(phone, *port, c.ending == Ending::refused ? 10 : ProtocolRange::current().newest());
        if (c.ending == Ending::timedOut)
            reader.flood(ControlMessage{ControlMessage::ListWindows{}});
        // The flooding phone goes silent only once the host's buffers are full and its reading
        // pauses, which takes as long as the system's buffers take to fill; then 6 s of silence.
        const std::optional<double> goneAfter =
            socketGoneAfterDisconnect(disconnectsBefore, reader.localPort(), std::chrono::seconds(60));
        ASSERT_TRUE(goneAfter) << "the host's socket stayed";
        EXPECT_LT(*goneAfter, 2000.0);
        EXPECT_EQ(countOf(c.ending == Ending::refused ? Kind::clientRefused : Kind::clientTimedOut), 1u);
    }
}

// A control frame of open brackets as large as a phone may send, after authorisation: turned away
// by a check of its nesting before any document is built, so it costs the host little memory, and
// the phone's next ping is answered.
TEST_F(HostilePeers, AFrameOfOpenBracketsCostsLittleAndThePhoneIsAnsweredAfterIt) {
    TestPhone phone = makePhone("Brackets");
    pair(phone);
    std::unique_ptr<PhoneClient> client = connect(phone);
    ASSERT_TRUE(pings(*client, 1));
    const Bytes brackets(static_cast<std::size_t>(Framing::kMaxClientFrameSize) - 16, '[');

    const std::size_t heapBefore = liveHeapBytes();
    std::atomic<bool> sampling{true};
    std::atomic<std::size_t> peak{heapBefore};
    std::thread sampler([&] {
        while (sampling) {
            peak = std::max(peak.load(), liveHeapBytes());
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    client->sendFrame(Frame{FrameKind::Control, brackets});
    const bool answered = pings(*client, 2);
    sampling = false;
    sampler.join();
    std::printf("HOSTILE: %zu KiB of open brackets: live heap %zu KiB -> peak %zu KiB\n", brackets.size() / 1024,
                heapBefore / 1024, peak.load() / 1024);
    EXPECT_TRUE(answered) << "the phone went unanswered after the brackets";
    // The frame itself is held a few times over on its way (the phone's copy, the TLS records,
    // the host's parser); a document tree of it would take tens of megabytes.
    EXPECT_LT(peak.load() - heapBefore, std::size_t{12} * 1024 * 1024);
}

// The host's secrets in files, so that another process can hold the paired-devices lock file.
class LockFileHolder : public HostFixture {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/skarvo-e2e-store-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        directory = pattern;
        hostStore = std::make_shared<FileSecretStore>(directory / "secrets");
        HostFixture::SetUp();
    }
    void TearDown() override {
        releaseLock();
        HostFixture::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    // Another process takes the lock file and keeps it until releaseLock().
    void holdLock() {
        const std::string lockPath = (directory / "secrets" / ".paired-devices.lock").string();
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        holder = ::fork();
        ASSERT_GE(holder, 0);
        if (holder == 0) {
            const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
            const bool locked = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
            const char answer = locked ? 'y' : 'n';
            (void)::write(ready[1], &answer, 1);
            ::pause();
            ::_exit(0);
        }
        char answer = 0;
        ASSERT_EQ(::read(ready[0], &answer, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
        ASSERT_EQ(answer, 'y');
    }
    void releaseLock() {
        if (holder <= 0)
            return;
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
        holder = -1;
    }

    std::filesystem::path directory;
    pid_t holder = -1;
};

TEST_F(LockFileHolder, APairedPhoneIsWelcomedAndPairingReportsAStoreFailure) {
    TestPhone paired = makePhone("Paired");
    pair(paired);
    holdLock();

    TestPhone newcomer = makePhone("Newcomer");
    const PairingInvitation invitation = PairingInvitation::fromURL(openPairingWindow());
    const auto pairingStarted = Clock::now();
    auto pairing = std::async(std::launch::async, [&] {
        PhoneClient client(newcomer.peer, newcomer.name);
        try {
            client.pair(endpoint(), invitation, Date{800'000'000});
            return std::string("paired");
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the pairing waits on the lock by now

    const auto connectStarted = Clock::now();
    std::unique_ptr<PhoneClient> client = connect(paired);
    EXPECT_TRUE(pings(*client, 1));
    EXPECT_LT(millisecondsSince(connectStarted), 1000.0) << "the paired phone waited for the lock file";

    ASSERT_EQ(pairing.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "pairing hung on the lock";
    const std::string outcome = pairing.get();
    EXPECT_NE(outcome, "paired");
    EXPECT_LT(millisecondsSince(pairingStarted), 5000.0);
    ASSERT_TRUE(waitForCount(Kind::pairingFailed, 1));
    bool reportedStorage = false;
    for (const auto& recorded : events())
        if (const auto* failed = recorded.event.as<HostEvent::PairingFailed>())
            reportedStorage = reportedStorage || failed->failure == PairingFailure::storageFailed();
    EXPECT_TRUE(reportedStorage) << outcome;

    // With the lock let go, pairing works again.
    releaseLock();
    pair(newcomer);
    EXPECT_TRUE(newcomer.host.has_value());
}

class Floods : public NamespacedHost {};

TEST_F(Floods, APairedPhoneGetsInDuringAFloodAndIsNotBlockedAfterIt) {
    struct Case {
        const char* name;
        FloodSource source;
        std::string hostAddress; // as the phone dials it
    };
    const Case cases[] = {
        {"rotating link-local neighbours", FloodSource::linkLocal, std::string(NamespacePair::kHostAddress) + "%vn"},
        {"loopback", FloodSource::loopback, "127.0.0.1"},
    };
    TestPhone phone = makePhone("Flooded");
    pair(phone);
    {
        // The phone has been let in over the link before. A neighbour rotating its addresses
        // blocks the link's addresses the host has not let in for as long as it floods: only a
        // session authorised from an address vouches for it.
        ASSERT_TRUE(namespaces->enterNeighbour());
        std::unique_ptr<PhoneClient> before = connect(phone, PhoneEndpoint{cases[0].hostAddress, *port});
        EXPECT_TRUE(pings(*before, 1));
        ASSERT_TRUE(namespaces->enterHost());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> flooding{true};
        std::atomic<int> openedSoFar{0};
        std::atomic<int> opened{0};
        std::thread attacker([&] { opened = flood(c.source, 300, flooding, &openedSoFar); });
        // The flood is under way: a second's worth of connections, bounded by twenty.
        const auto floodDeadline = Clock::now() + std::chrono::seconds(20);
        while (openedSoFar < 300 && Clock::now() < floodDeadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));

        if (c.source == FloodSource::linkLocal) {
            ASSERT_TRUE(namespaces->enterNeighbour());
        }
        int welcomed = 0;
        for (int attempt = 0; attempt < 3; ++attempt) {
            try {
                std::unique_ptr<PhoneClient> client = connect(phone, PhoneEndpoint{c.hostAddress, *port});
                welcomed += pings(*client, 1) ? 1 : 0;
            } catch (const PhoneError&) {
            }
        }
        flooding = false;
        attacker.join();
        std::printf("HOSTILE: flood from %s: %d connections opened, phone welcomed %d of 3\n", c.name, opened.load(),
                    welcomed);
        EXPECT_GE(welcomed, 2);
        EXPECT_GT(opened.load(), 300);

        // After the flood the phone is not blocked.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        bool after = false;
        try {
            std::unique_ptr<PhoneClient> client = connect(phone, PhoneEndpoint{c.hostAddress, *port});
            after = pings(*client, 2);
        } catch (const PhoneError& error) {
            ADD_FAILURE() << error.what();
        }
        EXPECT_TRUE(after) << "the phone was blocked after the flood";
        ASSERT_TRUE(namespaces->enterHost());
    }
}

} // namespace
} // namespace skarvo::e2e
