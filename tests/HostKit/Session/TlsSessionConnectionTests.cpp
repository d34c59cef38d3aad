// TlsSessionConnectionTests.cpp
//
// A session's connection over a real TLS connection on loopback, with a phone-side client built
// from the same TLS parameters a phone uses: a refused phone receives the refusal's error frame
// before its connection ends, even when it reads only after the host has given up on it; a phone
// that does not read pauses the reading of its requests and, past the cap, loses its connection;
// a close keeps only its last words and takes no longer than its deadline, however much is queued
// and whatever the phone sends instead of answering it.
#include "HostKit/Session/SessionHarness.hpp"
#include "HostKit/Session/TlsSessionConnection.hpp"
#include "SecureLink/Identity/DeviceIdentity.hpp"
#include "SecureLink/TLS/TLSLink.hpp"
#include "Support/SocketTable.hpp"

#include <asio/connect.hpp>
#include <asio/read.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/write.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace skarvo {
namespace {

using namespace std::chrono_literals;

TEST(TlsSessionConnection, RefusedPhoneReadsTheErrorBeforeTheConnectionEnds) {
    const DeviceIdentity host = DeviceIdentity::generate("host");
    const DeviceIdentity phone = DeviceIdentity::generate("phone");
    auto hostContext =
        std::make_shared<asio::ssl::context>(TLSLink::hostParameters(host, [](const KeyPin&) { return true; }));

    SessionHarness harness; // the phone's pin is not stored: its hello is refused
    asio::ip::tcp::acceptor acceptor(harness.io, {asio::ip::make_address("127.0.0.1"), 0});
    const std::uint16_t port = acceptor.local_endpoint().port();

    Bytes received;
    asio::error_code end;
    std::atomic<bool> clientDone{false};
    std::thread client([&] {
        asio::io_context io;
        asio::ssl::context context = TLSLink::clientParameters(phone, host.pin());
        asio::ssl::stream<asio::ip::tcp::socket> stream(io, context);
        stream.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
        stream.handshake(asio::ssl::stream_base::client);
        asio::write(stream, asio::buffer(Framing::encode(ControlMessage{ControlMessage::Hello{15, "Phone"}}.frame())));
        std::this_thread::sleep_for(300ms); // the host has refused and is closing by now
        std::array<std::uint8_t, 4096> buffer{};
        for (;;) {
            const std::size_t count = stream.read_some(asio::buffer(buffer), end);
            received.insert(received.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
            if (end)
                break;
        }
        asio::error_code ignored;
        stream.shutdown(ignored);
        clientDone = true;
    });

    asio::ip::tcp::socket socket(harness.io);
    acceptor.accept(socket);
    auto connection = TlsSessionConnection::create(harness.strand, std::move(socket), hostContext);
    harness.makeSession([&](ClientSession::Parameters& parameters) { parameters.connection = connection; });
    harness.session->start();
    ASSERT_TRUE(harness.runUntil([&] { return harness.isClosed(); }, 5000ms));
    // The host's side of the TLS shutdown runs here; the phone reads to its end.
    EXPECT_TRUE(harness.runUntil([&] { return clientDone.load(); }, 10000ms));
    client.join();

    FrameParser parser(Framing::kMaxFrameSize);
    parser.append(received);
    const std::optional<Frame> frame = parser.next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(std::get<ControlMessage::Error>(ControlMessage::decode(frame->payload).value).error,
              HostError::notPaired());
    EXPECT_FALSE(parser.next());
    EXPECT_TRUE(end == asio::error::eof || end == asio::ssl::error::stream_truncated) << end.message();
    EXPECT_TRUE(harness.has(HostEvent::Kind::clientConnected));
    EXPECT_TRUE(harness.has(HostEvent::Kind::clientRefused));
}

// The host's connection driven directly on a test io_context, and a phone on its own thread that
// reads only when told to. The phone's receive buffer is small, so that what the host sends
// piles up on the host's side rather than in the phone's socket.
class SlowPhone : public ::testing::Test {
protected:
    using State = SessionConnection::State;

    void connect(TLSLink::Admission admits = [](const KeyPin&) { return true; }) {
        hostContext = std::make_shared<asio::ssl::context>(TLSLink::hostParameters(host, std::move(admits)));
        asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
        hostPort = acceptor.local_endpoint().port();
        phoneThread = std::thread([this] { runPhone(); });
        asio::ip::tcp::socket socket(io);
        acceptor.accept(socket);
        connection = TlsSessionConnection::create(strand, std::move(socket), hostContext);
        connection->start([this](State state) { states.push_back(state); });
    }

    void TearDown() override {
        stopReading = true;
        readsNow = true;
        if (connection)
            connection->cancel();
        // The host's side closes here while the phone reads to its end.
        if (phoneThread.joinable()) {
            EXPECT_TRUE(runUntil([&] { return phoneDone.load(); }, 10000ms));
        }
        if (phoneThread.joinable())
            phoneThread.join();
    }

    void runPhone() {
        struct Done {
            std::atomic<bool>& flag;
            ~Done() { flag = true; }
        } done{phoneDone};
        asio::io_context phoneIO;
        asio::ssl::context context = TLSLink::clientParameters(phone, host.pin());
        asio::ssl::stream<asio::ip::tcp::socket> stream(phoneIO, context);
        stream.next_layer().open(asio::ip::tcp::v4());
        stream.next_layer().set_option(asio::socket_base::receive_buffer_size(32 * 1024));
        stream.next_layer().connect({asio::ip::make_address("127.0.0.1"), hostPort});
        phonePort = stream.next_layer().local_endpoint().port();
        asio::error_code error;
        stream.handshake(asio::ssl::stream_base::client, error);
        if (error)
            return; // refused
        asio::write(stream, asio::buffer(Bytes(100, 0x42)), error); // a request the host reads later
        requestWritten = !error; // on loopback it is in the host's socket once written
        std::array<std::uint8_t, 65536> buffer{};
        while (!stopReading) {
            if (!readsNow || (readLimit != 0 && received.load() >= readLimit)) {
                std::this_thread::sleep_for(2ms);
                continue;
            }
            const std::size_t count = stream.read_some(asio::buffer(buffer), error);
            {
                std::lock_guard guard(lock);
                tail.insert(tail.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
                if (tail.size() > 64)
                    tail.erase(tail.begin(), tail.end() - 64);
            }
            received += count;
            if (error) {
                ended = true;
                break;
            }
        }
        asio::error_code ignored;
        stream.shutdown(ignored);
    }

    void run(std::chrono::milliseconds duration) {
        io.run_for(duration);
        if (io.stopped())
            io.restart();
    }
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            run(5ms);
        }
        return true;
    }
    // Runs the host's handlers one at a time until none is ready, sending a frame of `size`
    // bytes whenever its queue is down to the high mark: the system takes what the host writes
    // until its buffers are full, however large it lets them grow, and the queue stays above the
    // mark meanwhile. Once nothing is ready, whatever the host would do with what has reached it
    // has been done. False when the host stays busy past `timeout`.
    bool keepAboveTheHighMarkUntilIdle(std::size_t size, std::uint8_t fill, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (connection->queuedBytes() <= TlsSessionConnection::kHighWaterBytes + size) {
                connection->send(Bytes(size, fill), [this](std::error_code error) { ++(error ? failedSends : doneSends); });
                sentBytes += size;
            }
            const std::size_t ran = io.poll_one();
            if (io.stopped())
                io.restart();
            if (ran == 0)
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
        }
    }
    bool reported(State state) const { return std::find(states.begin(), states.end(), state) != states.end(); }

