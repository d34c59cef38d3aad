// PhoneClientTests.cpp
//
// The phone's session against a loopback host: hello and pairing handshakes, what is passed
// on afterwards, and the failure the user is told for each way a host can turn the phone
// away.
#include "tools/skarvo-phone/PhoneClient.hpp"

#include "SecureLink/Crypto/SystemPairingCrypto.hpp"
#include "SecureLink/Stores/InMemorySecretStore.hpp"
#include "StreamCore/Identity/PairingProof.hpp"
#include "StreamCore/Wire/VideoPacket.hpp"
#include "phone/LoopbackHost.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

using Clock = PhoneClient::Clock;
using Reply = testing::LoopbackHost::Reply;

// Runs a PhoneClient against a LoopbackHost that answers from a script, then checks both sides:
// what the client returned or threw, and what the host logged in received. The fixture makes a new
// host and phone identity, and knownHost() and invitation() both carry the host's pin, so the
// identity given to the LoopbackHost decides whether the pin matches. A test connects with
// reconnect() or pair() and may then exchange messages under a deadline. The client is closed and
// the host stopped before received is read.
struct PhoneClientTest : ::testing::Test {
    PhoneClientTest() {
        // The store lives only as long as this constructor. The tests work from the LocalPeer that
        // came out of it, so no phone identity carries over from one test to the next.
        InMemorySecretStore store;
        phone = LocalPeer::loadOrCreate(store, "phone");
    }

    KnownHost knownHost() const {
        return KnownHost(hostID, "Desk", hostIdentity.pin(), Date{100});
    }
    // Repeated calls give equal invitations, since the secret is a fixed run of 16 bytes. The
    // pairing test relies on this when it builds a second invitation to recompute the proof.
    PairingInvitation invitation() const { return PairingInvitation(hostID, hostIdentity.pin(), Bytes(16, 0x42)); }

    // Runs body and returns the kind of the PhoneError it throws, copying its text to message if
    // asked. Another exception type passes through to the test framework. When nothing is thrown
    // the failure is recorded here and message stays as it was; Usage is returned because a value
    // is needed, and no test here expects it.
    PhoneError::Kind errorKindOf(const std::function<void()>& body, std::string* message = nullptr) {
        try {
            body();
        } catch (const PhoneError& error) {
            if (message)
                *message = error.what();
            return error.kind();
        }
        ADD_FAILURE() << "no PhoneError";
        return PhoneError::Kind::Usage;
    }

    DeviceIdentity hostIdentity = DeviceIdentity::generate("host");
    PeerID hostID = PeerID::random(SystemPairingCrypto());
    // Optional because the constructor body fills it, after the members have been initialised.
    // Tests dereference it without a check, which holds as long as the constructor assigns it.
    std::optional<LocalPeer> phone;
};

TEST_F(PhoneClientTest, SaysHelloToAKnownHostAndPassesOnWhatFollows) {
    // A Pong that answers no ping. Its values differ from those of the Ping sent below, so the two
    // replies cannot be confused.
    const ControlMessage audio{ControlMessage::Pong{7, 8, 9}};
    // Admitting just this phone's pin means that a completed hello also proves the phone presented
    // its own key.
    testing::LoopbackHost host(hostIdentity, [&](const KeyPin& pin) { return pin == phone->identity.pin(); },
                               testing::LoopbackHost::welcoming("Desk", 15, {audio}));
    PhoneClient client(*phone, "Test Phone");
    client.reconnect({"127.0.0.1", host.port()}, knownHost());
    // Can be read at once: reconnect() does not return before the host's welcome has been taken
    // in.
    EXPECT_EQ(client.welcome(), (ControlMessage::Welcome{15, "Desk"}));
    EXPECT_EQ(client.negotiated().version, 15);

    EXPECT_EQ(client.receive(Clock::now() + std::chrono::seconds(5)), audio);
    client.send(ControlMessage{ControlMessage::Ping{1, 2}});
    // The host echoes the ping's two values and adds 12345 as its own, which tells a real answer
    // from an echo.
    EXPECT_EQ(client.receive(Clock::now() + std::chrono::seconds(5)), (ControlMessage{ControlMessage::Pong{1, 2, 12345}}));
    // With nothing left to read, a passed deadline gives nullopt and not an exception.
    EXPECT_EQ(client.receive(Clock::now() + std::chrono::milliseconds(50)), std::nullopt);
    client.close();
    host.stop();

    // A lower bound, since the client may add pings of its own while it waits. It must be fatal,
    // because the next line indexes the list.
    ASSERT_GE(host.received.size(), 2u);
    EXPECT_EQ(host.received[0], (ControlMessage{ControlMessage::Hello{15, "Test Phone"}}));
}

