// ConnectionLogicTests.cpp
//
// The phone's connection logic against the real host engine in this process, over loopback:
// the address race with every kind of loser before the host, the retry policy meeting a wrong
// key, an unpaired phone and a host cut off before its welcome, the address memory learning the
// host's reachability, and reconnection of a running stream after the listener, the whole host
// or the pairing went away.
#include "StreamingHostFixture.hpp"

#include "SecureLink/Stores/TemporaryDirectory.hpp"
#include "SecureLink/TLS/TLSLink.hpp"
#include "StreamCore/Connection/ConnectionAttempts.hpp"
#include "StreamCore/Json/JsonCoding.hpp"
#include "tools/skarvo-phone/AddressRaceConnector.hpp"
#include "tools/skarvo-phone/HostConnector.hpp"
#include "tools/skarvo-phone/PhoneDocuments.hpp"
#include "tools/skarvo-phone/ReconnectingRun.hpp"

#include <asio/io_context.hpp>

#include <future>
#include <thread>

namespace skarvo::e2e {
namespace {

constexpr std::uint32_t kWindowID = 7;

StreamRequest streamRequest() { return StreamRequest{kWindowID, 30, 4000, VideoCodec::h264, StreamScale::native}; }

// A port on 127.0.0.1 that nothing listens on right now.
std::uint16_t freePort() {
    asio::io_context io;
    asio::ip::tcp::acceptor probe(io, {asio::ip::make_address("127.0.0.1"), 0});
    return probe.local_endpoint().port();
}

// Forwards phone connections to the host, cutting the first `cuts` of them after the TLS
// handshake and before the host's welcome: once the phone has sent more than its first flight,
// whatever the host sends next (the welcome) is not passed on and both ends are closed. Keeps
// when each connection arrived.
class CuttingProxy {
public:
    CuttingProxy(std::uint16_t hostPort, int cuts)
        : hostPort_(hostPort), cuts_(cuts), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
        thread_ = std::thread([this] { acceptLoop(); });
    }
    ~CuttingProxy() {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
        for (std::thread& pump : pumps_)
            pump.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    std::vector<Clock::time_point> arrivals() {
        const std::lock_guard lock(mutex_);
        return arrivals_;
    }

private:
    void acceptLoop() {
        for (int index = 0; !stopping_; ++index) {
            // A blocking accept would not wake when the acceptor is closed from another thread.
            pollfd listening{acceptor_.native_handle(), POLLIN, 0};
            if (::poll(&listening, 1, 100) <= 0) {
                --index;
                continue;
            }
            auto phone = std::make_shared<asio::ip::tcp::socket>(io_);
            std::error_code error;
            acceptor_.accept(*phone, error);
            if (error)
                return;
            {
                const std::lock_guard lock(mutex_);
                arrivals_.push_back(Clock::now());
            }
            pumps_.emplace_back([this, phone, cut = index < cuts_] { pump(*phone, cut); });
        }
    }

    void pump(asio::ip::tcp::socket& phone, bool cut) {
        asio::ip::tcp::socket host(io_);
        std::error_code error;
        host.connect({asio::ip::make_address("127.0.0.1"), hostPort_}, error);
        if (error)
            return;
        pollfd ends[2] = {{phone.native_handle(), POLLIN, 0}, {host.native_handle(), POLLIN, 0}};
        int phoneChunks = 0;
        std::array<char, 65536> buffer{};
        while (!stopping_) {
            if (::poll(ends, 2, 100) < 0)
                return;
            for (int side = 0; side < 2; ++side) {
                if (!(ends[side].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t count = ::recv(ends[side].fd, buffer.data(), buffer.size(), 0);
                if (count <= 0)
                    return;
                if (side == 0)
                    ++phoneChunks;
                // The phone's second flight means its TLS handshake is done; what the host sends
                // from then on is the welcome.
                if (side == 1 && cut && phoneChunks >= 2)
                    return;
                const int other = ends[1 - side].fd;
                if (::send(other, buffer.data(), static_cast<std::size_t>(count), MSG_NOSIGNAL) != count)
                    return;
            }
        }
    }

    std::uint16_t hostPort_;
    int cuts_;
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::vector<std::thread> pumps_;
    std::mutex mutex_;
    std::vector<Clock::time_point> arrivals_;
};

class ConnectionLogic : public StreamingHostFixture {
protected:
    ConnectionLogic() : StreamingHostFixture("Connecting phone") {}

    void SetUp() override {
        // A fixed port, so that a restarted listener or host is found where it was.
        configuration.port = freePort();
        serveWindows({WindowHandle{kWindowID, 4242, PlaneRect{10, 20, 800, 600}, "Notes", "Editor"}});
        StreamingHostFixture::SetUp();
    }

    // Stops the host and starts a new one on the same store and port: the host process
    // restarting.
    void restartHost() {
        onMain([&] { server->stop(); });
        onMain([&] { server.reset(); });
        port.reset();
        startHost();
    }

    HostConnector connector(std::vector<ManualAddress> typed, std::vector<std::string>& notes) {
        return HostConnector(PhoneDocuments(folder.path()), phone.peer, *phone.host, std::move(typed),
                             [this] { return endpoint(); }, [&notes](const std::string& note) { notes.push_back(note); });
    }

    testing::TemporaryDirectory folder;
};

TEST_F(ConnectionLogic, TheRaceReachesTheHostPastAClosedPortASilentListenerAnotherMachineAndPortZero) {
    asio::io_context io;
    asio::ip::tcp::acceptor silent(io, {asio::ip::make_address("127.0.0.3"), 0});
    // Another machine: a TLS server with an identity of its own.
    const DeviceIdentity otherIdentity = DeviceIdentity::generate("other");
    asio::ssl::context otherContext = TLSLink::hostParameters(otherIdentity, [](const KeyPin&) { return true; });
    asio::ip::tcp::acceptor other(io, {asio::ip::make_address("127.0.0.1"), 0});
    auto otherStream = std::make_shared<AddressDialer::Stream>(io, otherContext);
    other.async_accept(otherStream->lowest_layer(), [otherStream](const std::error_code& error) {
        if (!error)
            otherStream->async_handshake(asio::ssl::stream_base::server, [](const std::error_code&) {});
    });
    std::thread otherThread([&] { io.run_for(std::chrono::seconds(5)); });

    const std::vector<AddressCandidate> candidates = {
        {"127.0.0.2", freePort(), AddressKind::global},
        {"127.0.0.3", silent.local_endpoint().port(), AddressKind::global},
        {"127.0.0.1", other.local_endpoint().port(), AddressKind::manual},
        {"127.0.0.1", 0, AddressKind::manual},
        {"::1", *port, AddressKind::local},       // the host listens on IPv4 loopback only: refused
        {"127.0.0.1", *port, AddressKind::local},
    };
    std::vector<std::pair<AddressDialer::Event, double>> events;
    const auto started = Clock::now();
    PhoneTransport transport(phone.peer.identity);
    std::optional<AddressRaceConnector::Winner> winner = AddressRaceConnector::race(
        candidates, transport, phone.host->pin,
        [&](const AddressDialer::Event& event, AddressRaceConnector::Seconds at) { events.push_back({event, at.count()}); });
    const double wonAt = std::chrono::duration<double>(Clock::now() - started).count();
    otherThread.join();

    std::vector<std::string> order;
    for (const auto& [event, at] : events)
        order.push_back(std::string(toString(event.kind)) + " " + event.candidate.description());
    const std::vector<std::string> expected = {
        "opening " + candidates[0].description(), "noAnswer " + candidates[0].description(),
        "opening " + candidates[1].description(), "opening " + candidates[2].description(),
        "otherMachine " + candidates[2].description(), "opening " + candidates[3].description(),
        "noAnswer " + candidates[3].description(), "opening " + candidates[4].description(),
        "noAnswer " + candidates[4].description(), "opening " + candidates[5].description(),
    };
    ASSERT_EQ(order, expected);
    EXPECT_EQ(events[6].first.detail, "port 0");
    // The stagger: 0, 0.25, 0.5, 0.75, then the host a quarter second after the refused [::1].
    for (const auto& [index, due] : std::vector<std::pair<std::size_t, double>>{{2, 0}, {3, 0.25}, {5, 0.5}, {7, 0.75}, {9, 1.0}}) {
        SCOPED_TRACE(index);
        EXPECT_GE(events[index].second, due - 0.01);
        EXPECT_LT(events[index].second, due + 0.3);
    }
    ASSERT_TRUE(winner);
    EXPECT_EQ(winner->candidate, candidates[5]);
    EXPECT_LT(wonAt, 1.0 + 0.3);

    // The winner carries the phone's handshake: the host welcomes it on that very link.
    PhoneClient client(phone.peer, phone.name);
    client.reconnect(std::move(winner->connection), {"127.0.0.1", *port}, *phone.host);
    EXPECT_EQ(client.welcome().name, hostName);
    EXPECT_TRUE(pings(client, 1));
    // The silent loser was closed when the race was won.
    asio::ip::tcp::socket loser(io);
    silent.accept(loser);
    std::array<char, 4096> buffer{};
    std::error_code readError;
    while (!readError)
        loser.read_some(asio::buffer(buffer), readError);
    EXPECT_EQ(readError, asio::error::eof);
}

TEST_F(ConnectionLogic, AWrongPinnedKeyMovesOnToTheNextCandidate) {
    struct Target {
        PhoneEndpoint endpoint;
        KnownHost host;
    };
    KnownHost wrongKey = *phone.host;
    wrongKey.pin = DeviceIdentity::generate("impostor").pin();
    auto attempts = *ConnectionAttempts<int>::make({0, 1});
    const std::vector<Target> targets = {{endpoint(), wrongKey}, {endpoint(), *phone.host}};
    PhoneClient client(phone.peer, phone.name);
    std::vector<std::string> seen;
    for (;;) {
        const Target& target = targets[static_cast<std::size_t>(attempts.current())];
        try {
            client.reconnect(target.endpoint, target.host);
            seen.push_back("connected " + std::to_string(attempts.current()));
            break;
        } catch (const PhoneError& error) {
            const std::optional<ClientHandshake::Failure> failure = AddressRaceConnector::failureOf(client, error);
            ASSERT_TRUE(failure) << error.what();
            seen.push_back(failureName(*failure));
            const auto next = attempts.next(*failure);
            const auto* connect = std::get_if<ConnectionAttempts<int>::Connect>(&next);
            ASSERT_TRUE(connect);
            EXPECT_EQ(connect->after.count(), 0);
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"untrustedHost", "connected 1"}));
}

TEST_F(ConnectionLogic, AnUnpairedPhoneIsRefusedAndTheAttemptsGiveUp) {
    const TestPhone stranger = makePhone("Stranger");
    KnownHost host = *phone.host; // the host as a phone that was never paired would know it
    // While a pairing window is open TLS admits every key, and the handshake says why it refuses.
    openPairingWindow();
    std::vector<std::string> notes;
    PhoneClient client(stranger.peer, stranger.name);
    HostConnector reaching(PhoneDocuments(folder.path()), stranger.peer, host, {ManualAddress("127.0.0.1", std::to_string(*port))},
                           [this] { return endpoint(); }, [&](const std::string& note) { notes.push_back(note); });
    try {
        reaching.connect(client);
        FAIL() << "an unpaired phone was welcomed";
    } catch (const PhoneError& error) {
        EXPECT_EQ(error.kind(), PhoneError::Kind::HostRefused) << error.what();
        EXPECT_EQ(client.lastFailure(), ClientHandshake::Failure::hostError(HostError::notPaired()));
    }
    for (const std::string& note : notes)
        EXPECT_EQ(note.find("retrying"), std::string::npos) << note;
}

TEST_F(ConnectionLogic, AHostCutOffBeforeItsWelcomeIsRetriedAfterHalfOneAndTwoSeconds) {
    CuttingProxy proxy(*port, 3);
    std::vector<std::string> notes;
    PhoneClient client(phone.peer, phone.name);
    HostConnector reaching = connector({ManualAddress("127.0.0.1", std::to_string(proxy.port()))}, notes);
    reaching.connect(client);
    EXPECT_TRUE(pings(client, 1));

    const std::vector<Clock::time_point> arrivals = proxy.arrivals();
    ASSERT_EQ(arrivals.size(), 4u);
    const double expected[] = {0.5, 1.0, 2.0};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const double gap = std::chrono::duration<double>(arrivals[i + 1] - arrivals[i]).count();
        EXPECT_GE(gap, expected[i]);
        EXPECT_LT(gap, expected[i] + 0.5);
    }
    const std::vector<std::string> retries(notes.begin(), notes.end());
    EXPECT_EQ(std::count_if(retries.begin(), retries.end(),
                            [](const std::string& note) { return note.find("closedBeforeWelcome") != std::string::npos; }),
              3);
}

TEST_F(ConnectionLogic, TheAddressMemoryLearnsTheHostsReachabilityAndKeepsTypedAddressesThroughTrims) {
    std::vector<std::string> notes;
    PhoneClient client(phone.peer, phone.name);
    HostConnector reaching = connector({ManualAddress("127.0.0.1", std::to_string(*port))}, notes);
    reaching.connect(client);
    ASSERT_GE(client.negotiated().version, 14);
    const std::optional<ControlMessage> reachability = receiveFirst(
        client, [](const ControlMessage& message) { return message.kind() == ControlMessage::Kind::reachability; });
    ASSERT_TRUE(reachability);
    reaching.observe(client, *reachability);

    const PhoneDocuments documents(folder.path());
    const HostAddresses learned = documents.addressBook()[phone.host->id];
    EXPECT_EQ(learned.port, *port);
    ASSERT_EQ(learned.entries.size(), 2u);
    EXPECT_EQ(learned.entries[0].kind, AddressKind::manual); // typed, stamped as the one that worked
    EXPECT_TRUE(learned.entries[0].workedAt);
    EXPECT_EQ(learned.entries[1], (RememberedAddress{"127.0.0.1", std::nullopt, AddressKind::local,
                                                     learned.entries[1].learnedAt, std::nullopt}));
    EXPECT_TRUE(learned.entries[1].learnedAt);
    EXPECT_EQ(documents.usage().lastUsed(), phone.host->id);

    // Another host's memory beside it: the stored array is sorted by the hosts' id texts.
    AddressBook book = documents.addressBook();
    const PeerID other = makePhone("other host").peer.id;
    book.set(other, HostAddresses{5000, {}});
    documents.saveAddressBook(book);
    const Json stored = parseJson(encodeJsonText(documents.addressBook()));
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_LT(stored[0]["id"].get<std::string>(), stored[1]["id"].get<std::string>());

    // Twelve more typed addresses leave no room for learned ones; the typed ones all stay.
    book.change(phone.host->id, [](HostAddresses& memory) {
        for (int i = 0; i < 12; ++i)
            memory.addManual(ManualAddress("10.9.0." + std::to_string(i + 1), ""), Date{1});
    });
    documents.saveAddressBook(book);
    reaching.observe(client, *reachability);
    const HostAddresses trimmed = documents.addressBook()[phone.host->id];
    EXPECT_EQ(trimmed.manual().size(), 13u);
    EXPECT_TRUE(trimmed.learned().empty());
}

// Runs a stream under --reconnect's machine on its own thread: each run sends startStream,
// waits for streamStarted, then holds the stream until the link ends (or `runs` streams have
// started).
class ReconnectingStream {
public:
    ReconnectingStream(HostConnector& connector, PhoneClient& client, int runs)
        : run_(connector, [] { return std::chrono::duration_cast<ReconnectingRun::Nanos>(Clock::now().time_since_epoch()); },
               [](Reconnection::Seconds delay) {
                   std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::milliseconds>(delay));
               },
               [this](const std::string& note) {
                   const std::lock_guard lock(mutex_);
                   notes_.push_back({note, Clock::now()});
               }) {
        result_ = std::async(std::launch::async, [this, &client, runs] {
            return run_.run(client, ResumeTarget{ResumeTarget::Stream{streamRequest()}},
                            [this, runs](PhoneClient& connected, const std::optional<ResumeTarget>& resumed) {
                                const StreamRequest wanted =
                                    resumed ? std::get<ResumeTarget::Stream>(resumed->value).request : streamRequest();
                                connected.send(ControlMessage{ControlMessage::StartStream{wanted}});
                                for (;;) {
                                    const std::optional<ControlMessage> message =
                                        connected.receive(Clock::now() + std::chrono::seconds(30));
                                    if (!message)
                                        return 2;
                                    if (const auto* error = std::get_if<ControlMessage::Error>(&message->value))
                                        run_.noteHostError(error->error);
                                    if (message->kind() == ControlMessage::Kind::streamStarted && ++started_ >= runs)
                                        return 0;
                                }
                            });
        });
    }