    // Sends frames of `size` bytes of `fill` until `enough` holds, at most `limit` of them; gives
    // how many were sent. Every completion's error is counted.
    int sendUntil(const std::function<bool()>& enough, std::size_t size, std::uint8_t fill, int limit) {
        int sent = 0;
        while (!enough() && sent < limit) {
            connection->send(Bytes(size, fill), [this](std::error_code error) { ++(error ? failedSends : doneSends); });
            ++sent;
            sentBytes += size;
            run(2ms);
        }
        return sent;
    }

    // Cancels the connection, and expects the host's socket to be gone from the system by the
    // close deadline (a little over it for the loop's own turns).
    void cancelAndExpectTheSocketGoneWithinTheCloseDeadline() {
        const auto cancelled = std::chrono::steady_clock::now();
        connection->cancel();
        ASSERT_TRUE(runUntil([&] { return !SocketTable::holds(hostPort, phonePort); }, 3000ms))
            << "the host's socket outlived its close";
        EXPECT_LT(std::chrono::steady_clock::now() - cancelled,
                  TlsSessionConnection::kCloseDeadline + std::chrono::milliseconds(300));
    }

    const DeviceIdentity host = DeviceIdentity::generate("host");
    const DeviceIdentity phone = DeviceIdentity::generate("phone");
    std::shared_ptr<asio::ssl::context> hostContext;
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    TlsSessionConnection::Strand strand = asio::make_strand(io);
    std::shared_ptr<TlsSessionConnection> connection;
    std::vector<State> states;
    std::uint16_t hostPort = 0;
    std::atomic<std::uint16_t> phonePort{0};
    std::thread phoneThread;
    std::atomic<bool> requestWritten{false};
    std::atomic<bool> readsNow{false};
    std::atomic<bool> stopReading{false};
    std::atomic<std::size_t> readLimit{0};
    std::atomic<std::size_t> received{0};
    std::atomic<bool> ended{false};
    std::atomic<bool> phoneDone{false}; // the phone's thread is about to end
    std::mutex lock;
    Bytes tail; // the last bytes the phone read
    std::size_t sentBytes = 0;
    int doneSends = 0;
    int failedSends = 0;
};