TEST_F(PhoneClientTest, HandsOnVideoFramesInOrderAmongTheMessages) {
    VideoPacket picture;
    picture.seq = 3;
    picture.isKeyframe = true;
    picture.payload = Bytes{0, 0, 0, 1, 0x65};
    const ControlMessage started{ControlMessage::StreamStarted{StreamInfo{9, 640, 480, VideoCodec::h264, 30}}};
    const ControlMessage ended{ControlMessage::StreamEnded{StreamEnd::windowClosed}};
    // Declared before the host, like the picture and messages above, because the answer below
    // captures them by reference and the host calls it while the test runs.
    auto welcome = testing::LoopbackHost::welcoming("Desk", 15);
    testing::LoopbackHost host(hostIdentity, [](const KeyPin&) { return true; }, [&](const ControlMessage& message) {
        if (message.kind() != ControlMessage::Kind::startStream)
            return welcome(message);
        Reply reply{{started}};
        // The end message travels as a raw frame so that it can sit between two pictures. After
        // StreamStarted the client therefore sees picture, ended, picture.
        reply.rawFrames = {picture.frame(), ended.frame(), picture.frame()};
        return reply;
    });
    PhoneClient client(*phone, "Test Phone");
    client.reconnect({"127.0.0.1", host.port()}, knownHost());
    client.send(ControlMessage{ControlMessage::StartStream{StreamRequest{9, 30, 2000, VideoCodec::h264, StreamScale::native}}});

    // One deadline for all four reads together, not five seconds for each.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    EXPECT_EQ(client.receiveAny(deadline), PhoneClient::Arrival(started));
    EXPECT_EQ(client.receiveAny(deadline), PhoneClient::Arrival(picture.frame()));
    // Plain receive() passes frames over.
    EXPECT_EQ(client.receive(deadline), ended);
    // The second picture is still there: receive() stopped at the ended message and took nothing
    // from behind it.
    EXPECT_EQ(client.receiveAny(deadline), PhoneClient::Arrival(picture.frame()));
    client.close();
    host.stop();
}

TEST_F(PhoneClientTest, KeepsTheConnectionAliveWhileWaitingAndHidesItsOwnPings) {
    testing::LoopbackHost host(hostIdentity, [](const KeyPin&) { return true; },
                               testing::LoopbackHost::welcoming("Desk", 15));
    PhoneClient client(*phone, "Test Phone");
    client.reconnect({"127.0.0.1", host.port()}, knownHost());
    // Waits for more than two keep-alive intervals in a single call, so the pings have to be sent
    // from inside receive(). The host answers them, and nullopt shows that those pongs do not
    // reach the caller.
    EXPECT_EQ(client.receive(Clock::now() + PhoneClient::kKeepAliveInterval * 2 + std::chrono::milliseconds(500)),
              std::nullopt);
    client.close();
    host.stop();
    int pings = 0;
    for (const ControlMessage& message : host.received)
        pings += message.kind() == ControlMessage::Kind::ping;
    // One ping is enough to prove the point; asking for two would make the test depend on exact
    // timing.
    EXPECT_GE(pings, 1);
}

