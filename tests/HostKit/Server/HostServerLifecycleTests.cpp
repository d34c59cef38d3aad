// HostServerLifecycleTests.cpp
//
// Listener, advertisement, restarts, sleep and wake, path changes and stop, with a real loopback
// listener and fake platform services. Restart delays are real seconds; each test waits for at
// most a few of them.
#include "Support/HostServerTestAccess.hpp"
#include "HostServerTestSupport.hpp"

#include <asio/connect.hpp>

namespace skarvo::test {
namespace {

using namespace std::chrono_literals;
using Kind = HostEvent::Kind;

// Holds a port on the dual-stack wildcard address, as another program would.
struct PortBlocker {
    // Port 0 lets the system pick a free port, which port() then reports. A caller can also name
    // the port to occupy.
    explicit PortBlocker(std::uint16_t port = 0) : acceptor(io) {
        const asio::ip::tcp::endpoint endpoint(asio::ip::address_v6::any(), port);
        acceptor.open(endpoint.protocol());
        // This must come before bind. With the option off, the socket takes the port for IPv4 as
        // well as IPv6, so a dual-stack listener cannot slip in beside it.
        acceptor.set_option(asio::ip::v6_only(false));
        acceptor.bind(endpoint);
        acceptor.listen();
    }
    std::uint16_t port() const { return acceptor.local_endpoint().port(); }

    // io must stay declared before acceptor: members are built in this order, and the acceptor's
    // constructor uses the context.
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor;
};

// The tests follow one pattern: set up a configuration, call makeServer, start, wait for a number
// of recorded events, then read a copy of the state. Direct server calls and reports from the
// fakes are run through onMain.
class HostServerLifecycle : public HostServerFixture {};

TEST_F(HostServerLifecycle, StartListensOnADualStackSocketAndAdvertisesTheHostID) {
    makeServer();
    EXPECT_EQ(state().remote, RemoteStatus::unsupported());
    start();
    ASSERT_TRUE(waitForCount(Kind::listening, 1));
    const HostState shown = state();
    // The port is optional and is dereferenced below, so the test has to stop here if it is
    // missing.
    ASSERT_TRUE(shown.port);
    EXPECT_EQ(recorded(Kind::listening)[0].event.as<HostEvent::Listening>()->port, *shown.port);

    std::optional<asio::ip::tcp::endpoint> endpoint;
    onMain([&] { endpoint = server->listenerEndpoint(); });
    ASSERT_TRUE(endpoint);
    EXPECT_TRUE(endpoint->address().is_v6());
    // Unspecified means the wildcard address "::", so the listener is not tied to one interface.
    EXPECT_TRUE(endpoint->address().is_unspecified());

    ServiceAdvertisement published;
    onMain([&] { published = advertiser->published.at(0); });
    EXPECT_EQ(published, HostServer::advertisement("test-host", shown.hostID, *shown.port));
    EXPECT_EQ(published.type, "_skarvo._tcp");
    ASSERT_EQ(published.txt.size(), 1U);
    EXPECT_EQ(published.txt[0].key, "id");
    EXPECT_EQ(published.txt[0].value, shown.hostID.description());
    // Publishing alone does not count as advertised. The state changes only after the advertiser
    // reports success, which the fake does on request in the next step.
    EXPECT_FALSE(shown.isAdvertised);

    onMain([&] { advertiser->report(AdvertisementStatus::advertised("test-host")); });
    EXPECT_TRUE(state().isAdvertised);
    ASSERT_EQ(count(Kind::advertisementChanged), 1U);
    EXPECT_TRUE(recorded(Kind::advertisementChanged)[0].event.as<HostEvent::AdvertisementChanged>()->isAdvertised);

    // A second start changes nothing.
    start();
    // Nothing can be waited for when nothing should happen, so this pause gives an unwanted second
    // listener time to show itself.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(count(Kind::listening), 1U);
    EXPECT_EQ(state().port, shown.port);
}

TEST_F(HostServerLifecycle, AMissingHostNameIsAdvertisedAsHost) {
    const ServiceAdvertisement advertisement = HostServer::advertisement("", PeerID(), 4000);
    // An empty host name is replaced by this fixed text, so the advertisement still carries a
    // name.
    EXPECT_EQ(advertisement.name, "Linux computer");
    EXPECT_EQ(advertisement.port, 4000);
}

TEST_F(HostServerLifecycle, LoopbackOnlyBindsLoopbackOffersLoopbackAndNeverAdvertises) {
    HostConfiguration configuration;
    configuration.loopbackOnly = true;
    makeServer(configuration);
    // The machine gets a network address as well, so the reachability check below proves that it
    // is left out and not just absent.
    onMain([&] { interfaces = {interfaceAddress("eth0", "192.0.2.2")}; });
    start();
    ASSERT_TRUE(waitForCount(Kind::listening, 1));
    std::optional<asio::ip::tcp::endpoint> endpoint;
    onMain([&] { endpoint = server->listenerEndpoint(); });
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->address(), asio::ip::make_address("127.0.0.1"));

