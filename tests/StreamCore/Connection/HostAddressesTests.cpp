// HostAddressesTests.cpp
//
// The address memory of one host: ids and candidate texts, learning and trimming, typed
// addresses, the dial order for each network, and the first diagnosis.
#include "StreamCore/Connection/HostAddresses.hpp"

#include "Support/JsonExpectations.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skarvo {
namespace {

// Shortens the timestamps below, which are plain seconds and matter by their order.
Date at(double seconds) { return Date{seconds}; }

// The text must be a valid IP address, since the parse result is dereferenced unchecked. Host
// names go through ManualAddress or entry() instead.
ReachableAddress reachable(std::string_view text, AddressKind kind) { return {*IPAddress::parse(text), kind}; }

// A port or time that is left out stays missing in the entry, which is not the same as 0: an entry
// without a port depends on the learned one, and an entry without times sorts last of its kind.
RememberedAddress entry(std::string host, AddressKind kind, std::optional<std::uint16_t> port = std::nullopt,
                        std::optional<double> learned = std::nullopt, std::optional<double> worked = std::nullopt) {
    return RememberedAddress{std::move(host), port,
                             kind,            learned ? std::optional(at(*learned)) : std::nullopt,
                             worked ? std::optional(at(*worked)) : std::nullopt};
}

std::vector<std::string> hostsOf(const std::vector<RememberedAddress>& entries) {
    std::vector<std::string> hosts;
    for (const RememberedAddress& e : entries)
        hosts.push_back(e.host);
    return hosts;
}

// The kind is added because description() leaves it out. Otherwise a typed and a learned candidate
// with the same host and port would read the same in the lists.
std::vector<std::string> descriptions(const std::vector<AddressCandidate>& candidates) {
    std::vector<std::string> texts;
    for (const AddressCandidate& c : candidates)
        texts.push_back(c.description() + " " + std::string(rawValue(c.kind)));
    return texts;
}

TEST(HostAddresses, IdsAndCandidateTextsHaveTheirFixedForms) {
    // An id is the kind, the host and the port with spaces between them. Without a port the last
    // space remains, and code that removes an entry by its id has to include it.
    EXPECT_EQ(entry("10.0.0.7", AddressKind::local).id(), "local 10.0.0.7 ");
    EXPECT_EQ(entry("10.0.0.7", AddressKind::local, 5123).id(), "local 10.0.0.7 5123");
    // An IPv6 address contains colons itself, so it goes in brackets to set the port apart.
    EXPECT_EQ((AddressCandidate{"fe80::1", 5123, AddressKind::local}.description()), "[fe80::1]:5123");
    EXPECT_EQ((AddressCandidate{"10.0.0.7", 5123, AddressKind::local}.description()), "10.0.0.7:5123");
    EXPECT_EQ((AddressCandidate{"mac.local", 1, AddressKind::manual}.description()), "mac.local:1");
    // The kind counts in equality and in the hash.
    const AddressCandidate a{"10.0.0.7", 5123, AddressKind::local}, b{"10.0.0.7", 5123, AddressKind::manual};
    EXPECT_NE(a, b);
    EXPECT_EQ(std::hash<AddressCandidate>{}(a), std::hash<AddressCandidate>{}(AddressCandidate(a)));
}

TEST(HostAddresses, LearningAgainKeepsOneEntryPerHostMovesLearnedAtKeepsWorkedAtAndUpdatesTheKind) {
    HostAddresses mac;
    mac.learn(HostReachability(5123, {reachable("10.0.0.7", AddressKind::local),
                                     reachable("2001:db8::7", AddressKind::global)}),
              at(100));
    // Stamps the entry before it is learned again, so that the second learning could lose the time
    // if it rebuilt the entry.
    mac.worked({"10.0.0.7", 5123, AddressKind::local}, at(150));
    // A typed entry for the same host is no match: both stay.
    ASSERT_TRUE(mac.addManual(ManualAddress("10.0.0.7", ""), at(160)));
    // The learned entry is found by its host even though its kind changed from local to overlay.
    // It is updated in its place: the kind is replaced and learnedAt moves from 100 to 200, while
    // workedAt stays at 150. The port becomes 6000 for the whole memory.
    mac.learn(HostReachability(6000, {reachable("10.0.0.7", AddressKind::overlay)}), at(200));

    EXPECT_EQ(mac.port, 6000);
    const std::vector<RememberedAddress> expected = {
        entry("10.0.0.7", AddressKind::overlay, std::nullopt, 200, 150),
        entry("2001:db8::7", AddressKind::global, std::nullopt, 100), // no longer reported, still kept
        entry("10.0.0.7", AddressKind::manual, std::nullopt, 160),
    };
    EXPECT_EQ(mac.entries, expected);
}

TEST(HostAddresses, LearningSkipsManualAddressesTheHostSends) {
    HostAddresses mac;
    // The address is skipped but the port beside it is still taken. isEmpty() is true all the
    // same, so it does not count a port.
    mac.learn(HostReachability(1, {reachable("10.0.0.9", AddressKind::manual)}), at(1));
    EXPECT_TRUE(mac.isEmpty());
    EXPECT_EQ(mac.port, 1);
}

TEST(HostAddresses, TrimmingLeavesRoomForTypedAddressesAndKeepsTheFreshestLearnedOnes) {
    struct Case {
        const char* name;
        int typed;
        std::vector<std::string> keptLearned;
    };
    // A memory holds twelve entries, and learned ones get what the typed ones leave: 12 - 10 = 2
    // places with ten typed. With thirteen typed the room is none, not a negative number. Two
    // typed and five learned make seven, so nothing is dropped.
    const Case cases[] = {
        {"twelve typed leave no room", 12, {}},
        {"thirteen typed leave no room", 13, {}},
        {"ten typed leave two", 10, {"10.0.1.2", "10.0.1.4"}},
        {"few typed keep all", 2, {"10.0.1.1", "10.0.1.2", "10.0.1.3", "10.0.1.4", "10.0.1.5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostAddresses mac;
        // Five learned hosts: .2 worked recently, .4 was learned last; the rest are older.
        for (int i = 1; i <= 5; ++i)
            mac.entries.push_back(entry("10.0.1." + std::to_string(i), AddressKind::local, std::nullopt, 10 + i,
                                        i == 2 ? std::optional<double>(500) : std::nullopt));
        // Index 3 is 10.0.1.4. Freshness counts both times, so .2 with 500 (worked) and .4 with
        // 400 (learned) come before the others, which have 11, 13 and 15.
        mac.entries[3].learnedAt = at(400);
        for (int i = 0; i < c.typed; ++i)
            mac.entries.push_back(entry("typed" + std::to_string(i), AddressKind::manual, std::nullopt, 1));
        // The host reports no address, so this call stamps nothing and only sets the port and
        // trims. The entries were put in directly above, which does no trimming.
        mac.learn(HostReachability(5123, {}), at(50));
        EXPECT_EQ(hostsOf(mac.learned()), c.keptLearned);
        // Typed addresses are not trimmed, not even when there are more of them than the memory's
        // twelve places.
        EXPECT_EQ(mac.manual().size(), static_cast<std::size_t>(c.typed));
    }
}

TEST(HostAddresses, WorkedStampsEveryEntryThatTheCandidateDialledWhateverItsKind) {
    HostAddresses mac;
    mac.entries = {entry("10.0.0.7", AddressKind::local), entry("10.0.0.7", AddressKind::manual, 6000),
                   entry("10.0.0.7", AddressKind::manual), entry("10.0.0.8", AddressKind::local)};
    // An entry matches when its host is the candidate's and its port is too, where an entry
    // without a port uses the learned one. The kind plays no part: a local candidate stamps the
    // typed entry here.
    mac.worked({"10.0.0.7", 6000, AddressKind::local}, at(9));
    // No learned port yet: only the typed entry with port 6000 matches.
    EXPECT_EQ(mac.entries[1].workedAt, at(9));
    EXPECT_FALSE(mac.entries[0].workedAt);
    EXPECT_FALSE(mac.entries[2].workedAt);
    // With the learned port at 6000, the two entries without a port of their own would be dialled
    // there as well, so the next call stamps all three entries for this host. The fourth has
    // another host and stays untouched.
    mac.port = 6000;
    mac.worked({"10.0.0.7", 6000, AddressKind::manual}, at(10));
    EXPECT_EQ(mac.entries[0].workedAt, at(10));
    EXPECT_EQ(mac.entries[1].workedAt, at(10));
    EXPECT_EQ(mac.entries[2].workedAt, at(10));
    EXPECT_FALSE(mac.entries[3].workedAt);
}

TEST(HostAddresses, TypedAddressesAreAddedOnceAndRemovedOnlyByTheirId) {
    HostAddresses mac;
    EXPECT_TRUE(mac.addManual(ManualAddress("mac.local", ""), at(1)));
    // Case, the dot at the end of the name and a port of blanks make no difference, so this is the
    // address that is already there: addManual() returns false and adds nothing. The next line
    // differs in its port and counts as another address.
    EXPECT_FALSE(mac.addManual(ManualAddress("MAC.local.", " "), at(2)));
    EXPECT_TRUE(mac.addManual(ManualAddress("mac.local", "6000"), at(3)));
    mac.entries.push_back(entry("mac.local", AddressKind::local));
    ASSERT_EQ(mac.entries.size(), 3u);

    // The id includes the port, so this removes the entry with 6000 and leaves the one without a
    // port. An id that matches nothing, like the last one, is ignored.
    mac.removeManual("manual mac.local 6000");
    mac.removeManual("local mac.local "); // a learned entry: never removed this way
    mac.removeManual("manual nowhere ");
    EXPECT_EQ(mac.entries, (std::vector<RememberedAddress>{entry("mac.local", AddressKind::manual, std::nullopt, 1),
                                                           entry("mac.local", AddressKind::local)}));
}

TEST(HostAddresses, CandidatesFollowTheNetworksOrderOfKindsThenRecencyWithoutRepeats) {
    HostAddresses mac;
    mac.port = 5123;
    mac.entries = {
        entry("10.8.0.1", AddressKind::overlay, std::nullopt, 10),
        entry("192.168.1.2", AddressKind::local, std::nullopt, 10),
        entry("192.168.1.3", AddressKind::local, std::nullopt, 30), // learned last
        entry("192.168.1.4", AddressKind::local, std::nullopt, 5, 40), // worked
        entry("203.0.113.9", AddressKind::global, std::nullopt, 10),
        entry("mac.local", AddressKind::manual, 7000, 10),
        entry("mac.local", AddressKind::manual, 7000, 11), // same candidate again
        entry("192.168.1.2", AddressKind::manual, std::nullopt, 20),
        entry("192.168.1.1", AddressKind::local), // never learned or worked: last of its kind
    };
    // Without a tunnel the kinds go global, manual, local, overlay. Within a kind the later of the
    // two times decides: for the local ones 40 (worked), 30, 10 and none, and for the typed ones
    // 20 before 11.
    const std::vector<std::string> withoutTunnel = {
        "203.0.113.9:5123 global",  "192.168.1.2:5123 manual", "mac.local:7000 manual",
        "192.168.1.4:5123 local",   "192.168.1.3:5123 local",  "192.168.1.2:5123 local",
        "192.168.1.1:5123 local",   "10.8.0.1:5123 overlay",
    };
    EXPECT_EQ(descriptions(mac.candidates({true, false})), withoutTunnel);
    EXPECT_EQ(descriptions(mac.candidates({false, false})), withoutTunnel); // having a network changes nothing
    // A tunnel moves the overlay address from last to first and leaves the order of the others as
    // it was.
    const std::vector<std::string> withTunnel = {
        "10.8.0.1:5123 overlay",  "203.0.113.9:5123 global", "192.168.1.2:5123 manual", "mac.local:7000 manual",
        "192.168.1.4:5123 local", "192.168.1.3:5123 local",  "192.168.1.2:5123 local", "192.168.1.1:5123 local",
    };
    EXPECT_EQ(descriptions(mac.candidates({true, true})), withTunnel);
}

TEST(HostAddresses, AnAddressWithoutAPortIsDialledOnlyOnceThePortIsLearned) {
    HostAddresses mac;
    mac.addManual(ManualAddress("10.0.0.7", ""), at(1));
    mac.addManual(ManualAddress("10.0.0.8", "6000"), at(1));
    // The first address has no port and none has been learned, so it is left out of the list but
    // stays in memory. Learning 5123 below makes it a candidate, while the other keeps its typed
    // port 6000.
    EXPECT_EQ(descriptions(mac.candidates({true, false})), std::vector<std::string>{"10.0.0.8:6000 manual"});
    mac.learn(HostReachability(5123, {}), at(2));
    EXPECT_EQ(descriptions(mac.candidates({true, false})),
              (std::vector<std::string>{"10.0.0.7:5123 manual", "10.0.0.8:6000 manual"}));
    EXPECT_TRUE(HostAddresses{}.candidates({true, true}).empty());
}

TEST(HostAddresses, DiagnosisLooksAtTheNetworkFirstThenAtOverlayOnlyMemories) {
    HostAddresses overlayOnly;
    overlayOnly.entries = {entry("10.8.0.1", AddressKind::overlay)};
    // A single local address is enough to make the missing tunnel no explanation, which the
    // "mixed, no tunnel" case relies on.
    HostAddresses mixed = overlayOnly;
    mixed.entries.push_back(entry("10.0.0.7", AddressKind::local));
    struct Case {
        const char* name;
        const HostAddresses& mac;
        PhoneNetwork network;
        HostUnreachable expected;
    };
    const HostAddresses empty;
    // A missing network is checked before the tunnel, so a phone that is offline with a tunnel
    // still counts as offline. The tunnel is named only when there are addresses and all of them
    // are overlay ones; an empty memory gives noAnswer.
    const Case cases[] = {
        {"offline with a tunnel", overlayOnly, {false, true}, HostUnreachable::offline},
        {"a tunnel", overlayOnly, {true, true}, HostUnreachable::noAnswer},
        {"overlay only, no tunnel", overlayOnly, {true, false}, HostUnreachable::tunnelOff},
        {"mixed, no tunnel", mixed, {true, false}, HostUnreachable::noAnswer},
        {"nothing remembered", empty, {true, false}, HostUnreachable::noAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.mac.diagnose(c.network), c.expected);
    }
}

TEST(HostAddresses, JsonDropsUnreadableEntriesAndLeavesOutMissingValues) {
    HostAddresses mac;
    mac.port = 5123;
    // Between them the two entries leave out each optional member once: the first has no port, the
    // second no times. These members must be absent from the JSON, not written as null or 0.
    mac.entries = {entry("10.0.0.7", AddressKind::local, std::nullopt, 100.5, 200),
                   entry("mac.local", AddressKind::manual, 6000)};
    testing::expectEncodes(mac, R"({"port":5123,"entries":[
        {"host":"10.0.0.7","kind":"local","learnedAt":100.5,"workedAt":200},
        {"host":"mac.local","port":6000,"kind":"manual"}]})");

    HostAddresses lossy;
    lossy.entries = {entry("10.0.0.7", AddressKind::local), entry("10.0.0.9", AddressKind::global)};
    // Of the six elements four are dropped: an unknown kind, a missing host, a port beyond 65,535
    // and a bare number. The readable ones around them survive in their order, and the missing
    // port of the memory is no error.
    testing::expectDecodes(R"({"entries":[{"host":"10.0.0.7","kind":"local"},{"host":"x","kind":"satellite"},
        {"kind":"local"},{"host":"10.0.0.8","kind":"local","port":70000},7,{"host":"10.0.0.9","kind":"global"}]})",
                           lossy);
    // Both the port and the list may be absent, which gives the same memory as a new one.
    testing::expectDecodes(R"({})", HostAddresses{});
    // An entry decoded on its own does throw. It is the list in HostAddresses that turns such a
    // failure into a dropped element.
    EXPECT_THROW(decodeJsonText<RememberedAddress>(R"({"host":"x","kind":"satellite"})"), DecodingError);
    EXPECT_THROW(decodeJsonText<RememberedAddress>(R"({"kind":"local"})"), DecodingError);
}

} // namespace
} // namespace skarvo
