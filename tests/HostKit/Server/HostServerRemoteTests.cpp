// HostServerRemoteTests.cpp
//
// Remote access with a fake relay transport: switching it on opens the loopback bridge and starts
// the transport with the bridge's port and the paired phones' relay endpoints, the transport's
// events and the active bridged session move the status, sessions hear of access changes, a
// wake restarts an idle transport, and reports of an earlier run are ignored. The last tests run
// real client sessions behind the bridge with a TLS phone: the tunnel it is bound to, refusal on
// an endpoint mismatch, no pairing from away, and the tunnel closing after the connection.
#include "Support/HostServerTestAccess.hpp"
#include "HostServerTestSupport.hpp"

#include "HostKit/Fakes/Remote/FakeRemoteHostTransport.hpp"
#include "HostKit/Assembly/UnavailableServices.hpp"
#include "HostKit/Session/ClientSession.hpp"
#include "SecureLink/Crypto/SystemPairingCrypto.hpp"
#include "SecureLink/Identity/RemoteIdentity.hpp"
#include "SecureLink/TLS/TLSLink.hpp"
#include "HostKit/Platform/MonotonicClock.hpp"
#include "StreamCore/Handshake/ClientHandshake.hpp"
#include "StreamCore/Pairing/PairingInvitation.hpp"
#include "StreamCore/Wire/FrameParser.hpp"
#include "StreamCore/Wire/Framing.hpp"

#include <asio/connect.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/write.hpp>

#include <array>

namespace skarvo::test {
namespace {

using namespace std::chrono_literals;
using Kind = HostEvent::Kind;

// Fills a whole identifier with one byte, so the length is right and the dereference holds.
// Different fill values give different endpoints, which is all the tests compare.
RemoteEndpointID endpointOf(std::uint8_t fill) {
    return *RemoteEndpointID::fromBytes(Bytes(RemoteEndpointID::byteCount, fill));
}

PeerID peerIDOf(std::uint8_t fill) { return *PeerID::fromBytes(Bytes(PeerID::byteCount, fill)); }

KeyPin pinOf(std::uint8_t fill) { return *KeyPin::fromBytes(Bytes(KeyPin::byteCount, fill)); }

// An empty relay stands for a transport that is online but names no relay. The status must then be
// ready without a name.
RemoteHostTransportEvent online(std::optional<std::string> relay) {
    return {RemoteHostTransportEvent::Online{std::move(relay)}};
}

class HostServerRemote : public HostServerFixture {
protected:
    // The server is built from remoteTransport later, in makeServer, so a test can still clear it
    // beforehand to get a server without a transport.
    void SetUp() override { remoteTransport = transport; }

    static HostConfiguration loopbackConfiguration() {
        HostConfiguration configuration;
        configuration.loopbackOnly = true;
        return configuration;
    }

    // A started server with a transport, listening on loopback.
    void startServer() {
        makeServer(loopbackConfiguration());
        start();
        // A failed ASSERT inside a helper returns from the helper only. The calling test records
        // the failure and carries on with its next line.
        ASSERT_TRUE(waitForCount(Kind::listening, 1));
    }

    // Switches remote access on and waits until the transport has been started `runs` times.
    void switchOn(std::size_t runs = 1) {
        // The switch only begins the work. The transport starts later, once the bridge reports
        // that it is listening, hence the wait. `runs` counts starts since the fixture was made,
        // so a second run needs switchOn(2).
        onMain([&] { server->setRemoteAccess(HostServer::Switch::on); });
        ASSERT_TRUE(waitUntil([&] { return transport->starts().size() >= runs; }));
    }

    // Lets everything already posted to the main executor (transport events) run.
    void flushMain() {
        // The empty task queues behind those posted earlier, so when onMain returns they have run.
        // Without this a test could read the status before a reported event has reached the
        // server.
        onMain([] {});
    }

    // Gives the statuses in the order they were announced since the last clearEvents, so a test
    // can compare the whole sequence and catch an extra announcement.
    std::vector<RemoteStatus> remoteChanges() {
        std::vector<RemoteStatus> changes;
        for (const Recorded& entry : recorded(Kind::remoteChanged))
            changes.push_back(entry.event.as<HostEvent::RemoteChanged>()->status);
        return changes;
    }

    // Returns 0 when no bridge is open, so a connect to it fails instead of reaching some other
    // listener.
    std::uint16_t bridgePort() {
        std::optional<asio::ip::tcp::endpoint> endpoint;
        onMain([&] { endpoint = HostServerTestAccess::bridgeEndpoint(*server); });
        return endpoint ? endpoint->port() : 0;
    }

    // A plain TCP connection to the bridge that becomes a FakeSession.
    std::unique_ptr<asio::ip::tcp::socket> connectToBridge() {
        // Counted before connecting. Counting afterwards could include the new session already,
        // and the wait below would then never be satisfied.
        const std::size_t before = sessionCount();
        auto socket = std::make_unique<asio::ip::tcp::socket>(clientIO);
        socket->connect({asio::ip::make_address("127.0.0.1"), bridgePort()});
        EXPECT_TRUE(waitUntil([&] { return sessions.size() > before; }));
        return socket;
    }