TEST_F(SlowPhone, ReadingPausesAboveTheHighMarkResumesBelowTheLowOneAndThePhoneLosesItsLinkPastTheCap) {
    connect();
    ASSERT_TRUE(runUntil([&] { return reported(State::ready); }, 5000ms));

    // The phone does not read: the host's queue grows past the high mark.
    sendUntil([&] { return connection->queuedBytes() > TlsSessionConnection::kHighWaterBytes; }, 256 * 1024, 0x11,
              60);
    ASSERT_GT(connection->queuedBytes(), TlsSessionConnection::kHighWaterBytes);
    ASSERT_TRUE(runUntil([&] { return requestWritten.load(); }, 5000ms));
    Bytes request;
    bool gotRequest = false;
    connection->receive(4096, [&](Bytes bytes, bool, std::error_code) {
        request = std::move(bytes);
        gotRequest = true;
    });
    // The request is there to be read: a read issued now would complete in what runs next. The
    // phone reads nothing, so the host may write only until the system's buffers are full.
    ASSERT_TRUE(keepAboveTheHighMarkUntilIdle(256 * 1024, 0x11, 10000ms));
    EXPECT_TRUE(connection->isReadingPaused());
    EXPECT_FALSE(gotRequest) << "the phone's request was read while it reads nothing of ours";
    EXPECT_GT(connection->unacknowledgedBytes(), 0);

    // The phone reads: once the queue is under the low mark its request is read.
    readsNow = true;
    ASSERT_TRUE(runUntil([&] { return gotRequest; }, 5000ms));
    EXPECT_LE(connection->queuedBytes(), TlsSessionConnection::kLowWaterBytes);
    EXPECT_EQ(request, Bytes(100, 0x42));
    EXPECT_FALSE(connection->isReadingPaused());

    // The phone stops reading for good: past the cap the connection fails.
    readLimit = received.load() + 1;
    const int sentPastCap = sendUntil([&] { return reported(State::failed); }, 1024 * 1024, 0x22, 64);
    ASSERT_TRUE(runUntil([&] { return reported(State::failed); }, 5000ms));
    EXPECT_LT(static_cast<std::size_t>(sentPastCap) * 1024 * 1024,
              TlsSessionConnection::kHardCapBytes + 8 * 1024 * 1024);
    ASSERT_TRUE(runUntil([&] { return !SocketTable::holds(hostPort, phonePort); }, 5000ms));
    // The dropped frames' completions run after the socket has gone.
    runUntil([&] { return failedSends > 0 && connection->queuedBytes() == 0; }, 5000ms);
    EXPECT_GT(failedSends, 0) << "the frames dropped at the cap complete with an error";
    EXPECT_EQ(connection->queuedBytes(), 0u);
}