    std::optional<int> result(std::chrono::seconds timeout) {
        if (result_.wait_for(timeout) != std::future_status::ready)
            return std::nullopt;
        return result_.get();
    }
    int started() const { return started_; }
    // Waits, at most `timeout`, until the phone has seen `count` streams start. The host reports
    // a start as it sends its message: a test that cuts the link after the host's report may cut
    // it before the phone has heard of the start.
    bool waitForStarted(int count, std::chrono::seconds timeout = std::chrono::seconds(10)) {
        return waitFor([&] { return started_ >= count; }, timeout);
    }
    // Waits, at most `timeout`, until the phone's run has noted `note`.
    bool waitForNote(const std::string& note, std::chrono::seconds timeout = std::chrono::seconds(10)) {
        return waitFor(
            [&] {
                const std::lock_guard lock(mutex_);
                return std::any_of(notes_.begin(), notes_.end(), [&](const auto& noted) { return noted.first == note; });
            },
            timeout);
    }
    std::vector<std::pair<std::string, Clock::time_point>> notes() {
        const std::lock_guard lock(mutex_);
        return notes_;
    }
    const Reconnection& machine() const { return run_.machine(); }

private:
    static bool waitFor(const std::function<bool()>& done, std::chrono::seconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (!done()) {
            if (Clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    ReconnectingRun run_;
    std::atomic<int> started_{0};
    std::mutex mutex_;
    std::vector<std::pair<std::string, Clock::time_point>> notes_;
    std::future<int> result_;
};

std::vector<std::string> attemptNotes(const std::vector<std::pair<std::string, Clock::time_point>>& notes) {
    std::vector<std::string> attempts;
    for (const auto& [note, at] : notes)
        if (note.rfind("reconnecting:", 0) == 0)
            attempts.push_back(note);
    return attempts;
}

TEST_F(ConnectionLogic, AStreamComesBackAfterTheListenerRestarts) {
    std::vector<std::string> notes;
    PhoneClient client(phone.peer, phone.name);
    HostConnector reaching = connector({ManualAddress("127.0.0.1", std::to_string(*port))}, notes);
    reaching.connect(client);
    ReconnectingStream stream(reaching, client, 2);
    ASSERT_TRUE(waitForCount(HostEvent::Kind::streamStarted, 1));
    ASSERT_TRUE(stream.waitForStarted(1)) << "the phone did not hear the first start";

    onMain([&] {
        server->restartListener();
        server->dropClients();
    });
    const std::optional<int> result = stream.result(std::chrono::seconds(30));
    ASSERT_TRUE(result) << "the stream did not come back";
    EXPECT_EQ(*result, 0);
    EXPECT_EQ(stream.started(), 2);
    EXPECT_TRUE(waitForCount(HostEvent::Kind::streamStarted, 2)) << "startStream was not sent again";
    const std::vector<std::string> attempts = attemptNotes(stream.notes());
    ASSERT_FALSE(attempts.empty());
    EXPECT_EQ(attempts.front(), "reconnecting: attempt 1 after 0.0 s");
    EXPECT_EQ(stream.machine().state(), Reconnection::State{Reconnection::State::Connected{}});
}

TEST_F(ConnectionLogic, AStreamComesBackAfterTheHostRestartsFollowingTheBackoff) {
    std::vector<std::string> notes;
    PhoneClient client(phone.peer, phone.name);
    HostConnector reaching = connector({ManualAddress("127.0.0.1", std::to_string(*port))}, notes);
    reaching.connect(client);
    ReconnectingStream stream(reaching, client, 2);
    ASSERT_TRUE(waitForCount(HostEvent::Kind::streamStarted, 1));
    ASSERT_TRUE(stream.waitForStarted(1)) << "the phone did not hear the first start";

    // Down until the attempts at 0 and 0.5 s have found nobody and the third one waits its 1 s.
    onMain([&] { server->stop(); });
    onMain([&] { server.reset(); });
    ASSERT_TRUE(stream.waitForNote("reconnecting: attempt 3 after 1.0 s")) << "the phone did not back off";
    port.reset();
    startHost();

    const std::optional<int> result = stream.result(std::chrono::seconds(30));
    ASSERT_TRUE(result) << "the stream did not come back";
    EXPECT_EQ(*result, 0);
    const std::vector<std::string> attempts = attemptNotes(stream.notes());
    ASSERT_GE(attempts.size(), 3u);
    EXPECT_EQ(attempts[0], "reconnecting: attempt 1 after 0.0 s");
    EXPECT_EQ(attempts[1], "reconnecting: attempt 2 after 0.5 s");
    EXPECT_EQ(attempts[2], "reconnecting: attempt 3 after 1.0 s");
    EXPECT_TRUE(waitForCount(HostEvent::Kind::streamStarted, 2)) << "the new host started no stream";
}

TEST_F(ConnectionLogic, ARevokedPhoneStopsReconnectingAsUnpaired) {
    std::vector<std::string> notes;
    PhoneClient client(phone.peer, phone.name);
    HostConnector reaching = connector({ManualAddress("127.0.0.1", std::to_string(*port))}, notes);
    reaching.connect(client);
    ReconnectingStream stream(reaching, client, 2);
    ASSERT_TRUE(waitForCount(HostEvent::Kind::streamStarted, 1));
    ASSERT_TRUE(stream.waitForStarted(1)) << "the phone did not hear the first start";

    onMain([&] { server->revokeDevice(phone.peer.id); });
    const std::optional<int> result = stream.result(std::chrono::seconds(30));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 1);
    EXPECT_EQ(stream.machine().state(),
              Reconnection::State{Reconnection::State::Stopped{Reconnection::Stop{Reconnection::Stop::Unpaired{}}}});
    EXPECT_EQ(stream.started(), 1);
}

} // namespace
} // namespace skarvo::e2e