    // The list grows on the main executor, so its size is read there too and not from the test's
    // thread.
    std::size_t sessionCount() {
        std::size_t count = 0;
        onMain([&] { count = sessions.size(); });
        return count;
    }

    // Sessions are numbered in the order they were admitted, and at() throws for a number that
    // does not exist. The session is fetched on the main executor but reports from the test's
    // thread. The flush then lets the server handle whatever the report posted before the caller
    // checks anything.
    void report(std::size_t session, const HostEvent& event) {
        std::shared_ptr<FakeSession> target;
        onMain([&] { target = sessions.at(session); });
        target->report(event);
        flushMain();
    }

    // Shared with the server, so the test can go on reading the recorded starts, stops and lookups
    // while the server uses the same object.
    std::shared_ptr<FakeRemoteHostTransport> transport = std::make_shared<FakeRemoteHostTransport>();
};

TEST_F(HostServerRemote, WithoutATransportRemoteAccessStaysUnsupportedAndNoBridgeOpens) {
    // Undoes what SetUp assigned. It has to come before makeServer, which hands the transport to
    // the server.
    remoteTransport.reset();
    makeServer(loopbackConfiguration());
    EXPECT_EQ(state().remote, RemoteStatus::unsupported());
    start();
    ASSERT_TRUE(waitForCount(Kind::listening, 1));
    // Each of the calls that would touch a transport (on, wake, off, stop) is made once on a
    // listening server, to show that none needs one and none moves the status.
    onMain([&] {
        server->setRemoteAccess(HostServer::Switch::on);
        powerEvents->report(PowerEvent::DidWake);
        EXPECT_FALSE(HostServerTestAccess::bridgeEndpoint(*server));
        server->setRemoteAccess(HostServer::Switch::off);
        server->stop();
    });
    EXPECT_EQ(state().remote, RemoteStatus::unsupported());
    EXPECT_EQ(count(Kind::remoteChanged), 0U);
    EXPECT_EQ(RemoteStatus::unsupported().access(), RemoteAccess::unsupported);
}

// Follows one full cycle: switching on before start, on after start, a bridged connection, off,
// and off again. Session 0 is a local phone and session 1 comes through the bridge, so the two can
// be compared at each stage.
TEST_F(HostServerRemote, SwitchingOnStartsTheBridgeAndTheTransportAndSwitchingOffStopsBoth) {
    const PairedDevice phoneA(peerIDOf(1), "A", pinOf(1), Date{1});
    const PairedDevice phoneB(peerIDOf(2), "B", pinOf(2), Date{2});
    // Paired devices and remote peer records are separate lists joined by the key pin. An endpoint
    // is let through only if its pin also belongs to a paired device, so of the data here just
    // 0xA1 remains.
    RecordList<PairedDevice>::pairedDevices(store).save({phoneA, phoneB});
    // A's endpoint is let through; the record of a phone no longer paired is not; B has none.
    RecordList<RemotePeerRecord>::remotePeers(store).save(
        {RemotePeerRecord{phoneA.pin, endpointOf(0xA1), std::nullopt, Date{3}},
         RemotePeerRecord{pinOf(9), endpointOf(0xC9), std::nullopt, Date{4}}});

    makeServer(loopbackConfiguration());
    EXPECT_EQ(state().remote, RemoteStatus::off());
    onMain([&] { server->setRemoteAccess(HostServer::Switch::on); });
    EXPECT_EQ(state().remote, RemoteStatus::off()) << "switching on before start does nothing";
    EXPECT_TRUE(transport->starts().empty());

    start();
    ASSERT_TRUE(waitForCount(Kind::listening, 1));
    admit(ipv4(192, 0, 2, 1)); // a phone on the local network, to hear the access change
    clearEvents();
    // Read in the same main-executor task as the switch, before the bridge's report can run. This
    // shows that the status becomes starting at once and not when the transport starts.
    RemoteStatus right_after;
    onMain([&] {
        server->setRemoteAccess(HostServer::Switch::on);
        right_after = server->state().remote;
    });
    EXPECT_EQ(right_after, RemoteStatus::starting());
    ASSERT_TRUE(waitUntil([&] { return transport->starts().size() == 1; }));

    std::optional<asio::ip::tcp::endpoint> bridge;
    onMain([&] { bridge = HostServerTestAccess::bridgeEndpoint(*server); });
    ASSERT_TRUE(bridge);
    EXPECT_EQ(bridge->address(), asio::ip::make_address("127.0.0.1"));
    // The transport gets the port the bridge really bound. Its secret key equals the one loaded
    // from the store, so the host keeps its remote identity instead of making a new one for the
    // run.
    const FakeRemoteHostTransport::Start started = transport->starts()[0];
    EXPECT_EQ(started.localPort, bridge->port());
    EXPECT_EQ(started.secretKey, RemoteIdentity::loadOrCreate(*store).secretKey);
    EXPECT_EQ(started.allowedPeers, RemoteHostTransport::AllowedPeers{endpointOf(0xA1)});
    EXPECT_EQ(remoteChanges(), std::vector<RemoteStatus>{RemoteStatus::starting()});
    RemoteEndpointID hostEndpoint;
    onMain([&] {
        // The already admitted session is told the host's endpoint together with the new access,
        // exactly once. The endpoint is kept for the later checks.
        hostEndpoint = server->remoteEndpointID();
        EXPECT_EQ(sessions[0]->remotePeers, (std::vector<RemotePeer>{RemotePeer{hostEndpoint, RemoteAccess::on}}));
    });

    // A connection through the bridge is bridged, told the access is on, and finds its tunnel by
    // its own source port.
    const auto tunnel = std::make_shared<FakeSessionTunnel>(endpointOf(0xA1));
    // Set before the client connects, so the lookup has a tunnel to return whenever the session
    // asks for it.
    transport->setDefaultTunnel(tunnel);
    const std::unique_ptr<asio::ip::tcp::socket> client = connectToBridge();
    HostServerSessionParameters::TunnelLookup lookup;
    onMain([&] {
        ASSERT_EQ(sessions.size(), 2U);
        EXPECT_EQ(sessions[1]->parameters.remotePeer, (RemotePeer{hostEndpoint, RemoteAccess::on}));
        EXPECT_TRUE(sessions[1]->parameters.tlsContext);
        // A local session gets no lookup function at all. Having one is what marks a session as
        // bridged.
        EXPECT_FALSE(sessions[0]->parameters.tunnelLookup);
        lookup = sessions[1]->parameters.tunnelLookup;
    });
    EXPECT_EQ(admittedAddress(client->local_endpoint().port()), std::optional<Bytes>(ipv4(127, 0, 0, 1)));
    ASSERT_TRUE(lookup);
    // The lookup is made only when the function is called: the single recorded entry comes from
    // this call, and admitting the session added none. The port is the client's own, as the bridge
    // sees it on the accepted socket.
    EXPECT_EQ(lookup(), tunnel);
    EXPECT_EQ(transport->tunnelLookups(), std::vector<std::uint16_t>{client->local_endpoint().port()});

    clearEvents();
    // Nothing is waited for here. The transport's stop, the status and the closing of the bridge
    // are expected to be done when the call returns.
    onMain([&] { server->setRemoteAccess(HostServer::Switch::off); });
    EXPECT_EQ(transport->stops(), 1);
    EXPECT_FALSE(transport->isRunning());
    EXPECT_EQ(state().remote, RemoteStatus::off());
    EXPECT_EQ(remoteChanges(), std::vector<RemoteStatus>{RemoteStatus::off()});
    // Switching off closes the bridged session alone. The local one stays open and only hears that
    // access is now off.
    onMain([&] {
        EXPECT_FALSE(HostServerTestAccess::bridgeEndpoint(*server));
        EXPECT_EQ(sessions[1]->closes, 1) << "the bridged session goes with the bridge";
        EXPECT_EQ(sessions[0]->closes, 0);
        EXPECT_EQ(sessions[0]->remotePeers.back(), (RemotePeer{hostEndpoint, RemoteAccess::off}));
    });
    // Uses the port saved earlier, because the server no longer has a bridge endpoint to ask for.
    // The error_code form turns the refusal into a value to check instead of an exception.
    asio::ip::tcp::socket late(clientIO);
    std::error_code refused;
    late.connect({asio::ip::make_address("127.0.0.1"), bridge->port()}, refused);
    EXPECT_TRUE(refused) << "the bridge no longer listens";

    onMain([&] { server->setRemoteAccess(HostServer::Switch::off); });
    EXPECT_EQ(transport->stops(), 1) << "switching off while off does nothing";
}

// The phone is admitted before the switch, so its list holds the one message about access going
// on. Tunnel events leave the status alone, while online and failed events replace it, and a
// failed transport can become ready again by itself.
TEST_F(HostServerRemote, TransportEventsMoveTheStatusAndOnlyAccessChangesReachSessions) {
    startServer();
    admit(ipv4(192, 0, 2, 1));
    switchOn();

    struct Step {
        const char* name;
        RemoteHostTransportEvent event;
        RemoteStatus expected;
    };
    const Step steps[] = {
        {"online with a relay", online("relay-a"), RemoteStatus::ready("relay-a")},
        {"a tunnel opens", {RemoteHostTransportEvent::Opened{endpointOf(1)}}, RemoteStatus::ready("relay-a")},
        {"a peer is refused", {RemoteHostTransportEvent::Refused{endpointOf(2)}}, RemoteStatus::ready("relay-a")},
        {"a tunnel closes", {RemoteHostTransportEvent::Closed{endpointOf(1)}}, RemoteStatus::ready("relay-a")},
        {"failure", {RemoteHostTransportEvent::Failed{"relay lost"}}, RemoteStatus::failed("relay lost")},
        {"online without a name", online(std::nullopt), RemoteStatus::ready(std::nullopt)},
    };
    std::vector<RemoteStatus> expectedChanges{RemoteStatus::starting()};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        transport->report(step.event); // from the test's thread, as a transport may
        flushMain();
        EXPECT_EQ(state().remote, step.expected);
        // Only a different status is announced. The six events here add three changes to the first
        // one: ready with relay-a, failed, and ready without a name.
        if (expectedChanges.back() != step.expected)
            expectedChanges.push_back(step.expected);
        EXPECT_EQ(remoteChanges(), expectedChanges);
        EXPECT_EQ(state().remote.access(), RemoteAccess::on);
    }
    onMain([&] {
        EXPECT_EQ(sessions[0]->remotePeers.size(), 1U) << "starting, ready and failed are all 'on' to a phone";
    });
}

// The number given to report picks the transport run that the event belongs to, counted from 0.
// Events of run 0 are sent once while access is off and once during run 1, and neither may move
// the status.
TEST_F(HostServerRemote, AFailureMustBeSwitchedOffAndReportsOfEarlierRunsAreIgnored) {
    startServer();
    switchOn();
    transport->report({RemoteHostTransportEvent::Failed{"no relay"}});
    flushMain();
    ASSERT_EQ(state().remote, RemoteStatus::failed("no relay"));

    // A failed state still counts as switched on, so a second on is no retry. Switching off first
    // is what clears it and allows a new start.
    onMain([&] { server->setRemoteAccess(HostServer::Switch::on); });
    EXPECT_EQ(state().remote, RemoteStatus::failed("no relay"));
    EXPECT_EQ(transport->starts().size(), 1U) << "switching on while failed does nothing";

    onMain([&] { server->setRemoteAccess(HostServer::Switch::off); });
    clearEvents();
    // Clearing the events first means that an announcement caused by this late event would show up
    // in remoteChanges.
    transport->report(online("late"), 0);
    flushMain();
    EXPECT_EQ(state().remote, RemoteStatus::off()) << "an event of the run switched off changes nothing";
    EXPECT_TRUE(remoteChanges().empty());

    // Waits for the second start in total. With the default of 1 it would return at once, because
    // the first run is already counted.
    switchOn(2);
    EXPECT_EQ(transport->stops(), 1);
    transport->report(online("old"), 0);
    flushMain();
    EXPECT_EQ(state().remote, RemoteStatus::starting());
    // The same kind of event is accepted when it carries the current run's number, so it was the
    // run that made the earlier one void and not its content.
    transport->report(online("new"), 1);
    flushMain();
    EXPECT_EQ(state().remote, RemoteStatus::ready("new"));
    EXPECT_EQ(remoteChanges(), (std::vector<RemoteStatus>{RemoteStatus::starting(), RemoteStatus::ready("new")}));
}

TEST_F(HostServerRemote, OnlyTheCurrentBridgeListenersReportsCount) {
    startServer();
    // Two bridges opened in one go: the first one's report arrives after it was closed, and
    // only the second one starts the transport.
    onMain([&] {
        server->setRemoteAccess(HostServer::Switch::on);
        server->setRemoteAccess(HostServer::Switch::off);
        server->setRemoteAccess(HostServer::Switch::on);
    });
    ASSERT_TRUE(waitUntil([&] { return transport->starts().size() == 1; }));
    // A wrong second start would come late and without a signal to wait for, so the test allows it
    // some time before counting again.
    std::this_thread::sleep_for(200ms);
    flushMain();
    ASSERT_EQ(transport->starts().size(), 1U);
    // The port must be that of the bridge now open. A start caused by the first bridge's report
    // would carry the closed one's port.
    EXPECT_EQ(transport->starts()[0].localPort, bridgePort());
    EXPECT_EQ(state().remote, RemoteStatus::starting());
}

// The status shows a path only while the active session is a bridged one. Session 1 is local and
// reports the same path first, to show that the path alone is not enough.
TEST_F(HostServerRemote, TheActiveBridgedSessionsPathShowsAsConnectedUntilItEnds) {
    const PairedDevice phoneA(peerIDOf(1), "A", pinOf(1), Date{1});
    const PairedDevice phoneB(peerIDOf(2), "B", pinOf(2), Date{2});
    RecordList<PairedDevice>::pairedDevices(store).save({phoneA, phoneB});
    startServer();
    switchOn();
    transport->report(online("relay-a"));
    flushMain();

    const std::unique_ptr<asio::ip::tcp::socket> client = connectToBridge(); // session 0, bridged
    admit(ipv4(192, 0, 2, 1));                                             // session 1, local
    const TunnelPath relayed{TunnelPath::Kind::relayed, 80};

    report(1, HostEvent{HostEvent::ClientAuthorized{phoneB, 15}});
    report(1, HostEvent{HostEvent::RemotePathChanged{relayed}});
    EXPECT_EQ(state().remote, RemoteStatus::ready("relay-a")) << "a local session has no tunnel to show";

    // The bridged phone becomes the active client here, and the same path report now counts. The
    // status keeps the kind of path and not the number beside it, so a change from relayed to
    // direct is visible.
    report(0, HostEvent{HostEvent::ClientAuthorized{phoneA, 15}});
    report(0, HostEvent{HostEvent::RemotePathChanged{relayed}});
    EXPECT_EQ(state().remote, RemoteStatus::connected(TunnelPath::Kind::relayed));
    report(0, HostEvent{HostEvent::RemotePathChanged{TunnelPath{TunnelPath::Kind::direct, 5}}});
    EXPECT_EQ(state().remote, RemoteStatus::connected(TunnelPath::Kind::direct));

    // The new relay name is remembered behind the connected status. It surfaces when the phone
    // disconnects below, where the status becomes ready with relay-b and not relay-a.
    transport->report(online("relay-b"));
    flushMain();
    EXPECT_EQ(state().remote, RemoteStatus::connected(TunnelPath::Kind::direct))
        << "the relay coming back online does not hide the connected phone";

    report(0, HostEvent{HostEvent::ClientDisconnected{}});
    EXPECT_EQ(state().remote, RemoteStatus::ready("relay-b"));
    onMain([&] { EXPECT_TRUE(sessions[1]->remotePeers.empty()) << "the access stayed on throughout"; });
}

// The session is authorized before the switch goes off, so it is still the active client when its
// late path report arrives. That report must not turn off back into connected.
TEST_F(HostServerRemote, APathReportOfAClosingBridgedSessionLeavesRemoteAccessOff) {
    const PairedDevice phoneA(peerIDOf(1), "A", pinOf(1), Date{1});
    RecordList<PairedDevice>::pairedDevices(store).save({phoneA});
    startServer();
    switchOn();
    const std::unique_ptr<asio::ip::tcp::socket> client = connectToBridge();
    report(0, HostEvent{HostEvent::ClientAuthorized{phoneA, 15}});
    onMain([&] { server->setRemoteAccess(HostServer::Switch::off); });
    // From here on an announcement would mean that the closing session had moved the status.
    clearEvents();
    // The session was asked to close, but its last path sample was already on its way.
    report(0, HostEvent{HostEvent::RemotePathChanged{TunnelPath{TunnelPath::Kind::direct, 5}}});
    report(0, HostEvent{HostEvent::ClientDisconnected{}});
    EXPECT_EQ(state().remote, RemoteStatus::off());
    EXPECT_TRUE(remoteChanges().empty());
}

// The two wakes differ only in whether the bridged phone has been authorized. A connection still
// in its handshake does not hold back the restart.
TEST_F(HostServerRemote, WakeRestartsTheTransportUnlessAPhoneIsConnectedThroughTheBridge) {
    const PairedDevice phoneA(peerIDOf(1), "A", pinOf(1), Date{1});
    RecordList<PairedDevice>::pairedDevices(store).save({phoneA});
    startServer();
    switchOn();
    transport->report(online("relay"));
    flushMain();
    const std::unique_ptr<asio::ip::tcp::socket> client = connectToBridge(); // still in its handshake

    onMain([&] { powerEvents->report(PowerEvent::DidWake); });
    // The restart is one stop and one new start within the wake event itself. The bridge stays
    // open, so the second run gets the same local port and the listener is not reopened.
    EXPECT_EQ(transport->stops(), 1);
    ASSERT_EQ(transport->starts().size(), 2U);
    EXPECT_EQ(transport->starts()[1].localPort, transport->starts()[0].localPort) << "the same bridge";
    EXPECT_EQ(state().remote, RemoteStatus::starting());
    // Run 0 ended with the wake, so its online event is void although remote access was never
    // switched off in between.
    transport->report(online("stale"), 0);
    flushMain();
    EXPECT_EQ(state().remote, RemoteStatus::starting());
    transport->report(online("relay"), 1);
    flushMain();
    EXPECT_EQ(state().remote, RemoteStatus::ready("relay"));

    // Authorization alone protects the tunnel. No path has been reported yet, so the status still
    // says ready and cannot be what the wake goes by.
    report(0, HostEvent{HostEvent::ClientAuthorized{phoneA, 15}});
    onMain([&] { powerEvents->report(PowerEvent::DidWake); });
    EXPECT_EQ(transport->stops(), 1) << "a phone connected from away keeps its tunnel";
    EXPECT_EQ(transport->starts().size(), 2U);
    EXPECT_EQ(state().remote, RemoteStatus::ready("relay"));
}

// Each change sends the transport the complete set of allowed endpoints, not a difference: first A
// and B, then B alone. Both updates go to the running transport without a restart.
TEST_F(HostServerRemote, LearnedEndpointsAndRevocationsReachTheTransport) {
    const PairedDevice phoneA(peerIDOf(1), "A", pinOf(1), Date{1});
    const PairedDevice phoneB(peerIDOf(2), "B", pinOf(2), Date{2});
    RecordList<PairedDevice>::pairedDevices(store).save({phoneA, phoneB});
    RecordList<RemotePeerRecord>::remotePeers(store).save(
        {RemotePeerRecord{phoneA.pin, endpointOf(0xA1), std::nullopt, Date{3}}});
    startServer();
    switchOn();
    admit(ipv4(192, 0, 2, 2));

    // The session stores the endpoint before it reports it.
    RecordList<RemotePeerRecord>::remotePeers(store).save(
        {RemotePeerRecord{phoneA.pin, endpointOf(0xA1), std::nullopt, Date{3}},
         RemotePeerRecord{phoneB.pin, endpointOf(0xB2), std::nullopt, Date{4}}});
    report(0, HostEvent{HostEvent::RemotePeerLearned{phoneB, endpointOf(0xB2)}});
    ASSERT_EQ(transport->allowedPeerUpdates().size(), 1U);
    EXPECT_EQ(transport->allowedPeerUpdates()[0], (RemoteHostTransport::AllowedPeers{endpointOf(0xA1), endpointOf(0xB2)}));

    // The revoked phone's endpoint is dropped within the call, so the transport's set is already
    // smaller when revokeDevice returns.
    onMain([&] { server->revokeDevice(phoneA.id); });
    ASSERT_EQ(transport->allowedPeerUpdates().size(), 2U);
    EXPECT_EQ(transport->allowedPeerUpdates()[1], RemoteHostTransport::AllowedPeers{endpointOf(0xB2)});
}

TEST_F(HostServerRemote, BridgedConnectionsShareOneUnthrottledAddress) {
    startServer();
    switchOn();
    std::vector<std::unique_ptr<asio::ip::tcp::socket>> clients;
    for (int i = 0; i < 3; ++i)
        clients.push_back(connectToBridge());
    // An evict is a request to the session. The fake one stays in the list, so all three can still
    // be checked, and none of the connections was turned away.
    onMain([&] {
        ASSERT_EQ(sessions.size(), 3U);
        EXPECT_EQ(sessions[0]->evicts, 1) << "the third pending connection from 127.0.0.1 asks the oldest to go";
        EXPECT_EQ(sessions[1]->evicts, 0);
        EXPECT_EQ(sessions[2]->evicts, 0);
        for (const auto& session : sessions)
            EXPECT_TRUE(session->parameters.tunnelLookup);
    });
}

// Remote access is not switched off by hand here. The stop has to do it, with the same single
// announcement and transport stop as the switch.
TEST_F(HostServerRemote, StoppingTheServerSwitchesRemoteAccessOff) {
    startServer();
    switchOn();
    const std::unique_ptr<asio::ip::tcp::socket> client = connectToBridge();
    transport->report(online("relay"));
    flushMain();
    clearEvents();
    onMain([&] { server->stop(); });
    EXPECT_EQ(state().remote, RemoteStatus::off());
    EXPECT_EQ(remoteChanges(), std::vector<RemoteStatus>{RemoteStatus::off()});
    EXPECT_EQ(transport->stops(), 1);
    onMain([&] {
        EXPECT_FALSE(HostServerTestAccess::bridgeEndpoint(*server));
        // More than one close is accepted, since both the switch-off and the server's stop may ask
        // the session to close.
        EXPECT_GE(sessions[0]->closes, 1);
    });

    // The events were cleared before the stop, so the wait below needs a new listening report and
    // is not met by the one from the first start.
    start();
    ASSERT_TRUE(waitForCount(Kind::listening, 1));
    EXPECT_EQ(state().remote, RemoteStatus::off()) << "a restarted server waits to be switched on again";
    EXPECT_EQ(transport->starts().size(), 1U);
}

// ----- real sessions behind the bridge -----

// A phone speaking TLS and frames to one host port, blocking on the test's thread.
class TestPhone {
public:
    // The TLS parameters carry the phone's own identity and the host pin it expects. Unknown frame
    // kinds are skipped, so that they do not stop the parser.
    TestPhone(const DeviceIdentity& identity, const KeyPin& hostPin)
        : context_(TLSLink::clientParameters(identity, hostPin)), stream_(io_, context_) {
        parser_.setSkipsUnknownKinds(true);
    }