    const HostState shown = state();
    ASSERT_TRUE(shown.reachability);
    EXPECT_EQ(*shown.reachability,
              HostReachability(*shown.port, {ReachableAddress{*IPAddress::parse("127.0.0.1"), AddressKind::local}}));
    EXPECT_EQ(count(Kind::reachabilityChanged), 1U);
    onMain([&] { EXPECT_TRUE(advertiser->published.empty()); });
    EXPECT_FALSE(shown.isAdvertised);
}

TEST_F(HostServerLifecycle, ATakenPreferredPortIsGivenUpAtOnceWithoutAFailure) {
    // The blocker is created first and picks its own port, which makes the preferred port certain
    // to be taken.
    PortBlocker blocker;
    HostConfiguration configuration;
    configuration.preferredPort = blocker.port();
    makeServer(configuration);
    start();
    ASSERT_TRUE(waitForCount(Kind::listening, 1, 3s));
    const HostState shown = state();
    ASSERT_TRUE(shown.port);
    EXPECT_NE(*shown.port, blocker.port());
    // A taken preferred port is not reported as a failure: the server moves to another port. A
    // taken fixed port, in the next test, does count as one.
    EXPECT_EQ(count(Kind::listenerFailed), 0U);
    std::this_thread::sleep_for(200ms);
    onMain([&] { EXPECT_EQ(advertiser->withdrawals, 1) << "exactly one restart"; });
    EXPECT_EQ(count(Kind::listening), 1U);
}

TEST_F(HostServerLifecycle, ATakenFixedPortFailsAndIsRetriedAfterOneSecond) {
    // Held by pointer so that the port can be released in the middle of the test.
    auto blocker = std::make_unique<PortBlocker>();
    const std::uint16_t port = blocker->port();
    HostConfiguration configuration;
    configuration.port = port;
    makeServer(configuration);
    start();
    ASSERT_TRUE(waitForCount(Kind::listenerFailed, 1, 3s));
    const Clock::time_point failedAt = recorded(Kind::listenerFailed)[0].at;
    EXPECT_FALSE(state().port);
    blocker.reset(); // the other program lets go

    ASSERT_TRUE(waitForCount(Kind::listening, 1, 5s));
    const auto waited = recorded(Kind::listening)[0].at - failedAt;
    // The lower bound shows that the retry was not immediate, and the upper one that it came after
    // the one-second step. Both leave some room around 1 s for scheduling.
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 2500ms);
    // A fixed port is retried as it is and never exchanged for another one.
    EXPECT_EQ(state().port, std::optional<std::uint16_t>(port));
    EXPECT_EQ(count(Kind::listenerFailed), 1U);
}

TEST_F(HostServerLifecycle, AReplacedListenersReportChangesNothing) {
    // A fixed port that another program holds: every listener reports a failure, and the first
    // one's report arrives only after it was replaced.
    PortBlocker blocker;
    HostConfiguration configuration;
    configuration.port = blocker.port();
    makeServer(configuration);
    // Both calls run in a single onMain task, so the first listener's report cannot be handled
    // between them. In two tasks it might arrive while that listener was still the current one.
    onMain([&] {
        server->start();
        server->restartListener();
    });
    ASSERT_TRUE(waitForCount(Kind::listenerFailed, 1, 3s));
    std::this_thread::sleep_for(500ms); // well before the first back-off step ends
    EXPECT_EQ(count(Kind::listenerFailed), 1U) << "only the current listener's failure counts";
    EXPECT_FALSE(state().port);
}

