// PairAndConnectTests.cpp
//
// The real host engine in this process, listening on loopback, and the command-line phone's
// client talking to it over TLS: pairing from the invitation URL the host shows, the messages
// a freshly welcomed phone receives, and connecting again with hello as a known host.
#include "HostKit/Fakes/FakePathMonitor.hpp"
#include "HostKit/Fakes/FakePowerEvents.hpp"
#include "HostKit/Fakes/FakeServiceAdvertiser.hpp"
#include "HostKit/Server/EngineExecutors.hpp"
#include "HostKit/Server/HostServer.hpp"
#include "HostKit/Services/Unavailable/UnavailableServices.hpp"
#include "HostKit/Session/ClientSession.hpp"
#include "SecureLink/Stores/InMemorySecretStore.hpp"
#include "SecureLink/Time/MonotonicClock.hpp"
#include "tools/skarvo-phone/PhoneClient.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace skarvo {
namespace {

using Clock = std::chrono::steady_clock;

class PairAndConnect : public ::testing::Test {
protected:
    void SetUp() override {
        HostConfiguration configuration;
        configuration.loopbackOnly = true;
        HostServerPlatform platform;
        platform.advertiser = std::make_shared<FakeServiceAdvertiser>();
        platform.pathMonitor = std::make_shared<FakePathMonitor>();
        platform.powerEvents = std::make_shared<FakePowerEvents>();
        platform.hostName = [] { return std::optional<std::string>("E2E Host"); };
        SessionServices services = unavailableSessionServices();
        services.hostName = [] { return std::string("E2E Host"); };
        platform.makeSession =
            makeClientSessionFactory(services, executors.taskExecutor(), std::make_shared<MonotonicClock>());
        executors.runOnMain([&] {
            server = HostServer::create(executors, configuration, hostStore, platform);
            server->start();
        });
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!port && Clock::now() < deadline) {
            executors.runOnMain([&] {
                if (const std::optional<asio::ip::tcp::endpoint> endpoint = server->listenerEndpoint())
                    if (endpoint->port() != 0)
                        port = endpoint->port();
            });
            if (!port)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(port) << "the host did not start listening";
        InMemorySecretStore phoneStore;
        phone = LocalPeer::loadOrCreate(phoneStore, "phone");
    }

    void TearDown() override {
        executors.runOnMain([&] {
            if (server)
                server->stop();
            server.reset();
        });
        executors.stop();
    }

    std::string openPairingWindow() {
        std::string url;
        executors.runOnMain([&] { url = server->openPairingWindow(); });
        return url;
    }

    PhoneEndpoint endpoint() const { return {"127.0.0.1", *port}; }

    // The kinds of the messages that arrive until `count` have or the time is up.
    static std::vector<ControlMessage::Kind> kindsArriving(PhoneClient& client, std::size_t count) {
        std::vector<ControlMessage::Kind> kinds;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (kinds.size() < count) {
            const std::optional<ControlMessage> message = client.receive(deadline);
            if (!message)
                break;
            kinds.push_back(message->kind());
        }
        return kinds;
    }

    EngineExecutors executors;
    std::shared_ptr<InMemorySecretStore> hostStore = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<HostServer> server;
    std::optional<std::uint16_t> port;
    std::optional<LocalPeer> phone;
};

TEST_F(PairAndConnect, PairsFromTheInvitationAndConnectsAgainWithHello) {
    const PairingInvitation invitation = PairingInvitation::fromURL(openPairingWindow());

    PhoneClient pairing(*phone, "E2E Phone");
    const KnownHost host = pairing.pair(endpoint(), invitation, Date{800'000'000});
    EXPECT_EQ(pairing.welcome(), (ControlMessage::Welcome{15, "E2E Host"}));
    EXPECT_EQ(host.id, invitation.hostID());
    EXPECT_EQ(host.pin, invitation.hostPin());
    EXPECT_EQ(host.name, "E2E Host");
    const std::vector<ControlMessage::Kind> expected = {
        ControlMessage::Kind::clipboardSettings, ControlMessage::Kind::macAudio, ControlMessage::Kind::reachability,
        ControlMessage::Kind::remotePeer};
    EXPECT_EQ(kindsArriving(pairing, expected.size()), expected);
    pairing.close();

    PhoneClient again(*phone, "E2E Phone");
    again.reconnect(endpoint(), host);
    EXPECT_EQ(again.welcome(), (ControlMessage::Welcome{15, "E2E Host"}));
    EXPECT_EQ(kindsArriving(again, expected.size()), expected);
    again.send(ControlMessage{ControlMessage::Ping{1, 2}});
    const std::optional<ControlMessage> pong = again.receive(Clock::now() + std::chrono::seconds(5));
    ASSERT_TRUE(pong);
    ASSERT_EQ(pong->kind(), ControlMessage::Kind::pong);
    EXPECT_EQ(std::get<ControlMessage::Pong>(pong->value).id, 1u);
}

TEST_F(PairAndConnect, AStrangerIsToldTheHostRefusedItsKey) {
    InMemorySecretStore strangerStore;
    PhoneClient stranger(LocalPeer::loadOrCreate(strangerStore, "phone"), "Stranger");
    const PairingInvitation invitation = PairingInvitation::fromURL(openPairingWindow());
    // With the window closed only paired keys get through TLS.
    executors.runOnMain([&] { server->closePairingWindow(); });
    const KnownHost pretended(invitation.hostID(), "E2E Host", invitation.hostPin(), Date{0});
    try {
        stranger.reconnect(endpoint(), pretended);
        FAIL() << "an unpaired phone was welcomed";
    } catch (const PhoneError& error) {
        EXPECT_EQ(error.kind(), PhoneError::Kind::KeyRefused) << error.what();
    }
}

} // namespace
} // namespace skarvo