    // The socket must be connected before the handshake can run over it. These calls have no
    // error_code, so a failed step throws and ends the test there.
    void connect(std::uint16_t port) {
        stream_.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
        TLSLink::applyTCPOptions(stream_.next_layer());
        stream_.handshake(asio::ssl::stream_base::client);
    }

    // Needs an open socket, as local_endpoint throws on a closed one. Read it before calling
    // close().
    std::uint16_t localPort() const { return stream_.next_layer().local_endpoint().port(); }
    // Key material exported from this TLS session, so it exists only after connect(). Both ends
    // derive the same bytes, and another connection gives different ones, which lets a pairing
    // request be tied to its connection.
    Bytes exporter() { return TLSLink::exporter(stream_.native_handle()).value_or(Bytes{}); }

    void send(const ControlMessage& message) {
        const Bytes bytes = Framing::encode(message.frame());
        asio::write(stream_, asio::buffer(bytes));
    }

    // The next control message, or nothing once the host has ended the connection or the time
    // is up (`ended()` tells which).
    std::optional<ControlMessage> receive(std::chrono::milliseconds timeout = 5s) {
        // One deadline covers the whole call, however many reads it takes, so a slow trickle of
        // data cannot extend it.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // Frames already buffered come first, since one read may bring several. Those that are
            // not control frames are dropped.
            while (const std::optional<Frame> frame = parser_.next())
                if (frame->kind == FrameKind::Control)
                    return ControlMessage::decode(frame->payload);
            // Checked after the parser is empty, so messages that arrived just before the host
            // ended the connection are still delivered.
            if (ended_)
                return std::nullopt;
            bool done = false;
            std::error_code error;
            std::size_t received = 0;
            // An asynchronous read is used because a blocking one could not stop at the deadline.
            // The handler writes to local variables by reference, so it must have run before this
            // function returns.
            stream_.async_read_some(asio::buffer(buffer_), [&](std::error_code e, std::size_t n) {
                error = e;
                received = n;
                done = true;
            });
            // An io_context that has run out of work stays stopped, and run_until would return at
            // once without reading. The restart is needed before each pass.
            io_.restart();
            io_.run_until(deadline);
            // On a timeout the read is cancelled and the context run once more, so that the
            // aborted handler finishes while its locals still exist. ended_ stays false, which
            // tells a timeout from an ended connection.
            if (!done) {
                stream_.next_layer().cancel();
                io_.restart();
                io_.run();
                return std::nullopt;
            }
            // Bytes are added before the error is looked at. The next pass then delivers any
            // complete message they hold before it reports the end.
            parser_.append(ByteView(buffer_.data(), received));
            if (error)
                ended_ = true;
        }
    }

