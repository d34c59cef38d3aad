// PairAndConnectTests.cpp
//
// The real host engine in this process, listening on loopback, and the command-line phone's
// client talking to it over TLS: pairing from the invitation URL the host shows, the messages
// a freshly welcomed phone receives, and connecting again with hello as a known host.
#include "HostFixture.hpp"

#include <chrono>
#include <memory>

namespace skarvo::e2e {
namespace {

class PairAndConnect : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        phone = makePhone("E2E Phone").peer;
    }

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
    closePairingWindow();
    const KnownHost pretended(invitation.hostID(), "E2E Host", invitation.hostPin(), Date{0});
    try {
        stranger.reconnect(endpoint(), pretended);
        FAIL() << "an unpaired phone was welcomed";
    } catch (const PhoneError& error) {
        EXPECT_EQ(error.kind(), PhoneError::Kind::KeyRefused) << error.what();
    }
}

} // namespace
} // namespace skarvo::e2e
