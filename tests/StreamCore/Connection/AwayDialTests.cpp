// AwayDialTests.cpp
//
// The two-leg schedule of a dial from away, and the reason shown when both legs fail.
#include "StreamCore/Connection/AwayDial.hpp"
#include "StreamCore/Connection/HostAddresses.hpp"
#include "StreamCore/Connection/HostUnreachable.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace skarvo {
namespace {

using Leg = AwayDial::Leg;
using Poll = AwayDial::Poll;
using Seconds = AwayDial::Seconds;

// Builds the expected answer of a poll. A poll without a wake-up time is taken to be the end of
// the dial, so passing nullopt for wakeAt also sets isOver.
Poll poll(std::vector<Leg> start, std::optional<double> remoteSeconds, std::optional<double> wakeAt) {
    Poll p;
    p.start = std::move(start);
    if (remoteSeconds)
        p.remoteSeconds = Seconds{*remoteSeconds};
    if (wakeAt)
        p.wakeAt = Seconds{*wakeAt};
    p.isOver = !wakeAt;
    return p;
}

TEST(AwayDial, TheRemoteLegFollowsOneSecondLaterUnlessTheAddressesLegEndedFirst) {
    // With both legs, the addresses leg starts at 0 and the remote leg at 1.0. The whole dial has
    // 10 seconds, so the remote leg is told it has 10 - 1 = 9 left. A later poll with nothing to
    // start still names the deadline as its wake-up.
    AwayDial both = *AwayDial::make(true, true);
    EXPECT_TRUE(both.hasRemote());
    EXPECT_EQ(both.poll(Seconds{0}), poll({Leg::addresses}, std::nullopt, 1.0));
    EXPECT_EQ(both.poll(Seconds{1.0}), poll({Leg::remote}, 9.0, 10.0));
    EXPECT_EQ(both.poll(Seconds{5}), poll({}, std::nullopt, 10.0));
    EXPECT_EQ(both.poll(Seconds{10}), poll({}, std::nullopt, std::nullopt)); // ends with legs running

    AwayDial early = *AwayDial::make(true, true);
    early.poll(Seconds{0});
    // The end of the addresses leg lifts the one-second wait: the next poll, at 0.3, starts the
    // remote leg with 10 - 0.3 = 9.7 seconds. Once that leg has ended too, the dial is over well
    // before its deadline.
    early.ended(Leg::addresses);
    EXPECT_EQ(early.poll(Seconds{0.3}), poll({Leg::remote}, 9.7, 10.0));
    early.ended(Leg::remote);
    EXPECT_EQ(early.poll(Seconds{0.4}), poll({}, std::nullopt, std::nullopt));

    AwayDial remoteOnly = *AwayDial::make(false, true);
    // With no addresses leg to wait for, the remote leg starts on the first poll. Its 9.5 seconds
    // show that the deadline counts from time zero, not from that poll.
    EXPECT_EQ(remoteOnly.poll(Seconds{0.5}), poll({Leg::remote}, 9.5, 10.0));
    remoteOnly.ended(Leg::addresses); // an absent leg stays absent
    // The comparison is with a dial that was polled but never told of an end, so ended() for the
    // absent leg must leave the state as it was. The two were polled at 0.5 and at 0 and are still
    // equal.
    EXPECT_EQ(remoteOnly, []{ AwayDial d = *AwayDial::make(false, true); d.poll(Seconds{0}); return d; }());

    AwayDial addressesOnly = *AwayDial::make(true, false);
    EXPECT_FALSE(addressesOnly.hasRemote());
    // There is no remote leg to wake up for at 1.0, so the first wake-up is already the deadline.
    EXPECT_EQ(addressesOnly.poll(Seconds{0}), poll({Leg::addresses}, std::nullopt, 10.0));
    addressesOnly.ended(Leg::addresses);
    EXPECT_EQ(addressesOnly.poll(Seconds{0.1}), poll({}, std::nullopt, std::nullopt));

    EXPECT_FALSE(AwayDial::make(false, false));
    AwayDial notANumber = *AwayDial::make(true, true);
    // Comparisons with NaN are false, so a plain test for "now is past the deadline" would let the
    // dial run on without end. A time that is not a number ends it instead.
    EXPECT_TRUE(notANumber.poll(Seconds{std::numeric_limits<double>::quiet_NaN()}).isOver);
}

TEST(AwayDial, ConnectingNamesTheRunningLegsToCancelAndEndsTheDial) {
    AwayDial running = *AwayDial::make(true, true);
    running.poll(Seconds{0});
    running.poll(Seconds{1});
    // The answer lists the other legs that are still running, which the caller has to cancel. The
    // leg that connected is not among them.
    EXPECT_EQ(running.connected(Leg::addresses), std::vector<Leg>{Leg::remote});
    EXPECT_TRUE(running.poll(Seconds{1.5}).isOver);

    AwayDial waiting = *AwayDial::make(true, true);
    waiting.poll(Seconds{0});
    // The remote leg has not started by then, so there is nothing to cancel, and the poll at 0.5
    // reports the end rather than starting it later.
    EXPECT_TRUE(waiting.connected(Leg::addresses).empty());
    EXPECT_TRUE(waiting.poll(Seconds{0.5}).isOver);
}

TEST(HostUnreachable, DiagnosisTakesTheFirstRuleThatApplies) {
    HostAddresses empty, overlayOnly, local;
    overlayOnly.entries = {RememberedAddress{"10.8.0.1", std::nullopt, AddressKind::overlay}};
    local.entries = {RememberedAddress{"10.0.0.7", std::nullopt, AddressKind::local}};
    // The first flag says whether the phone has a network, the second whether it has a tunnel.
    const PhoneNetwork offline{false, false}, plain{true, false}, tunnel{true, true};
    struct Case {
        const char* name;
        // A reference, so the memories declared above must outlive the table.
        const HostAddresses& addresses;
        PhoneNetwork phone;
        std::optional<RemoteAccess> access;
        std::optional<RemoteDialFailure> failure;
        HostUnreachable expected;
    };
    // The rules apply in this order: no network, the remote leg's own failure, overlay addresses
    // without a tunnel, remote access off or unsupported, and otherwise no answer. "remote
    // blocked" would also fit the tunnel rule, and "overlay only without a tunnel" also has remote
    // access off, yet the earlier rule decides each time. An empty memory needs its own case
    // because "every address is an overlay address" is trivially true of no addresses.
    const Case cases[] = {
        {"no network beats a remote failure", local, offline, RemoteAccess::on, RemoteDialFailure::networkBlocked,
         HostUnreachable::offline},
        {"remote blocked", overlayOnly, plain, RemoteAccess::off, RemoteDialFailure::networkBlocked,
         HostUnreachable::networkBlocked},
        {"remote silent", local, plain, std::nullopt, RemoteDialFailure::noAnswer, HostUnreachable::noAnswer},
        {"remote not admitted", local, tunnel, RemoteAccess::on, RemoteDialFailure::notAdmitted,
         HostUnreachable::notAdmitted},
        {"overlay only without a tunnel", overlayOnly, plain, RemoteAccess::off, std::nullopt, HostUnreachable::tunnelOff},
        {"overlay only with a tunnel", overlayOnly, tunnel, RemoteAccess::off, std::nullopt,
         HostUnreachable::remoteAccessOff},
        {"empty memory is no tunnel problem", empty, plain, std::nullopt, std::nullopt, HostUnreachable::noAnswer},
        {"remote access off", local, plain, RemoteAccess::off, std::nullopt, HostUnreachable::remoteAccessOff},
        {"remote access unsupported", local, plain, RemoteAccess::unsupported, std::nullopt,
         HostUnreachable::remoteAccessOff},
        {"remote access on", local, plain, RemoteAccess::on, std::nullopt, HostUnreachable::noAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(diagnoseUnreachable(c.addresses, c.phone, c.access, c.failure), c.expected);
    }
}

} // namespace
} // namespace skarvo