    // The next message of this kind, passing over others.
    std::optional<ControlMessage> receive(ControlMessage::Kind kind) {
        // Messages passed over are lost, so kinds must be asked for in the order they arrive. Each
        // inner call has its own time limit, and the whole search can take longer than one of
        // them.
        while (std::optional<ControlMessage> message = receive())
            if (message->kind() == kind)
                return message;
        return std::nullopt;
    }

    bool ended() const { return ended_; }

    // Closes the TCP connection without a TLS goodbye, like a phone that drops out. Errors are
    // ignored because the host may have closed its side first.
    void close() {
        std::error_code ignored;
        stream_.next_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        stream_.next_layer().close(ignored);
    }

private:
    // The order of these members matters: the stream is built from the io_context and the TLS
    // context, and as the later member it is also destroyed before them.
    asio::io_context io_;
    asio::ssl::context context_;
    asio::ssl::stream<asio::ip::tcp::socket> stream_;
    FrameParser parser_{Framing::kMaxFrameSize};
    std::array<std::uint8_t, 65536> buffer_{};
    bool ended_ = false;
};

// Replaces the fake sessions with real ones. The inherited helpers that index the fake session
// list do not fit here, so these tests watch recorded events, the server's state and the phone's
// messages.
class HostServerRemoteSessions : public HostServerRemote {
protected:
    void SetUp() override {
        HostServerRemote::SetUp();
        // The factory and the stored records are set before the server is made and remote access
        // switched on, so the first run already has the real sessions and allows phoneEndpoint.
        sessionFactory =
            makeClientSessionFactory(unavailableSessionServices(), executors.taskExecutor(),
                                     std::make_shared<MonotonicClock>());
        RecordList<PairedDevice>::pairedDevices(store).save({phone});
        RecordList<RemotePeerRecord>::remotePeers(store).save(
            {RemotePeerRecord{phone.pin, phoneEndpoint, std::nullopt, Date{3}}});
        startServer();
        switchOn();
        transport->report(online("relay"));
        flushMain();
    }