TEST_F(PhoneClientTest, PassesOverMessagesItCannotReadAndGoesOn) {
    const testing::LoopbackHost::Answer welcoming = testing::LoopbackHost::welcoming("Desk", 15);
    auto answer = [&](const ControlMessage& message) {
        Reply reply = welcoming(message);
        // The odd frames go out with the answer to hello, so they lie between the welcome and the
        // Pong that the test waits for.
        if (message.kind() == ControlMessage::Kind::hello) {
            const std::string future = R"({"kindFromTheFuture":{}})";
            reply.rawFrames = {Frame{FrameKind::Control, Bytes(future.begin(), future.end())},
                               Frame{FrameKind::Audio, Bytes{1, 2, 3}}};
        }
        return reply;
    };
    testing::LoopbackHost host(hostIdentity, [](const KeyPin&) { return true; }, answer);
    PhoneClient client(*phone, "Test Phone");
    client.reconnect({"127.0.0.1", host.port()}, knownHost());
    client.send(ControlMessage{ControlMessage::Ping{1, 2}});
    EXPECT_EQ(client.receive(Clock::now() + std::chrono::seconds(5)), (ControlMessage{ControlMessage::Pong{1, 2, 12345}}));
    // Two frames were passed over but one is counted: the control message of an unknown kind. The
    // audio frame does not count as an unreadable message.
    EXPECT_EQ(client.unreadableMessages(), 1);
    client.close();
    host.stop();
}

TEST_F(PhoneClientTest, PairsWithAProofBoundToThisConnection) {
    testing::LoopbackHost host(hostIdentity, [](const KeyPin&) { return true; },
                               testing::LoopbackHost::welcoming("Desk", 15));
    PhoneClient client(*phone, "Test Phone");
    const KnownHost paired = client.pair({"127.0.0.1", host.port()}, invitation(), Date{500});
    // The record is put together from several places: ID and pin match the invitation, the date is
    // the one passed to pair(), and the name can only come from the welcome, as the invitation was
    // given none.
    EXPECT_EQ(paired, KnownHost(hostID, "Desk", hostIdentity.pin(), Date{500}));
    client.close();
    host.stop();

    ASSERT_FALSE(host.received.empty());
    // Fatal, because std::get on the next line throws if the first message is of another kind.
    ASSERT_EQ(host.received[0].kind(), ControlMessage::Kind::pairRequest);
    const PairingRequest& request = std::get<ControlMessage::PairRequest>(host.received[0].value).request;
    EXPECT_EQ(request.protocolVersion, 15);
    EXPECT_EQ(request.deviceID, phone->id);
    EXPECT_EQ(request.name, "Test Phone");
    ASSERT_TRUE(host.exporter);
    // Recomputed with the exporter the host saw. The two proofs agree only if both ends derived
    // the same exporter, which ties the proof to this TLS connection as well as to the secret.
    EXPECT_EQ(request.proof, PairingProof::make(invitation().secret(), *host.exporter, SystemPairingCrypto()));
}

TEST_F(PhoneClientTest, OffersTheHostsOlderVersionOnANewConnection) {
    auto answer = [](const ControlMessage& message) -> Reply {
        const auto& hello = std::get<ControlMessage::Hello>(message.value);
        // A host that stops at version 13. The first hello offers 15, so it gets
        // versionMismatch(13, 15) and the connection is closed; the second offers 13, which is not
        // above 13, and is welcomed.
        if (hello.protocolVersion > 13)
            return {{ControlMessage{ControlMessage::Error{HostError::versionMismatch(13, hello.protocolVersion)}}}, true};
        return {{ControlMessage{ControlMessage::Welcome{13, "Old Desk"}}}};
    };
    // The last argument lets the host serve two connections: the first is closed with the refusal,
    // so the second hello needs a new one.
    testing::LoopbackHost host(hostIdentity, [](const KeyPin&) { return true; }, answer, 2);
    PhoneClient client(*phone, "Test Phone");
    client.reconnect({"127.0.0.1", host.port()}, knownHost());
    EXPECT_EQ(client.welcome(), (ControlMessage::Welcome{13, "Old Desk"}));
    client.close();
    host.stop();
    // Exactly two hellos, one per connection: the client goes straight to the version named in the
    // refusal and does not count down through 14.
    ASSERT_EQ(host.received.size(), 2u);
    EXPECT_EQ(std::get<ControlMessage::Hello>(host.received[1].value).protocolVersion, 13);
}