TEST_F(HostServerLifecycle, RestartingWhileAdvertisedWithdrawsOnceAndPublishesAgain) {
    makeServer();
    start();
    ASSERT_TRUE(waitForCount(Kind::listening, 1));
    // Without this report the server would not count as advertised, and the restart would have no
    // change to announce.
    onMain([&] { advertiser->report(AdvertisementStatus::advertised("test-host")); });
    onMain([&] { server->restartListener(); });
    ASSERT_TRUE(waitForCount(Kind::listening, 2));
    const auto changes = recorded(Kind::advertisementChanged);
    // The first change is the report above, turning the state true. The second is the restart
    // turning it false again; the new publication stays unreported, so there is no third.
    ASSERT_EQ(changes.size(), 2U);
    EXPECT_FALSE(changes[1].event.as<HostEvent::AdvertisementChanged>()->isAdvertised);
    onMain([&] {
        EXPECT_EQ(advertiser->withdrawals, 1);
        EXPECT_EQ(advertiser->published.size(), 2U);
    });
    // The restarted listener asks for the last port again.
    EXPECT_EQ(recorded(Kind::listening)[1].event.as<HostEvent::Listening>()->port,
              recorded(Kind::listening)[0].event.as<HostEvent::Listening>()->port);
}

TEST_F(HostServerLifecycle, WakingRestartsTheListenerAfterOneSecond) {
    makeServer();
    start();
    ASSERT_TRUE(waitForCount(Kind::listening, 1));
    Clock::time_point wokeAt;
    onMain([&] {
        // The time is taken in the same task and just before the report, so the measured wait
        // cannot miss the start of the delay.
        wokeAt = Clock::now();
        powerEvents->report(PowerEvent::DidWake);
    });
    ASSERT_TRUE(waitForCount(Kind::listening, 2, 5s));
    const auto waited = recorded(Kind::listening)[1].at - wokeAt;
    EXPECT_GE(waited, 950ms);
    EXPECT_LT(waited, 3s);
}

TEST_F(HostServerLifecycle, PathChangesRestartOnlyWhenTheNetworkMovesAndRecheckReachabilityLater) {
    makeServer();
    onMain([&] { interfaces = {interfaceAddress("eth0", "192.0.2.2")}; });
    start();
    ASSERT_TRUE(waitForCount(Kind::reachabilityChanged, 1));
    using Status = NetworkPath::Status;

    // The first report only sets the baseline, even though the addresses changed behind it.
    onMain([&] {
        interfaces = {interfaceAddress("eth0", "192.0.2.3")};
        pathMonitor->report(FakePathMonitor::path(Status::Satisfied, {"eth0"}));
    });
    // Longer than both delays, 1 s for a restart and 2 s for a reachability check, so either one
    // would have shown up by now.
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(count(Kind::listening), 1U);
    EXPECT_EQ(count(Kind::reachabilityChanged), 1U);

    // Another Wi-Fi network: restart after 1 s, reachability checked 2 s after the report.
    Clock::time_point reportedAt;
    onMain([&] {
        reportedAt = Clock::now();
        pathMonitor->report(FakePathMonitor::path(Status::Satisfied, {"wlan0", "eth0"}));
    });
    ASSERT_TRUE(waitForCount(Kind::listening, 2, 4s));
    EXPECT_GE(recorded(Kind::listening)[1].at - reportedAt, 950ms);
    ASSERT_TRUE(waitForCount(Kind::reachabilityChanged, 2, 4s));
    // The restarted listener already offered the new address; the later check finds it unchanged.
    const auto changes = recorded(Kind::reachabilityChanged);
    EXPECT_EQ(changes[1].event.as<HostEvent::ReachabilityChanged>()->reachability.addresses.at(0).address,
              *IPAddress::parse("192.0.2.3"));

    // Same names again but different addresses: no restart, one check 2 s later.
    onMain([&] {
        interfaces = {interfaceAddress("eth0", "192.0.2.4")};
        reportedAt = Clock::now();
        // These are the same two interfaces as in the previous report in another order, so the
        // order alone must not count as a move to another network.
        pathMonitor->report(FakePathMonitor::path(Status::Satisfied, {"eth0", "wlan0"}));
    });
    ASSERT_TRUE(waitForCount(Kind::reachabilityChanged, 3, 4s));
    // The lower bound shows that the check waits for its 2 s and does not run as soon as the path
    // changes.
    EXPECT_GE(recorded(Kind::reachabilityChanged)[2].at - reportedAt, 1900ms);

    // Losing the network only re-checks reachability.
    onMain([&] {
        interfaces = {};
        pathMonitor->report(FakePathMonitor::path(Status::Unsatisfied, {}));
    });
    ASSERT_TRUE(waitForCount(Kind::reachabilityChanged, 4, 4s));
    // A restart would come 1 s after a report, before the reachability check at 2 s. The count is
    // still 2 here, so neither of the last two reports caused one.
    EXPECT_EQ(count(Kind::listening), 2U);
}

