// HostHandshakeTests.cpp
//
// The host's handshake: which first messages authorise, ask for a pairing check or refuse,
// what the session is told afterwards, and the errors the phone receives for each refusal.
#include "StreamCore/Handshake/HostHandshake.hpp"

#include "StreamCore/Handshake/ControlMessageSamples.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <set>

namespace skarvo {

// Failures name the step and its payload instead of dumping bytes.
static void PrintTo(const HostHandshakeRefusal& refusal, std::ostream* stream) {
    // Every case reads the variant alternative that belongs to the kind just matched. std::get
    // throws std::bad_variant_access when kind() and the stored alternative disagree, so a new
    // kind needs its own case with its own type here.
    switch (refusal.kind()) {
    case HostHandshakeRefusal::Kind::versionMismatch:
        *stream << "versionMismatch(peer: " << std::get<HostHandshakeRefusal::VersionMismatch>(refusal.value).peer << ")";
        return;
    case HostHandshakeRefusal::Kind::pairing:
        *stream << "pairing(" << caseName(std::get<HostHandshakeRefusal::Pairing>(refusal.value).failure.kind()) << ")";
        return;
    case HostHandshakeRefusal::Kind::unexpected:
        *stream << "unexpected(" << std::get<HostHandshakeRefusal::Unexpected>(refusal.value).kind << ")";
        return;
    case HostHandshakeRefusal::Kind::notPaired: *stream << "notPaired"; return;
    }
}

// GoogleTest finds this printer by argument-dependent lookup, so it has to sit in skarvo itself:
// that lookup does not follow using-directives and would miss a function in the unnamed namespace
// below. Payloads are printed by the other PrintTo overloads, which gives nested text such as
// refuse(versionMismatch(peer: 10)).
static void PrintTo(const HostHandshakeStep& step, std::ostream* stream) {
    switch (step.kind()) {
    case HostHandshakeStep::Kind::welcome:
        *stream << "welcome(" << std::get<HostHandshakeStep::Welcome>(step.value).device.name << ")";
        return;
    case HostHandshakeStep::Kind::checkPairing:
        *stream << "checkPairing(version " << std::get<HostHandshakeStep::CheckPairing>(step.value).request.protocolVersion
                << ", pin " << std::get<HostHandshakeStep::CheckPairing>(step.value).pin << ")";
        return;
    case HostHandshakeStep::Kind::deliver:
        *stream << "deliver(";
        // This overload comes from ControlMessageSamples.hpp and falls back to the kind's name
        // when the message cannot be encoded, so an EncodingError does not escape while a failure
        // is being printed.
        PrintTo(std::get<HostHandshakeStep::Deliver>(step.value).message, stream);
        *stream << ")";
        return;
    case HostHandshakeStep::Kind::refuse:
        *stream << "refuse(";
        // Resolves to the overload above, which must stay declared before this function because an
        // ordinary call only sees earlier declarations.
        PrintTo(std::get<HostHandshakeStep::Refuse>(step.value).refusal, stream);
        *stream << ")";
        return;
    case HostHandshakeStep::Kind::ignore: *stream << "ignore"; return;
    }
}

namespace {

using Kind = ControlMessage::Kind;
using Peer = HostHandshake::Peer;
using Refusal = HostHandshake::Refusal;
using HostStep = HostHandshake::Step;

// Repeats one byte through the whole pin, so two seeds give pins that differ everywhere. The tests
// use 0x11 for the device that is already paired and 0x22 for an unpaired peer.
KeyPin hostPinOf(std::uint8_t seed) {
    KeyPin::Storage bytes{};
    bytes.fill(seed);
    return KeyPin(bytes);
}

// Builds the same value on each call, so a test can hand one copy to the handshake and compare the
// result with another.
PairedDevice pairedDevice() {
    return PairedDevice(testing::samplePeerID(), "Ana's phone", hostPinOf(0x11), Date{700000000});
}

// Only the version varies. The ID, name and proof are fixed, so the request inside an expected
// checkPairing step equals the one that was sent.
PairingRequest pairingRequest(std::int64_t version) {
    return PairingRequest{version, testing::samplePeerID(), "Ana's phone", testing::sampleProof()};
}

ControlMessage hello(std::int64_t version) { return {ControlMessage::Hello{version, "Ana's phone"}}; }
ControlMessage pairRequest(std::int64_t version) { return {ControlMessage::PairRequest{pairingRequest(version)}}; }
ControlMessage listWindows() { return {ControlMessage::ListWindows{}}; }

// Each row sends one message to a fresh handshake. A hello from a paired phone settles on the
// lower of the phone's version and the host's newest, 15: an offer of 20 gives 15 and 13 stays 13.
// Anything under 11 is refused, and the refusal carries the number the phone sent, not a clamped
// one.
TEST(HostHandshake, FirstMessageDecidesAuthorisationPairingOrRefusal) {
    const Peer paired = Peer::paired(pairedDevice());
    // An unpaired peer is known by its pin alone, while a paired one brings its device record. A
    // pairing check is expected to carry the pin of the peer in either case: 0x22 here, 0x11 from
    // the paired device.
    const Peer unpaired = Peer::unpaired(hostPinOf(0x22));
    constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();
    // A version whose low 32 bits read as 11: must not pass for 11.
    constexpr std::int64_t wrapsToEleven = -(std::int64_t{1} << 32) + 11;
    struct Case {
        const char* name;
        Peer peer;
        ControlMessage message;
        HostStep step;
        // Empty when the step agrees on nothing. That covers the refusals and also checkPairing,
        // where the outcome is still open.
        std::optional<int> negotiated;
    };
    // The rows also fix the order of the checks: an unpaired hello(10) is refused for its version,
    // not for the missing pairing. wrapsToEleven is -4294967285, which would turn into the
    // acceptable 11 if the version were cut to 32 bits before the range check.
    const Case cases[] = {
        {"paired hello at the newest version", paired, hello(15), HostStep::welcome(pairedDevice()), 15},
        {"paired hello from a newer phone", paired, hello(20), HostStep::welcome(pairedDevice()), 15},
        {"paired hello at the oldest version", paired, hello(11), HostStep::welcome(pairedDevice()), 11},
        {"paired hello at an in-between version", paired, hello(13), HostStep::welcome(pairedDevice()), 13},
        {"paired hello from far in the future", paired, hello(int64Max), HostStep::welcome(pairedDevice()), 15},
        {"paired hello below the oldest version", paired, hello(10), HostStep::refuse(Refusal::versionMismatch(10)), {}},
        {"version checked before pairing", unpaired, hello(10), HostStep::refuse(Refusal::versionMismatch(10)), {}},
        {"most negative version", paired, hello(int64Min), HostStep::refuse(Refusal::versionMismatch(int64Min)), {}},
        {"version that wraps to a valid one", paired, hello(wrapsToEleven),
         HostStep::refuse(Refusal::versionMismatch(wrapsToEleven)), {}},
        {"unpaired hello", unpaired, hello(13), HostStep::refuse(Refusal::notPaired()), {}},
        {"unpaired pairing request", unpaired, pairRequest(12), HostStep::checkPairing(pairingRequest(12), hostPinOf(0x22)), {}},
        {"paired phone pairing again", paired, pairRequest(15), HostStep::checkPairing(pairingRequest(15), hostPinOf(0x11)), {}},
        {"pairing request below the oldest version", unpaired, pairRequest(10),
         HostStep::refuse(Refusal::versionMismatch(10)), {}},
        {"request before the handshake", paired, listWindows(), HostStep::refuse(Refusal::unexpected(Kind::listWindows)), {}},
        {"ping before the handshake", paired, {ControlMessage::Ping{1, 2}}, HostStep::refuse(Refusal::unexpected(Kind::ping)), {}},
        {"host's welcome from the phone", paired, {ControlMessage::Welcome{15, "Mac"}},
         HostStep::refuse(Refusal::unexpected(Kind::welcome)), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first message moves the handshake out of its initial state, so sharing one object
        // between rows would make each result depend on the row before.
        HostHandshake handshake(c.peer);
        EXPECT_EQ(handshake.receive(c.message), c.step);
        // Must be an ASSERT: the branch below dereferences negotiated(), which is undefined on an
        // empty optional.
        ASSERT_EQ(handshake.negotiated().has_value(), c.negotiated.has_value());
        if (c.negotiated) {
            EXPECT_EQ(handshake.negotiated()->version, *c.negotiated);
            EXPECT_EQ(handshake.device(), pairedDevice());
        } else {
            // Applies to the paired rows as well. The handshake was built with a device, yet
            // device() stays empty until a welcome has been given.
            EXPECT_FALSE(handshake.device().has_value());
        }
    }
}

// A refusal is final. The hello and the pairing request that follow would both be accepted as
// first messages, so the ignore steps can only come from the earlier refusal.
TEST(HostHandshake, RefusedConnectionIgnoresEverythingAfter) {
    HostHandshake handshake(Peer::paired(pairedDevice()));
    ASSERT_EQ(handshake.receive(listWindows()), HostStep::refuse(Refusal::unexpected(Kind::listWindows)));
    EXPECT_EQ(handshake.receive(hello(15)), HostStep::ignore());
    EXPECT_EQ(handshake.receive(pairRequest(15)), HostStep::ignore());
    EXPECT_EQ(handshake.receive({ControlMessage::Ping{1, 2}}), HostStep::ignore());
    // A pairing outcome is a second way into the handshake beside receive(), and it must not
    // revive a refused connection either.
    EXPECT_EQ(handshake.pairingChecked(pairedDevice()), HostStep::ignore());
    EXPECT_FALSE(handshake.negotiated().has_value());
    EXPECT_FALSE(handshake.device().has_value());
}

// Authorisation by pairing takes two calls: receive() hands out the check, then pairingChecked()
// reports its result. The version comes from the request, 12, and has to be remembered between the
// two calls because the outcome carries only a device.
TEST(HostHandshake, SuccessfulPairingCheckAuthorisesAtTheRequestsVersion) {
    HostHandshake handshake(Peer::unpaired(hostPinOf(0x22)));
    ASSERT_EQ(handshake.receive(pairRequest(12)), HostStep::checkPairing(pairingRequest(12), hostPinOf(0x22)));
    EXPECT_FALSE(handshake.negotiated().has_value()) << "nothing is agreed while the check runs";
    EXPECT_FALSE(handshake.device().has_value());

    // Giving the device the pin 0x22 makes it differ from pairedDevice(), so the comparisons below
    // show that the handshake returns the very record the check produced.
    PairedDevice device = pairedDevice();
    device.pin = hostPinOf(0x22);
    EXPECT_EQ(handshake.pairingChecked(device), HostStep::welcome(device));
    ASSERT_TRUE(handshake.negotiated().has_value());
    EXPECT_EQ(handshake.negotiated()->version, 12);
    EXPECT_EQ(handshake.device(), device);

    // Once the first outcome is used up, neither a repeated success nor a late failure may alter
    // the agreed version or withdraw the welcome.
    EXPECT_EQ(handshake.pairingChecked(device), HostStep::ignore()) << "a second outcome changes nothing";
    EXPECT_EQ(handshake.pairingChecked(PairingFailure::storageFailed()), HostStep::ignore());
    EXPECT_EQ(handshake.negotiated()->version, 12);
}

// Whatever the reason, the failure must reach the refusal unchanged, because the error sent to the
// phone is derived from it.
TEST(HostHandshake, FailedPairingCheckRefuses) {
    const PairingFailure failures[] = {PairingFailure::windowClosed(), PairingFailure::expired(), PairingFailure::wrongProof(),
                                       PairingFailure::storageFailed(), PairingFailure::deviceIDTaken()};
    for (const PairingFailure& failure : failures) {
        SCOPED_TRACE(caseName(failure.kind()));
        HostHandshake handshake(Peer::unpaired(hostPinOf(0x22)));
        // Needed to put the handshake into its checking state. Without it pairingChecked() would
        // return ignore instead of a refusal.
        handshake.receive(pairRequest(15));
        EXPECT_EQ(handshake.pairingChecked(failure), HostStep::refuse(Refusal::pairing(failure)));
        EXPECT_FALSE(handshake.negotiated().has_value());
        // A failed check ends the connection: the phone cannot go on with a hello on the same
        // handshake.
        EXPECT_EQ(handshake.receive(hello(15)), HostStep::ignore());
    }
}

// While a check is pending the phone has to wait. Even a valid hello or a repeat of the same
// request counts as unexpected and refuses the connection.
TEST(HostHandshake, MessageDuringPairingCheckRefuses) {
    // The ping is written as a ControlMessage because all elements must have one type for the list
    // to be deduced as std::initializer_list<ControlMessage>.
    for (const ControlMessage& message : {hello(15), pairRequest(15), ControlMessage{ControlMessage::Ping{1, 2}}}) {
        SCOPED_TRACE(toString(message.kind()));
        HostHandshake handshake(Peer::unpaired(hostPinOf(0x22)));
        ASSERT_EQ(handshake.receive(pairRequest(15)).kind(), HostStep::Kind::checkPairing);
        EXPECT_EQ(handshake.receive(message), HostStep::refuse(Refusal::unexpected(message.kind())));
        // The check runs outside the handshake, so its success can still arrive after the refusal.
        // Accepting it would authorise a connection that has already been turned down.
        EXPECT_EQ(handshake.pairingChecked(pairedDevice()), HostStep::ignore()) << "the late outcome is dropped";
        EXPECT_FALSE(handshake.negotiated().has_value());
        EXPECT_FALSE(handshake.device().has_value());
    }
}

// An outcome counts only between checkPairing and its answer. The test covers both sides of that
// span: before the first message and after a welcome.
TEST(HostHandshake, PairingOutcomeWithoutACheckIsIgnored) {
    HostHandshake fresh(Peer::unpaired(hostPinOf(0x22)));
    EXPECT_EQ(fresh.pairingChecked(pairedDevice()), HostStep::ignore());
    EXPECT_EQ(fresh.pairingChecked(PairingFailure::wrongProof()), HostStep::ignore());
    // Shows that the two ignored outcomes left the state untouched, since the request is still
    // treated as a first message.
    EXPECT_EQ(fresh.receive(pairRequest(15)).kind(), HostStep::Kind::checkPairing) << "still awaiting the first message";

    // Here a hello authorised the phone and no check ever ran, so a reported failure must not take
    // back version 15.
    HostHandshake authorised(Peer::paired(pairedDevice()));
    authorised.receive(hello(15));
    EXPECT_EQ(authorised.pairingChecked(PairingFailure::wrongProof()), HostStep::ignore());
    EXPECT_EQ(authorised.negotiated()->version, 15);
}

// One authorised handshake receives all the samples in turn. If a single message changed its
// state, the samples after it would give the wrong step, so the loop also tests that the handshake
// stays authorised.
TEST(HostHandshake, AfterWelcomeOnlyThePhonesRequestsAreDelivered) {
    // Listed by hand rather than taken from isDeliveredAfterAuthorization(), so the test has its
    // own statement of what may pass. A new request kind must be added here and in both counts of
    // 20.
    const std::set<Kind> requests{Kind::listWindows, Kind::startStream, Kind::stopStream, Kind::requestKeyframe,
                                  Kind::ping, Kind::input, Kind::overviewRequest, Kind::thumbnailRequest,
                                  Kind::appIconRequest, Kind::activateWindow, Kind::windowCommand,
                                  Kind::shortcutCheck, Kind::appListRequest, Kind::launchApp, Kind::clipboard,
                                  Kind::clipboardRequest, Kind::macControl, Kind::listen, Kind::fitWindow,
                                  Kind::remotePeer};
    // A set drops duplicates silently, so a kind entered twice in place of another shows up only
    // in the size.
    ASSERT_EQ(requests.size(), 20u);
    HostHandshake handshake(Peer::paired(pairedDevice()));
    ASSERT_EQ(handshake.receive(hello(15)).kind(), HostStep::Kind::welcome);
    int delivered = 0;
    for (const auto& sample : testing::controlMessageSamples()) {
        const Kind kind = sample.message.kind();
        SCOPED_TRACE(toString(kind));
        const HostStep step = handshake.receive(sample.message);
        if (requests.contains(kind)) {
            EXPECT_EQ(step, HostStep::deliver(sample.message));
            ++delivered;
        } else {
            EXPECT_EQ(step, HostStep::ignore());
        }
        // The static predicate and receive() must give the same answer for a kind, so callers can
        // ask in advance without a handshake.
        EXPECT_EQ(HostHandshake::isDeliveredAfterAuthorization(kind), requests.contains(kind));
    }
    // The loop only sees the samples it is given. This count catches a request kind that has no
    // sample and would otherwise go untested.
    EXPECT_EQ(delivered, 20);
    EXPECT_EQ(handshake.device(), pairedDevice()) << "nothing after welcome changes the authorisation";
    EXPECT_EQ(handshake.negotiated()->version, 15);
}

// A refusal does not store the host's version, so hostError() takes it as an argument. In the
// versionMismatch errors the host's 15 comes first and the phone's number second. For an
// unexpected message the error omits the kind that the refusal recorded.
TEST(HostHandshake, RefusalsBecomeTheErrorsSentToThePhone) {
    struct Case {
        Refusal refusal;
        HostError error;
    };
    const Case cases[] = {
        {Refusal::versionMismatch(10), HostError::versionMismatch(15, 10)},
        {Refusal::versionMismatch(20), HostError::versionMismatch(15, 20)},
        {Refusal::pairing(PairingFailure::expired()), HostError::pairing(PairingFailure::expired())},
        {Refusal::unexpected(Kind::listWindows), HostError::unexpectedMessage()},
        {Refusal::notPaired(), HostError::notPaired()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.refusal.kind()));
        EXPECT_EQ(c.refusal.hostError(15), c.error);
    }
}

// The lower and upper bounds are both 5, so one version is possible: an offer of 7 comes down to
// 5, 5 is taken as it is, and 4 is refused with its own number.
TEST(HostHandshake, NarrowRangeNegotiatesWithinIt) {
    struct Case {
        std::int64_t offered;
        std::optional<int> negotiated;
    };
    const Case cases[] = {{7, 5}, {5, 5}, {4, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offered);
        // The second argument replaces the range used by the other tests, which leave it out and
        // get 11 to 15.
        HostHandshake handshake(Peer::paired(pairedDevice()), ProtocolRange(5, 5));
        const HostStep step = handshake.receive(hello(c.offered));
        if (c.negotiated) {
            EXPECT_EQ(step, HostStep::welcome(pairedDevice()));
            EXPECT_EQ(handshake.negotiated()->version, *c.negotiated);
        } else {
            EXPECT_EQ(step, HostStep::refuse(Refusal::versionMismatch(c.offered)));
        }
    }
}

} // namespace
} // namespace skarvo