TEST_F(PhoneClientTest, TellsEachWayOfBeingTurnedAwayApart) {
    const DeviceIdentity stranger = DeviceIdentity::generate("stranger");
    struct Case {
        const char* name;
        // Points at an identity that outlives the table, either the fixture's host or the
        // stranger. knownHost() pins the fixture's host throughout, so the stranger's key is the
        // mismatch.
        const DeviceIdentity* hostKey;
        bool admitsPhone;
        testing::LoopbackHost::Answer answer;
        PhoneError::Kind expected;
        const char* text;
    };
    // Ordered by how far the connection gets. The first two cases fail over a key, one on each
    // side; in the other four both keys are accepted and the host's reaction to hello is at fault:
    // silence, a refusal, version 16 where 15 was offered, or a message that is no welcome.
    const Case cases[] = {
        {"host shows another key", &stranger, true, testing::LoopbackHost::welcoming("x", 15),
         PhoneError::Kind::UntrustedHost, "did not show the pinned key"},
        {"host refuses the phone's key", &hostIdentity, false, testing::LoopbackHost::welcoming("x", 15),
         PhoneError::Kind::KeyRefused, "refused this phone's key"},
        {"host closes without a word", &hostIdentity, true, [](const ControlMessage&) { return Reply{{}, true}; },
         PhoneError::Kind::ClosedBeforeWelcome, "ended before the host's welcome"},
        {"host is not paired with the phone", &hostIdentity, true,
         [](const ControlMessage&) { return Reply{{ControlMessage{ControlMessage::Error{HostError::notPaired()}}}, true}; },
         PhoneError::Kind::HostRefused, "this phone is not paired with it (notPaired)"},
        {"host speaks too new a version", &hostIdentity, true, testing::LoopbackHost::welcoming("x", 16),
         PhoneError::Kind::VersionMismatch, "version 16"},
        {"host answers out of turn", &hostIdentity, true,
         [](const ControlMessage&) { return Reply{{ControlMessage{ControlMessage::Pong{1, 2, 3}}}}; },
         PhoneError::Kind::Unexpected, "\"pong\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool admitsPhone = c.admitsPhone;
        // A new host and client for each case, so a failed connection leaves nothing behind for
        // the next. The lambda holds its own copy of the flag.
        testing::LoopbackHost host(*c.hostKey, [admitsPhone](const KeyPin&) { return admitsPhone; }, c.answer);
        PhoneClient client(*phone, "Test Phone");
        std::string message;
        EXPECT_EQ(errorKindOf([&] { client.reconnect({"127.0.0.1", host.port()}, knownHost()); }, &message), c.expected);
        EXPECT_NE(message.find(c.text), std::string::npos) << message;
        client.close();
        host.stop();
    }
}

// An invitation already used (the host's pairing window closed with it) is refused in a sentence
// that says what to do, not in the refusal's JSON: to a phone it knows, in its answer; to another,
// by refusing the phone's key.
TEST_F(PhoneClientTest, ARefusedPairingIsToldInASentence) {
    struct Case {
        const char* name;
        bool admitsPhone;
        PhoneError::Kind expected;
        const char* text;
    };
    // The same situation met at two points. An admitted phone reads the host's Error answer; one
    // that is not admitted learns only that its key was refused, and pair() words that as a closed
    // pairing window, where reconnect() speaks of the refused key.
    const Case cases[] = {
        {"a phone the host knows", true, PhoneError::Kind::HostRefused,
         "the invitation was used already or withdrawn; open Pair Device on the host for a new one (windowClosed)"},
        {"a phone the host does not know", false, PhoneError::Kind::KeyRefused,
         "the host refused to pair: its pairing window is closed, so the invitation was used already or withdrawn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool admitsPhone = c.admitsPhone;
        testing::LoopbackHost host(hostIdentity, [admitsPhone](const KeyPin&) { return admitsPhone; },
                                   [](const ControlMessage&) {
                                       return Reply{{ControlMessage{ControlMessage::Error{
                                                        HostError::pairing(PairingFailure::windowClosed())}}},
                                                    true};
                                   });
        PhoneClient client(*phone, "Test Phone");
        std::string message;
        EXPECT_EQ(errorKindOf([&] { client.pair({"127.0.0.1", host.port()}, invitation(), Date{500}); }, &message),
                  c.expected);
        EXPECT_NE(message.find(c.text), std::string::npos) << message;
        // A brace would mean that the host's encoded refusal had been pasted into the text the
        // user reads.
        EXPECT_EQ(message.find('{'), std::string::npos) << "no JSON: " << message;
        client.close();
        host.stop();
    }
}

} // namespace
} // namespace skarvo
