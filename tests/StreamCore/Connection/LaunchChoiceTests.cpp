// LaunchChoiceTests.cpp
//
// Which host comes first: the usage order and its rows, the pick at launch, and the way back
// after pairing another host.
#include "StreamCore/Connection/LaunchConnection.hpp"
#include "StreamCore/Connection/HostUsage.hpp"
#include "StreamCore/Connection/PairingDetour.hpp"

#include "Support/JsonExpectations.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

using Seconds = LaunchConnection::Seconds;

// Ids differ in their first byte and are zero elsewhere, which lets idsOf turn them back into
// small numbers.
PeerID peer(std::uint8_t first) {
    PeerID::Storage bytes{};
    bytes[0] = first;
    return PeerID(bytes);
}

// Every host gets the same default key pin and a name made from its id, so two calls with equal
// arguments compare equal and the pairing time can be chosen freely.
KnownHost host(std::uint8_t id, double pairedAt) {
    return KnownHost(peer(id), "host " + std::to_string(id), KeyPin{}, Date{pairedAt});
}

std::vector<int> idsOf(const std::vector<KnownHost>& hosts) {
    std::vector<int> ids;
    for (const KnownHost& h : hosts)
        ids.push_back(h.id.bytes()[0]);
    return ids;
}

TEST(HostUsage, UsedMovesAHostToTheFrontOnceAndForgetRemovesIt) {
    HostUsage usage{{peer(1), peer(2), peer(3)}};
    // Peer 2 is already listed, so it moves instead of appearing twice: 1, 2, 3 becomes 2, 1, 3.
    // Peer 4 below is new and is put in front, and forgetting peer 1 leaves the others in their
    // order.
    usage.used(peer(2));
    EXPECT_EQ(usage.recent, (std::vector<PeerID>{peer(2), peer(1), peer(3)}));
    usage.used(peer(4));
    EXPECT_EQ(usage.recent, (std::vector<PeerID>{peer(4), peer(2), peer(1), peer(3)}));
    usage.forget(peer(1));
    EXPECT_EQ(usage.recent, (std::vector<PeerID>{peer(4), peer(2), peer(3)}));
    EXPECT_EQ(usage.lastUsed(), peer(4));
    EXPECT_FALSE(HostUsage{}.lastUsed());
    // The expected text is built from description(), so this fixes the key and the list shape but
    // not how an id is written.
    testing::expectEncodes(HostUsage{{peer(4)}}, "{\"recent\":[\"" + peer(4).description() + "\"]}");
}

TEST(HostUsage, OrdersUsedHostsByUseThenTheRestNewestPairedFirst) {
    const std::vector<KnownHost> known = {host(1, 10), host(2, 30), host(3, 20), host(4, 20), host(5, 5)};
    EXPECT_EQ(idsOf(HostUsage{}.ordered(known)), (std::vector<int>{2, 4, 3, 1, 5})); // equal times: later in list first
    // Peer 9 is in the usage list but not among the known hosts, so it yields no row. Hosts 5 and
    // 1 come first in order of use, although they were paired earliest; 2, 4 and 3 follow by
    // pairing time.
    EXPECT_EQ(idsOf(HostUsage{{peer(5), peer(9), peer(1)}}.ordered(known)), (std::vector<int>{5, 1, 2, 4, 3}));
}

TEST(HostUsage, ChoicesPutTheCurrentHostThenTheReachableOnesFirst) {
    const std::vector<KnownHost> known = {host(1, 10), host(2, 30), host(3, 20)};
    const HostUsage usage{{peer(1)}};
    using Reach = HostChoice::Reach;
    // Peer 3 is both current and reachable and must give a single row, marked current. Host 1
    // comes last although it is the only used one: reachability outranks use.
    const std::vector<HostChoice> rows = usage.choices(known, peer(3), {peer(2), peer(3)});
    EXPECT_EQ(rows, (std::vector<HostChoice>{{known[2], Reach::current}, {known[1], Reach::reachable},
                                            {known[0], Reach::unreachable}}));
    // Within the unreachable group the usage order still decides: host 1 was used, so it precedes
    // host 2 despite the older pairing time, 10 against 30.
    const std::vector<HostChoice> noCurrent = usage.choices(known, std::nullopt, {peer(3)});
    EXPECT_EQ(noCurrent, (std::vector<HostChoice>{{known[2], Reach::reachable}, {known[0], Reach::unreachable},
                                                 {known[1], Reach::unreachable}}));
}