    KeyPin hostPin() { return state().hostPin; }

    // Must stay above `phone`, whose initializer takes its pin from this identity. Members are
    // initialized in the order they are declared.
    const DeviceIdentity phoneIdentity = DeviceIdentity::generate("phone");
    const PairedDevice phone{peerIDOf(5), "Phone", phoneIdentity.pin(), Date{10}};
    const RemoteEndpointID phoneEndpoint = endpointOf(0x55);
};

// A successful visit from away: the hello is answered with a welcome and the host's remote peer
// details, and the tunnel's path then shows as the status. After that the test times how long the
// tunnel outlives the connection.
TEST_F(HostServerRemoteSessions, APhoneFromAwayUsesItsTunnelWhichClosesTwoSecondsAfterTheConnection) {
    const auto tunnel = std::make_shared<FakeSessionTunnel>(phoneEndpoint);
    tunnel->setPath(TunnelPath{TunnelPath::Kind::relayed, 120});
    transport->setDefaultTunnel(tunnel);

    TestPhone client(phoneIdentity, hostPin());
    client.connect(bridgePort());
    client.send(ControlMessage{ControlMessage::Hello{15, "Phone"}});
    const std::optional<ControlMessage> welcome = client.receive();
    ASSERT_TRUE(welcome);
    ASSERT_EQ(welcome->kind(), ControlMessage::Kind::welcome);
    const std::optional<ControlMessage> remotePeer = client.receive(ControlMessage::Kind::remotePeer);
    ASSERT_TRUE(remotePeer);
    RemoteEndpointID hostEndpoint;
    onMain([&] { hostEndpoint = server->remoteEndpointID(); });
    EXPECT_EQ(std::get<ControlMessage::RemotePeer>(remotePeer->value).peer,
              (RemotePeer{hostEndpoint, RemoteAccess::on}));

    ASSERT_TRUE(waitForCount(Kind::clientAuthorized, 1));
    // One lookup, by the phone's source port, is enough for the whole connection.
    EXPECT_EQ(transport->tunnelLookups(), std::vector<std::uint16_t>{client.localPort()});
    ASSERT_TRUE(waitUntil([&] { return server->state().remote == RemoteStatus::connected(TunnelPath::Kind::relayed); }));

    // Taken just before the close, so the host's two seconds cannot begin earlier than this moment
    // and the lower bound below holds.
    const Clock::time_point closed = Clock::now();
    client.close();
    ASSERT_TRUE(waitForCount(Kind::clientDisconnected, 1));
    EXPECT_EQ(state().remote, RemoteStatus::ready("relay"));
    // Checks halfway through the two seconds that the tunnel is still open, although the
    // disconnect has already been reported.
    std::this_thread::sleep_until(closed + 1s);
    EXPECT_EQ(tunnel->closes(), 0) << "the tunnel outlives the connection for a moment";
    ASSERT_TRUE(waitUntil([&] { return tunnel->closes() > 0; }, 5s));
    const auto delay = *tunnel->closedAt() - closed;
    EXPECT_GE(delay, 2000ms);
    // The upper bound leaves two seconds of slack for a busy machine. It catches a tunnel that is
    // kept much too long, not small delays.
    EXPECT_LE(delay, 4000ms);
    // Leaves time for a second close to show itself, since the tunnel must be closed exactly once.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(tunnel->closes(), 1);
}