TEST_F(SlowPhone, TheServerCanTellAPeerThatSpokeFromOneThatOnlyHoldsAPlace) {
    connect();
    ASSERT_TRUE(runUntil([&] { return reported(State::ready); }, 5000ms));
    EXPECT_TRUE(connection->hasPeerSpoken());

    // A peer that connects and says nothing: the handshake waits, and the connection says so.
    hostContext = std::make_shared<asio::ssl::context>(TLSLink::hostParameters(host, [](const KeyPin&) { return true; }));
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    asio::ip::tcp::socket silent(io);
    silent.connect(acceptor.local_endpoint());
    asio::ip::tcp::socket accepted(io);
    acceptor.accept(accepted);
    const auto placeHolder = TlsSessionConnection::create(strand, std::move(accepted), hostContext);
    std::vector<State> placeStates;
    placeHolder->start([&](State state) { placeStates.push_back(state); });
    run(100ms);
    EXPECT_FALSE(placeHolder->hasPeerSpoken());
    EXPECT_TRUE(placeStates.empty());

    // Its first bytes (not TLS at all) count as speaking; the handshake then fails on them.
    asio::write(silent, asio::buffer(Bytes(64, 0x42)));
    EXPECT_TRUE(runUntil([&] { return !placeStates.empty(); }, 5000ms));
    EXPECT_TRUE(placeHolder->hasPeerSpoken());
    EXPECT_EQ(placeStates, std::vector<State>{State::failed});
    placeHolder->cancel();
    run(50ms); // nothing of it runs after placeStates is gone
}

TEST_F(SlowPhone, CancelKeepsOnlyTheFrameBeingWrittenAndTheFinalOne) {
    connect();
    ASSERT_TRUE(runUntil([&] { return reported(State::ready); }, 5000ms));
    constexpr std::size_t kFrameBytes = 64 * 1024;
    const int frames = sendUntil([&] { return connection->queuedBytes() > 1024 * 1024; }, kFrameBytes, 0x33, 200);
    ASSERT_GT(connection->queuedBytes(), 1024u * 1024u);
    const Bytes farewell(16, 0xEE);
    bool farewellSent = false;
    connection->sendFinal(farewell, [&](std::error_code error) { farewellSent = !error; });
    connection->cancel();
    readsNow = true;
    ASSERT_TRUE(runUntil([&] { return ended.load(); }, 3000ms));
    EXPECT_TRUE(farewellSent);
    EXPECT_GT(failedSends, 0) << "queued frames were written after the cancel";
    EXPECT_LT(received.load(), static_cast<std::size_t>(frames) * kFrameBytes);
    std::lock_guard guard(lock);
    ASSERT_GE(tail.size(), farewell.size());
    EXPECT_EQ(Bytes(tail.end() - static_cast<std::ptrdiff_t>(farewell.size()), tail.end()), farewell)
        << "the final frame is the last the phone reads";
}

TEST_F(SlowPhone, APhoneThatNeverReadsLosesItsSocketWithinTheCloseDeadline) {
    connect();
    ASSERT_TRUE(runUntil([&] { return reported(State::ready); }, 5000ms));
    // Megabytes the phone never reads, part of them still queued on the host.
    sendUntil([&] { return connection->queuedBytes() > 1024 * 1024; }, 256 * 1024, 0x44, 60);
    connection->sendFinal(Bytes(16, 0xEE), nullptr);
    ASSERT_TRUE(SocketTable::holds(hostPort, phonePort));
    cancelAndExpectTheSocketGoneWithinTheCloseDeadline();
    EXPECT_TRUE(reported(State::cancelled));
}

TEST_F(SlowPhone, APhoneThatAnswersTheCloseWithARequestAndReadsNothingLosesItsSocketAllTheSame) {
    connect();
    ASSERT_TRUE(runUntil([&] { return reported(State::ready); }, 5000ms));
    ASSERT_TRUE(runUntil([&] { return requestWritten.load(); }, 5000ms));
    // Everything sent has left the host's queue for the system's, where the phone leaves it
    // unread: the close finds nothing of ours to write, only the phone's request to read.
    constexpr std::size_t kFrameBytes = 16 * 1024;
    for (int frame = 0; frame < 64 && connection->unacknowledgedBytes() < 256 * 1024; ++frame) {
        connection->send(Bytes(kFrameBytes, 0x55), nullptr);
        ASSERT_TRUE(runUntil([&] { return connection->queuedBytes() == 0; }, 5000ms));
    }
    ASSERT_GE(connection->unacknowledgedBytes(), 256 * 1024);
    cancelAndExpectTheSocketGoneWithinTheCloseDeadline();
}

TEST_F(SlowPhone, ARefusedKeyLeavesOneInfoLine) {
    testing::internal::CaptureStderr();
    connect([](const KeyPin&) { return false; });
    ASSERT_TRUE(runUntil([&] { return reported(State::failed); }, 5000ms));
    stopReading = true;
    phoneThread.join();
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string line = "127.0.0.1: refused TLS key";
    const std::size_t first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
}

} // namespace
} // namespace skarvo