TEST(LaunchConnection, PicksTheLastUsedHostAfterAGraceThenAnotherReachableOneThenARemoteOne) {
    const std::vector<KnownHost> known = {host(1, 10), host(2, 20), host(3, 30)};
    // Peer 1 is the last used host, the one the grace period waits for. Host 3 has never been used
    // and is paired newest.
    const HostUsage usage{{peer(1), peer(2)}};
    using Connect = LaunchConnection::Connect;
    using Wait = LaunchConnection::Wait;
    struct Case {
        const char* name;
        std::vector<KnownHost> known;
        std::unordered_set<PeerID> reachable, remote, tried;
        double elapsed;
        LaunchConnection::Pick expected;
    };
    // The grace period is 2 seconds, and Wait carries what is left of it: 1.5 at 0.5 and 1 at 1.
    // Once peer 1 has been tried, a reachable host is taken without waiting, but a remote one
    // still has to wait for the grace to end. The last row shows that a reachable id is no
    // candidate unless it is a known host.
    const Case cases[] = {
        {"last used reachable", known, {peer(1), peer(2)}, {}, {}, 0, Connect{peer(1)}},
        {"last used not yet there", known, {peer(2)}, {}, {}, 0.5, Wait{Seconds{1.5}}},
        {"grace over", known, {peer(2)}, {}, {}, 2.0, Connect{peer(2)}},
        {"last used already tried", known, {peer(2)}, {}, {peer(1)}, 0.5, Connect{peer(2)}},
        {"only remote, in grace", known, {}, {peer(3)}, {peer(1)}, 1.0, Wait{Seconds{1.0}}},
        {"only remote, later", known, {}, {peer(3)}, {}, 3.0, Connect{peer(3)}},
        {"nothing reachable", known, {}, {}, {}, 3.0, LaunchConnection::None{}},
        {"no paired hosts", {}, {peer(1)}, {peer(1)}, {}, 0, LaunchConnection::None{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LaunchConnection::pick(c.known, usage, c.reachable, c.remote, c.tried, Seconds{c.elapsed}),
                  c.expected);
    }
}

TEST(PairingDetour, ReturnsToThePreviousHostOnlyAfterAFailedOrCancelledPairing) {
    const std::vector<KnownHost> known = {host(1, 10), host(2, 20)};
    PairingDetour detour(peer(1));
    // Until end is called the answer is Pending, even though the previous host is known and
    // reachable.
    EXPECT_EQ(detour.step(known, {peer(1)}), PairingDetour::Step(PairingDetour::Pending{}));
    detour.end(PairingDetour::Outcome::paired);
    EXPECT_EQ(detour.step(known, {peer(1)}), PairingDetour::Step(PairingDetour::Finished{}));
    // The same detour is used again: a later end replaces the earlier outcome, and step does not
    // use it up, so the three calls below differ only through their arguments.
    for (PairingDetour::Outcome outcome : {PairingDetour::Outcome::failed, PairingDetour::Outcome::cancelled}) {
        detour.end(outcome);
        EXPECT_EQ(detour.step(known, {peer(1)}), PairingDetour::Step(PairingDetour::ReturnTo{peer(1)}));
        EXPECT_EQ(detour.step(known, {peer(2)}), PairingDetour::Step(PairingDetour::WaitForPrevious{}));
        // The previous host is reachable but no longer known, so there is nothing to return to and
        // the detour finishes instead of waiting.
        EXPECT_EQ(detour.step({known[1]}, {peer(1)}), PairingDetour::Step(PairingDetour::Finished{}));
    }
}

} // namespace
} // namespace skarvo