// The phone's key is paired and its TLS connection succeeds in both cases. Only the tunnel differs
// from the stored endpoint 0x55: once it belongs to 0x99, once there is none.
TEST_F(HostServerRemoteSessions, APhoneWhoseTunnelDoesNotMatchItsStoredEndpointIsRefused) {
    struct Case {
        const char* name;
        std::shared_ptr<FakeSessionTunnel> tunnel;
    };
    const Case cases[] = {
        {"another endpoint", std::make_shared<FakeSessionTunnel>(endpointOf(0x99))},
        {"no tunnel", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counts below are per case, so events of the previous round must go first.
        clearEvents();
        transport->setDefaultTunnel(c.tunnel);
        TestPhone client(phoneIdentity, hostPin());
        client.connect(bridgePort());
        client.send(ControlMessage{ControlMessage::Hello{15, "Phone"}});
        std::optional<ControlMessage> message;
        // Reads until nothing more comes. That could also be a timeout, so ended() is checked
        // afterwards to prove that the host closed the connection.
        while ((message = client.receive()))
            EXPECT_NE(message->kind(), ControlMessage::Kind::welcome);
        EXPECT_TRUE(client.ended()) << "the host ends the connection";
        ASSERT_TRUE(waitForCount(Kind::clientDisconnected, 1));
        ASSERT_EQ(count(Kind::remoteRefused), 1U);
        EXPECT_EQ(recorded(Kind::remoteRefused)[0].event.as<HostEvent::RemoteRefused>()->device, phone);
        EXPECT_EQ(count(Kind::clientAuthorized), 0U);
        EXPECT_EQ(state().client, std::nullopt);
        EXPECT_EQ(state().remote, RemoteStatus::ready("relay"));
        if (c.tunnel) {
            // Waits longer than the two seconds after which a used tunnel is closed, so a close
            // scheduled by mistake would have happened by now. The case without a tunnel has
            // nothing to watch.
            std::this_thread::sleep_for(2500ms);
            EXPECT_EQ(c.tunnel->closes(), 0) << "a refused session never took the tunnel";
        }
    }
}

TEST_F(HostServerRemoteSessions, NoPhoneCanPairThroughTheBridge) {
    // A new key that is not in the store, so pairing is the only way in for this phone.
    const DeviceIdentity newPhone = DeviceIdentity::generate("phone");
    // The window is opened on the main executor and its URL parsed back into an invitation, the
    // same data a phone would get. Both attempts below use it.
    const PairingInvitation invitation = [&] {
        std::string url;
        onMain([&] { url = server->openPairingWindow(); });
        return PairingInvitation::fromURL(url);
    }();
    const SystemPairingCrypto crypto;
    clearEvents();

    // A well-made pairing request through the bridge is refused like any unexpected message.
    ClientHandshake fromAway(ClientHandshake::Mode::pair(invitation, peerIDOf(7)), "New", ProtocolRange::current());
    TestPhone away(newPhone, invitation.hostPin());
    away.connect(bridgePort());
    // The request is built from this connection's exporter value, so it is valid for this
    // connection and the refusal cannot be blamed on a bad request.
    away.send(*fromAway.transportReady(away.exporter(), crypto));
    const std::optional<ControlMessage> answer = away.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind(), ControlMessage::Kind::error);
    ASSERT_TRUE(waitForCount(Kind::clientDisconnected, 1));
    ASSERT_EQ(count(Kind::clientRefused), 1U);
    EXPECT_EQ(recorded(Kind::clientRefused)[0].event.as<HostEvent::ClientRefused>()->refusal,
              HostHandshakeRefusal::unexpected(ControlMessage::Kind::pairRequest));
    // The attempt counts neither as a pairing nor as a failed one. The stored list is unchanged
    // and the window stays open.
    EXPECT_EQ(count(Kind::devicePaired), 0U);
    EXPECT_EQ(count(Kind::pairingFailed), 0U);
    EXPECT_EQ(RecordList<PairedDevice>::pairedDevices(store).load(), std::vector<PairedDevice>{phone});
    EXPECT_TRUE(state().pairing) << "the pairing window is still there for the phone in front of the Mac";

    // The same phone pairs over the local listener: the request itself was sound.
    ClientHandshake local(ClientHandshake::Mode::pair(invitation, peerIDOf(7)), "New", ProtocolRange::current());
    TestPhone nearby(newPhone, invitation.hostPin());
    // state().port is the local listener, while bridgePort() was used above. The way in is the
    // difference that decides between refusal and pairing.
    nearby.connect(*state().port);
    nearby.send(*local.transportReady(nearby.exporter(), crypto));
    const std::optional<ControlMessage> welcome = nearby.receive();
    ASSERT_TRUE(welcome);
    EXPECT_EQ(welcome->kind(), ControlMessage::Kind::welcome);
    EXPECT_TRUE(waitForCount(Kind::devicePaired, 1));
    nearby.close();
}

} // namespace
} // namespace skarvo::test