TEST_F(HostServerLifecycle, SleepClosesAnOpenPairingWindowAndSaysSo) {
    makeServer();
    start();
    ASSERT_TRUE(waitForCount(Kind::listening, 1));
    onMain([&] { powerEvents->report(PowerEvent::WillSleep); });
    // With no pairing window open, going to sleep must not announce that one expired.
    EXPECT_EQ(count(Kind::pairingWindowExpired), 0U);

    onMain([&] { server->openPairingWindow(); });
    EXPECT_TRUE(state().pairing);
    onMain([&] { powerEvents->report(PowerEvent::WillSleep); });
    EXPECT_FALSE(state().pairing);
    EXPECT_EQ(count(Kind::pairingWindowExpired), 1U);
}

TEST_F(HostServerLifecycle, StopClearsTheStateWithoutEventsAndStartResumesOnTheLastPort) {
    makeServer();
    start();
    ASSERT_TRUE(waitForCount(Kind::listening, 1));
    onMain([&] { advertiser->report(AdvertisementStatus::advertised("test-host")); });
    onMain([&] { server->openPairingWindow(); });
    admit(ipv4(192, 0, 2, 9));
    // Drops what was recorded so far, so that the empty list after stop proves that stop itself is
    // silent. It also makes the later wait for one listening event refer to the second start.
    clearEvents();

    onMain([&] { server->stop(); });
    const HostState stopped = state();
    EXPECT_FALSE(stopped.port);
    EXPECT_FALSE(stopped.pairing);
    EXPECT_FALSE(stopped.isAdvertised);
    EXPECT_FALSE(stopped.reachability);
    EXPECT_FALSE(stopped.client);
    EXPECT_TRUE(recorded().empty());
    onMain([&] {
        EXPECT_TRUE(HostServerTestAccess::sessionIDs(*server).empty());
        // The fixture still holds the session after the server has dropped its id, so the test can
        // see that it was closed exactly once.
        EXPECT_EQ(sessions.at(0)->closes, 1);
        EXPECT_FALSE(powerEvents->isStarted());
        EXPECT_FALSE(pathMonitor->isStarted());
    });

    start();
    ASSERT_TRUE(waitForCount(Kind::listening, 1));
    EXPECT_EQ(state().port, recorded(Kind::listening)[0].event.as<HostEvent::Listening>()->port);
    // Session ids keep counting across a stop.
    admit(ipv4(192, 0, 2, 9));
    // The session admitted before the stop had id 1. The next one gets 2, so an id from before the
    // stop is not given out again.
    onMain([&] { EXPECT_EQ(HostServerTestAccess::sessionIDs(*server), std::vector<std::int64_t>{2}); });
}

TEST_F(HostServerLifecycle, AConnectionToTheDualStackListenerIsSeenAsIPv4) {
    makeServer();
    start();
    ASSERT_TRUE(waitForCount(Kind::listening, 1));
    asio::ip::tcp::socket client(clientIO);
    // An IPv4 client on a dual-stack IPv6 socket appears to the server as the mapped address
    // ::ffff:127.0.0.1.
    client.connect({asio::ip::make_address("127.0.0.1"), *state().port});
    // connect can return before the server has accepted the connection, so the session has to be
    // waited for.
    ASSERT_TRUE(waitUntil([&] { return sessions.size() == 1; }));
    onMain([&] {
        EXPECT_EQ(sessions[0]->starts, 1);
        EXPECT_EQ(sessions[0]->parameters.sessionID, 1);
        EXPECT_TRUE(sessions[0]->parameters.socket.is_open());
        EXPECT_TRUE(sessions[0]->parameters.tlsContext);
        EXPECT_FALSE(sessions[0]->parameters.tunnelLookup);
        EXPECT_EQ(sessions[0]->parameters.remotePeer.access, RemoteAccess::unsupported);
    });
    // The client's local port is the remote port on the server's side, which is what identifies
    // this connection's admission.
    EXPECT_EQ(admittedAddress(client.local_endpoint().port()), std::optional<Bytes>(ipv4(127, 0, 0, 1)));
    // The mapped form is cut down to its four IPv4 bytes, so the same client has one address
    // however it is written. The real IPv6 address ::1 below keeps its 16 bytes.
    EXPECT_EQ(admissionAddress({asio::ip::make_address("::ffff:127.0.0.1"), 1}), ipv4(127, 0, 0, 1));
    EXPECT_EQ(admissionAddress({asio::ip::make_address("::1"), 1}).size(), 16U);
}

} // namespace
} // namespace skarvo::test
