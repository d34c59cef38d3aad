// ClientHandshakeTests.cpp
//
// The phone's handshake: the first message it sends, how it reads the host's answer and
// retries with an older version, how a lost transport is explained, and what it passes on
// once connected.
#include "StreamCore/Handshake/ClientHandshake.hpp"

#include "StreamCore/Handshake/ControlMessageSamples.hpp"
#include "StreamCore/Identity/FakePairingCrypto.hpp"
#include "StreamCore/Identity/PairingProof.hpp"

#include <gtest/gtest.h>

#include <set>

namespace skarvo {

// Failures name the step and its payload instead of dumping bytes.
static void PrintTo(const ClientHandshakeFailure& failure, std::ostream* stream) {
    // There is no default label, so a compiler that checks switches over enums can point here when
    // a kind is added. Each std::get asks for the alternative that belongs to the kind just
    // matched.
    switch (failure.kind()) {
    case ClientHandshakeFailure::Kind::hostError:
        *stream << "hostError(" << encodeJsonText(std::get<ClientHandshakeFailure::HostError>(failure.value).error) << ")";
        return;
    case ClientHandshakeFailure::Kind::versionMismatch:
        *stream << "versionMismatch(host: " << std::get<ClientHandshakeFailure::VersionMismatch>(failure.value).host << ")";
        return;
    case ClientHandshakeFailure::Kind::unexpected:
        *stream << "unexpected(" << std::get<ClientHandshakeFailure::Unexpected>(failure.value).kind << ")";
        return;
    case ClientHandshakeFailure::Kind::untrustedHost: *stream << "untrustedHost"; return;
    case ClientHandshakeFailure::Kind::keyRefused: *stream << "keyRefused"; return;
    case ClientHandshakeFailure::Kind::closedBeforeWelcome: *stream << "closedBeforeWelcome"; return;
    case ClientHandshakeFailure::Kind::unreachable: *stream << "unreachable"; return;
    }
}

// Both overloads stand in skarvo, beside the types they print, because GoogleTest finds PrintTo by
// argument-dependent lookup. That lookup would not see them in the unnamed namespace below, and
// failures would fall back to a byte dump.
static void PrintTo(const ClientHandshakeStep& step, std::ostream* stream) {
    switch (step.kind()) {
    case ClientHandshakeStep::Kind::connected:
        *stream << "connected(" << std::get<ClientHandshakeStep::Connected>(step.value).hostName << ")";
        return;
    case ClientHandshakeStep::Kind::deliver:
        *stream << "deliver(";
        PrintTo(std::get<ClientHandshakeStep::Deliver>(step.value).message, stream);
        *stream << ")";
        return;
    case ClientHandshakeStep::Kind::fail:
        *stream << "fail(";
        // This uses the overload for failures above, which therefore has to be declared first.
        PrintTo(std::get<ClientHandshakeStep::Fail>(step.value).failure, stream);
        *stream << ")";
        return;
    case ClientHandshakeStep::Kind::retry:
        *stream << "retry(offering: " << std::get<ClientHandshakeStep::Retry>(step.value).offering << ")";
        return;
    case ClientHandshakeStep::Kind::ignore: *stream << "ignore"; return;
    }
}

namespace {

using Kind = ControlMessage::Kind;
using Failure = ClientHandshake::Failure;
using Step = ClientHandshake::Step;
using TransportEnd = ClientHandshake::TransportEnd;

// Filling every byte with the seed makes pins that are equal exactly when their seeds are, so a
// mixed-up pin shows at once.
KeyPin pinOf(std::uint8_t seed) {
    KeyPin::Storage bytes{};
    bytes.fill(seed);
    return KeyPin(bytes);
}

PeerID peerOf(std::uint8_t seed) {
    PeerID::Storage bytes{};
    bytes.fill(seed);
    return PeerID(bytes);
}

// These are the two inputs of the pairing proof: the secret comes with the invitation, the
// exporter value with the connection.
const Bytes kSecret(16, 0x5A);
const Bytes kExporter(32, 0xE1);

// The known host uses seeds 1 and 2 and the invitation 3 and 4, so a test can tell from an ID or
// pin which of the two it was taken from.
KnownHost knownHost() { return KnownHost(peerOf(0x01), "Studio", pinOf(0x02), Date{700000000}); }
PairingInvitation invitation() { return PairingInvitation(peerOf(0x03), pinOf(0x04), kSecret); }

// Without an offering the handshake offers the newest version of its range, 15 here. An offering
// stands for a later attempt with an older version.
ClientHandshake reconnecting(std::optional<int> offering = std::nullopt, ProtocolRange versions = ProtocolRange(11, 15)) {
    return ClientHandshake(ClientHandshake::Mode::reconnect(knownHost()), "Ana's phone", versions, offering);
}

// A handshake that has sent its first message and awaits the host's answer.
ClientHandshake awaitingWelcome(std::optional<int> offering = std::nullopt, ProtocolRange versions = ProtocolRange(11, 15)) {
    ClientHandshake handshake = reconnecting(offering, versions);
    FakePairingCrypto crypto;
    // The call itself moves the handshake on to waiting for the welcome; the check merely confirms
    // that a first message came out.
    EXPECT_TRUE(handshake.transportReady(kExporter, crypto).has_value());
    return handshake;
}

// The version is 64 bits wide so that a test can welcome with a number that does not fit an int.
ControlMessage welcome(std::int64_t version, std::string name = "Studio") {
    return {ControlMessage::Welcome{version, std::move(name)}};
}
ControlMessage error(HostError error) { return {ControlMessage::Error{std::move(error)}}; }

TEST(ClientHandshake, ReconnectingSaysHelloOnceWithTheOffer) {
    FakePairingCrypto crypto;
    ClientHandshake handshake = reconnecting();
    EXPECT_EQ(handshake.offer(), 15);
    // The pin and the ID can be read before any message is sent, while the transport is still
    // being set up.
    EXPECT_EQ(handshake.hostPin(), pinOf(0x02));
    EXPECT_EQ(handshake.hostID(), peerOf(0x01));
    EXPECT_EQ(handshake.transportReady(kExporter, crypto), (ControlMessage{ControlMessage::Hello{15, "Ana's phone"}}));
    EXPECT_EQ(handshake.transportReady(kExporter, crypto), std::nullopt) << "a second call sends nothing";

    // An explicit offering replaces the newest version in the hello, which is how a retry presents
    // itself to the host.
    ClientHandshake older = reconnecting(12);
    EXPECT_EQ(older.transportReady(kExporter, crypto), (ControlMessage{ControlMessage::Hello{12, "Ana's phone"}}));
}

TEST(ClientHandshake, PairingSendsAProofBoundToThisConnection) {
    FakePairingCrypto crypto;
    ClientHandshake handshake(ClientHandshake::Mode::pair(invitation(), peerOf(0x09)), "Ana's phone",
                              ProtocolRange(11, 15));
    EXPECT_EQ(handshake.hostPin(), pinOf(0x04)) << "the invitation's pin is the one to trust";
    EXPECT_EQ(handshake.hostID(), peerOf(0x03));

    const std::optional<ControlMessage> first = handshake.transportReady(kExporter, crypto);
    // The two ASSERT checks end the test before an empty optional or a null pointer could be
    // dereferenced below.
    ASSERT_TRUE(first.has_value());
    const auto* pairing = std::get_if<ControlMessage::PairRequest>(&first->value);
    ASSERT_NE(pairing, nullptr);
    // Pairing offers the newest version as a reconnect does, but inside the request, since no
    // separate hello goes out.
    EXPECT_EQ(pairing->request.protocolVersion, 15);
    // The device ID is the phone's own, given to the pair mode next to the invitation, and not the
    // host's ID with seed 3.
    EXPECT_EQ(pairing->request.deviceID, peerOf(0x09));
    EXPECT_EQ(pairing->request.name, "Ana's phone");
    EXPECT_EQ(pairing->request.proof, crypto.hmacSHA256(kSecret, kExporter));

    ClientHandshake another(ClientHandshake::Mode::pair(invitation(), peerOf(0x09)), "Ana's phone",
                            ProtocolRange(11, 15));
    // Invitation, device, name and versions are the same as before; just the exporter value
    // differs. The proofs can therefore differ only because of the connection, and a proof made
    // for one connection does not match on another.
    const Bytes otherExporter(32, 0xE2);
    const auto second = another.transportReady(otherExporter, crypto);
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(std::get<ControlMessage::PairRequest>(second->value).request.proof, pairing->request.proof);
}

// A welcome must lie between the oldest version of the phone's range and the version it offered,
// both ends included.
TEST(ClientHandshake, WelcomeIsAcceptedOnlyWithinTheOfferAndRange) {
    struct Case {
        const char* name;
        std::optional<int> offering;
        ProtocolRange versions;
        std::int64_t welcomed;
        Step step;
    };
    const ProtocolRange usual(11, 15);
    // With an offer of 13, a welcome of 14 fails although the range reaches 15: the host may go
    // below the offer but not above it. The wrapping row is -4294967296 + 13, whose low 32 bits
    // alone read as 13. It would pass if the number were narrowed before the range check, and the
    // failure must report the full 64-bit value.
    const Case cases[] = {
        {"the offered version", {}, usual, 15, Step::connected("Studio")},
        {"an older version the phone speaks", {}, usual, 14, Step::connected("Studio")},
        {"the oldest version", {}, usual, 11, Step::connected("Studio")},
        {"a version above the phone's", {}, usual, 16, Step::fail(Failure::versionMismatch(16))},
        {"a version below the phone's", {}, usual, 10, Step::fail(Failure::versionMismatch(10))},
        {"a version above a lower offer", 13, usual, 14, Step::fail(Failure::versionMismatch(14))},
        {"a version that wraps to a valid one", {}, usual, -(std::int64_t{1} << 32) + 13,
         Step::fail(Failure::versionMismatch(-(std::int64_t{1} << 32) + 13))},
        {"below a narrow range", {}, ProtocolRange(13, 15), 12, Step::fail(Failure::versionMismatch(12))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientHandshake handshake = awaitingWelcome(c.offering, c.versions);
        EXPECT_EQ(handshake.receive(welcome(c.welcomed)), c.step);
        // This comes from the expected step and not from the answer, so a wrong answer cannot
        // adjust the checks that follow it.
        const bool accepted = c.step.kind() == Step::Kind::connected;
        EXPECT_EQ(handshake.isConnected(), accepted);
        // This has to be an ASSERT, because the accepted branch dereferences the result.
        ASSERT_EQ(handshake.negotiated().has_value(), accepted);
        if (accepted) {
            EXPECT_EQ(handshake.negotiated()->version, c.welcomed);
        }
        // Nothing more to decide: a second welcome is no news.
        EXPECT_EQ(handshake.receive(welcome(c.welcomed)), Step::ignore());
    }
}

// A version mismatch leads to a retry when the host's version is below the current offer and not
// below the phone's oldest. Every other host error in the table ends in a failure that carries the
// error as received.
TEST(ClientHandshake, HostErrorsFailOrRetryWithAnOlderVersion) {
    struct Case {
        const char* name;
        std::optional<int> offering;
        ProtocolRange versions;
        HostError error;
        Step step;
    };
    const ProtocolRange usual(11, 15);
    // The first number of a mismatch is the host's version. With an offer of 15 and a range from
    // 11, a host at 12 gives retry(12). With an offer of 12 already made, the same host gives a
    // failure, since a retry would repeat the same hello without end. A host at 14 against an
    // offer of 13 also fails, as a retry only ever goes down.
    const Case cases[] = {
        {"host speaks an older version", {}, usual, HostError::versionMismatch(12, 15), Step::retry(12)},
        {"host's newest is our oldest", {}, usual, HostError::versionMismatch(11, 15), Step::retry(11)},
        {"already offering the host's version", 12, usual, HostError::versionMismatch(12, 12),
         Step::fail(Failure::hostError(HostError::versionMismatch(12, 12)))},
        {"host newer than the offer", 13, usual, HostError::versionMismatch(14, 13),
         Step::fail(Failure::hostError(HostError::versionMismatch(14, 13)))},
        {"host older than our range", {}, ProtocolRange(13, 15), HostError::versionMismatch(12, 15),
         Step::fail(Failure::hostError(HostError::versionMismatch(12, 15)))},
        {"not paired", {}, usual, HostError::notPaired(), Step::fail(Failure::hostError(HostError::notPaired()))},
        {"pairing failed", {}, usual, HostError::pairing(PairingFailure::expired()),
         Step::fail(Failure::hostError(HostError::pairing(PairingFailure::expired())))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientHandshake handshake = awaitingWelcome(c.offering, c.versions);
        // A retry is an answer for the caller and changes nothing in this object. The next attempt
        // needs a new handshake with the returned version as its offering, as reconnecting(12)
        // builds one.
        EXPECT_EQ(handshake.receive(error(c.error)), c.step);
        EXPECT_FALSE(handshake.isConnected());
        EXPECT_FALSE(handshake.negotiated().has_value());
        // The attempt is over either way: a late welcome is ignored.
        EXPECT_EQ(handshake.receive(welcome(11)), Step::ignore());
        // The reason has already been given, so the closing transport that follows adds no second
        // one.
        EXPECT_EQ(handshake.transportEnded(TransportEnd::closed), std::nullopt);
    }
}

TEST(ClientHandshake, OtherMessagesBeforeWelcomeFail) {
    ClientHandshake waiting = awaitingWelcome();
    // The failure names the kind that came, so a log can show what the host sent in place of a
    // welcome.
    EXPECT_EQ(waiting.receive({ControlMessage::Pong{1, 2, 3}}), Step::fail(Failure::unexpected(Kind::pong)));
    // Even a proper welcome cannot revive a failed attempt.
    EXPECT_EQ(waiting.receive(welcome(15)), Step::ignore());

    // These messages arrive before the transport is ready. No hello has gone out yet, so even a
    // welcome is unexpected: it would answer an offer that was never made.
    for (const ControlMessage& early : {welcome(15), ControlMessage{ControlMessage::ListWindows{}}}) {
        SCOPED_TRACE(toString(early.kind()));
        ClientHandshake connecting = reconnecting();
        EXPECT_EQ(connecting.receive(early), Step::fail(Failure::unexpected(early.kind())));
        FakePairingCrypto crypto;
        // transportReady must look at the state first. A failed attempt that still said hello
        // would go on talking to a host it has given up on.
        EXPECT_EQ(connecting.transportReady(kExporter, crypto), std::nullopt) << "a failed attempt sends nothing";
    }
}

TEST(ClientHandshake, ConnectedPassesOnOnlyTheHostsMessages) {
    // The set is written out by hand rather than taken from isDeliveredWhenConnected, so the two
    // check each other. A new kind that the host sends has to be added in both places.
    const std::set<Kind> hostKinds{Kind::windowList, Kind::streamStarted, Kind::pong, Kind::error, Kind::overview,
                                   Kind::overviewChanges, Kind::windowActivated, Kind::windowCommandResult,
                                   Kind::streamEnded, Kind::shortcutsUnavailable, Kind::streamWindowChanged,
                                   Kind::appList, Kind::appLaunched, Kind::clipboardSettings, Kind::clipboard,
                                   Kind::clipboardResult, Kind::macAudio, Kind::listenState, Kind::windowFitState,
                                   Kind::reachability, Kind::remotePeer, Kind::streamProfile};
    // A set drops repeated entries, so this count notices a kind that was listed twice in place of
    // another.
    ASSERT_EQ(hostKinds.size(), 22u);
    ClientHandshake handshake = awaitingWelcome();
    ASSERT_EQ(handshake.receive(welcome(15, "Mac")), Step::connected("Mac"));
    // Counting the deliveries notices a host kind that has no sample; the loop alone would pass
    // over it in silence.
    int delivered = 0;
    for (const auto& sample : testing::controlMessageSamples()) {
        const Kind kind = sample.message.kind();
        SCOPED_TRACE(toString(kind));
        const Step step = handshake.receive(sample.message);
        // Kinds that the phone sends, and a repeated welcome, are ignored once connected. Before
        // the welcome an unexpected kind ends the attempt instead.
        if (hostKinds.contains(kind)) {
            EXPECT_EQ(step, Step::deliver(sample.message));
            ++delivered;
        } else {
            EXPECT_EQ(step, Step::ignore());
        }
        EXPECT_EQ(ClientHandshake::isDeliveredWhenConnected(kind), hostKinds.contains(kind));
    }
    EXPECT_EQ(delivered, 22);
    // The samples include an error message. It is delivered like the others and leaves the
    // handshake connected, whereas the same message before the welcome would end it.
    EXPECT_TRUE(handshake.isConnected()) << "an error after welcome is the session's to handle";
}

TEST(ClientHandshake, TransportEndsAreExplainedByHowFarTheAttemptGot) {
    enum class Stage { connecting, awaitingWelcome, connected, failed };
    struct Case {
        Stage stage;
        TransportEnd end;
        std::optional<Failure> failure;
    };
    // The same end means different things at different stages. A certificate alert before the
    // transport is ready is about the host, so it is untrustedHost; after the hello it is
    // keyRefused. A TLS failure after the hello no longer speaks against the host and counts as a
    // plain close. Once connected or failed there is nothing left to explain.
    const Case cases[] = {
        {Stage::connecting, TransportEnd::closed, Failure::closedBeforeWelcome()},
        {Stage::connecting, TransportEnd::tlsFailed, Failure::untrustedHost()},
        {Stage::connecting, TransportEnd::certificateAlert, Failure::untrustedHost()},
        {Stage::awaitingWelcome, TransportEnd::certificateAlert, Failure::keyRefused()},
        {Stage::awaitingWelcome, TransportEnd::tlsFailed, Failure::closedBeforeWelcome()},
        {Stage::awaitingWelcome, TransportEnd::closed, Failure::closedBeforeWelcome()},
        {Stage::connected, TransportEnd::certificateAlert, std::nullopt},
        {Stage::connected, TransportEnd::closed, std::nullopt},
        {Stage::failed, TransportEnd::certificateAlert, std::nullopt},
    };
    for (const Case& c : cases) {
        // The stage appears as its number, from 0 for connecting to 3 for failed, because the
        // local enum has no text form.
        SCOPED_TRACE(std::string(toString(c.end)) + " at stage " + std::to_string(static_cast<int>(c.stage)));
        ClientHandshake handshake = reconnecting();
        FakePairingCrypto crypto;
        // The stages build on each other: connected and failed also pass through transportReady
        // before their own message arrives.
        if (c.stage != Stage::connecting)
            handshake.transportReady(kExporter, crypto);
        if (c.stage == Stage::connected) {
            ASSERT_EQ(handshake.receive(welcome(15)).kind(), Step::Kind::connected);
        }
        // A pong ahead of the welcome is the shortest way into the failed state.
        if (c.stage == Stage::failed)
            handshake.receive({ControlMessage::Pong{1, 2, 3}});
        EXPECT_EQ(handshake.transportEnded(c.end), c.failure);
        // The first reason stands.
        EXPECT_EQ(handshake.transportEnded(TransportEnd::closed), std::nullopt);
        // The end of the transport does not clear the connected state, so isConnected tells that a
        // welcome was accepted and not that the link is still up.
        EXPECT_EQ(handshake.isConnected(), c.stage == Stage::connected);
    }
}

} // namespace
} // namespace skarvo
