// HostReachabilityTests.cpp
//
// Which of the host's addresses are offered, in which order, and how the record reads leniently.
#include "StreamCore/Json/JsonCoding.hpp"
#include "StreamCore/Network/HostReachability.hpp"
#include "StreamCore/Network/PhoneNetwork.hpp"

#include "Support/JsonExpectations.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

using Flags = InterfaceIPv6Flags;

// A mistyped address in a table is recorded as a failure, and value_or then supplies a default
// address, so the empty optional is never dereferenced and the test runs on.
IPAddress ip(std::string_view text) {
    auto parsed = IPAddress::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(IPAddress{});
}

// Makes an interface address that is up and not loopback, so that a row states only what matters
// to it. Tests that need the opposite change isUp or isLoopback on the result.
InterfaceAddress up(std::string_view name, std::string_view address, Flags flags = {}) {
    return InterfaceAddress{std::string(name), ip(address), true, false, flags};
}

ReachableAddress offer(std::string_view address, AddressKind kind) { return ReachableAddress{ip(address), kind}; }

// offered() leaves out unusable candidates, then lists overlay before global before local. Within
// a kind, plain addresses come before secured or temporary ones, and equals keep the order of the
// interfaces. The interface can outweigh the range: 2001:db8::1 is global on en0 but overlay on
// the tunnel wg0.
TEST(HostReachability, OffersOverlayThenGlobalThenLocalAddresses) {
    using K = AddressKind;
    // Its name and address would both be accepted, so the cleared flag alone must keep it out.
    InterfaceAddress upNotRunning = up("en1", "192.168.7.7");
    upNotRunning.isUp = false;
    InterfaceAddress loopback = up("lo0", "127.0.0.1");
    loopback.isLoopback = true;
    // Neither the name nor the address suggests loopback here, which proves that the flag itself
    // is honoured.
    InterfaceAddress loopbackFlagOnly = up("eth9", "10.9.9.9");
    loopbackFlagOnly.isLoopback = true;

    struct Case {
        const char* name;
        std::vector<InterfaceAddress> interfaces;
        std::vector<ReachableAddress> expected;
    };
    const Case cases[] = {
        {"the usual laptop",
         {up("en0", "192.168.1.20"), up("en0", "2001:db8::5", Flags::secured), up("en0", "2001:db8::99", Flags::temporary),
          up("utun3", "100.100.1.2"), loopback},
         {offer("100.100.1.2", K::overlay), offer("2001:db8::5", K::global), offer("192.168.1.20", K::local)}},
        {"a temporary address is kept where the interface has no stable one, after the others",
         {up("en0", "2001:db8::aa", Flags::temporary), up("en1", "2001:db8::bb"), up("en0", "10.0.0.2")},
         {offer("2001:db8::bb", K::global), offer("2001:db8::aa", K::global), offer("10.0.0.2", K::local)}},
        {"plain addresses keep their order; secured after plain",
         {up("en0", "2001:db8::3", Flags::secured), up("en0", "2001:db8::1"), up("en1", "2001:db8::2")},
         {offer("2001:db8::1", K::global), offer("2001:db8::2", K::global), offer("2001:db8::3", K::global)}},
        {"IPv4 ranks with plain IPv6 and keeps its place",
         {up("en0", "fd00::7", Flags::secured), up("en0", "192.168.1.4"), up("en0", "fd00::8")},
         {offer("192.168.1.4", K::local), offer("fd00::8", K::local), offer("fd00::7", K::local)}},
        {"unusable flags and down interfaces are never offered",
         {up("en0", "2001:db8::1", Flags::deprecated), up("en0", "2001:db8::2", Flags::tentative),
          up("en0", "2001:db8::3", Flags::duplicated), up("en0", "2001:db8::4", Flags::detached | Flags::secured),
          upNotRunning, loopbackFlagOnly},
         {}},
        {"a tunnel's private address is overlay; its link-local one is still dropped",
         {up("wg0", "10.8.0.2"), up("wg0", "fe80::1"), up("utun1", "fd7a:115c::1"), up("wg0", "2001:db8::1")},
         {offer("10.8.0.2", K::overlay), offer("fd7a:115c::1", K::overlay), offer("2001:db8::1", K::overlay)}},
        {"ranges decide the kind; special ranges are dropped",
         {up("en0", "100.64.0.1"), up("en0", "100.63.0.1"), up("en0", "192.0.0.8"), up("en0", "198.18.0.1"),
          up("en0", "0.1.2.3"), up("en0", "fec0::1"), up("en0", "169.254.3.3"), up("en0", "224.0.0.1"),
          up("en0", "ff02::1"), up("en0", "0.0.0.0"), up("en0", "::"), up("en0", "::1"), up("en0", "127.0.0.2"),
          up("en0", "::ffff:192.168.1.1"), up("en0", "240.0.0.1")},
         {offer("100.63.0.1", K::global), offer("100.64.0.1", K::local)}},
        {"the same address twice is listed once, with the kind of its first usable occurrence",
         {up("en0", "10.0.0.5"), up("utun0", "10.0.0.5"), up("en1", "10.0.0.5")},
         {offer("10.0.0.5", K::local)}},
        {"an ignored interface leaves the kind to the next occurrence",
         {up("bridge0", "10.0.0.5"), up("utun0", "10.0.0.5")},
         {offer("10.0.0.5", K::overlay)}},
        {"ignored interfaces contribute nothing",
         {up("bridge100", "192.168.2.1"), up("awdl0", "2001:db8::1"), up("llw0", "fd00::1"), up("docker0", "172.17.0.1")},
         {}},
        {"nothing usable gives no addresses", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HostReachability record = HostReachability::offered(5050, c.interfaces);
        EXPECT_EQ(record.port, 5050);
        // Vectors compare element by element, so the order and the kinds are checked along with
        // the addresses.
        EXPECT_EQ(record.addresses, c.expected);
    }
}

// Rank is looked up by address among all candidates, including those that are later dropped. These
// two cases fix that behaviour, since a rank taken from the kept entry itself would give another
// order.
TEST(HostReachability, RankComesFromTheFirstCandidateWithTheAddress) {
    using K = AddressKind;
    // en0's temporary ::7 is dropped because en0 has a stable address, yet as the first
    // candidate holding ::7 it ranks the plain ::7 kept from en1 behind ::8.
    const std::vector<InterfaceAddress> droppedAsTemporary{up("en0", "2001:db8::9"), up("en0", "2001:db8::7", Flags::temporary),
                                                           up("en1", "2001:db8::7"), up("en1", "2001:db8::8")};
    // Ranked by its own plain flags, en1's ::7 would stand before ::8, as it does in the input.
    // The temporary rank found on en0 moves it to the end.
    EXPECT_EQ(HostReachability::offered(1, droppedAsTemporary).addresses,
              (std::vector<ReachableAddress>{offer("2001:db8::9", K::global), offer("2001:db8::8", K::global),
                                             offer("2001:db8::7", K::global)}));

    // en0's fec0::1 has no kind and is dropped; the tunnel's copy is kept as overlay with the
    // rank of en0's temporary flag.
    const std::vector<InterfaceAddress> droppedForItsRange{up("en0", "fec0::1", Flags::temporary), up("utun0", "fec0::1"),
                                                           up("utun0", "10.1.1.1")};
    EXPECT_EQ(HostReachability::offered(1, droppedForItsRange).addresses,
              (std::vector<ReachableAddress>{offer("10.1.1.1", K::overlay), offer("fec0::1", K::overlay)}));
}

// Twelve candidates compete for eight places. The overlay and global addresses are added last on
// purpose: if the list were cut before ordering, both would be lost.
TEST(HostReachability, KeepsAtMostEightAddressesAfterOrdering) {
    std::vector<InterfaceAddress> interfaces;
    for (int i = 1; i <= 10; ++i)
        interfaces.push_back(up("en0", "192.168.1." + std::to_string(i)));
    interfaces.push_back(up("utun0", "100.100.0.1"));
    interfaces.push_back(up("en0", "2001:db8::1"));
    const HostReachability record = HostReachability::offered(1, interfaces);
    // Must stop the test on a mismatch, because the lines below index up to element 7.
    ASSERT_EQ(record.addresses.size(), HostReachability::kMaxAddresses);
    EXPECT_EQ(record.addresses[0], offer("100.100.0.1", AddressKind::overlay));
    EXPECT_EQ(record.addresses[1], offer("2001:db8::1", AddressKind::global));
    // Two places go to the overlay and global addresses, which leaves six for the local ones in
    // input order, so the last is 192.168.1.6.
    EXPECT_EQ(record.addresses[7], offer("192.168.1.6", AddressKind::local));

    std::vector<ReachableAddress> nine(9, offer("10.0.0.1", AddressKind::local));
    // The constructor cuts to eight as well but does not remove duplicates: nine equal entries
    // give eight, not one. Removing repeats is done by offered() and by the JSON reader.
    EXPECT_EQ(HostReachability(7, nine).addresses.size(), 8u);
}

TEST(HostReachability, WritesPortAndAddressesAsGoldenJson) {
    const HostReachability record(5050, {offer("100.100.1.2", AddressKind::overlay), offer("2001:db8::5", AddressKind::global),
                                        offer("192.168.1.20", AddressKind::local)});
    // Members are in alphabetical order, address before kind and addresses before port. Unlike the
    // payload tests, the next check compares the text itself, so the writer's order and spacing
    // are fixed too.
    const std::string golden = R"({"addresses":[{"address":"100.100.1.2","kind":"overlay"},)"
                               R"({"address":"2001:db8::5","kind":"global"},)"
                               R"({"address":"192.168.1.20","kind":"local"}],"port":5050})";
    EXPECT_EQ(encodeJsonText(record), golden);
    // Reading is looser than writing: the text below has its members in another order, and its
    // upper-case 2001:DB8::5 parses to the same address.
    EXPECT_EQ(decodeJsonText<HostReachability>(golden), record);
    // Member order and unknown members do not matter.
    EXPECT_EQ(decodeJsonText<HostReachability>(
                  R"({"port":5050,"future":true,"addresses":[{"kind":"overlay","address":"100.100.1.2","x":0},)"
                  R"({"kind":"global","address":"2001:DB8::5"},{"address":"192.168.1.20","kind":"local"}]})"),
              record);
    // Port 0 and an empty list are both valid to read; code that connects has to expect them.
    EXPECT_EQ(decodeJsonText<HostReachability>(R"({"port":0,"addresses":[]})"), HostReachability(0, {}));
}

TEST(HostReachability, ReadingDropsOnlyTheEntriesItCannotUse) {
    const std::string good = R"({"address":"192.168.1.20","kind":"local"})";
    // The entries between the two good ones are unusable in different ways: a host name in place
    // of an address, kinds that do not exist, values that are not objects, and a missing member.
    // The second good entry is a repeat, so one address remains.
    const std::string text = R"({"port":5050,"addresses":[)" + good + "," +
                             R"({"address":"mac.local","kind":"local"},)"
                             R"({"address":"10.0.0.1","kind":"satellite"},)"
                             R"({"address":"10.0.0.2","kind":"manual"},)"
                             R"(42,null,{"address":"10.0.0.3"},{"kind":"global"},)" +
                             good + "]}";
    EXPECT_EQ(decodeJsonText<HostReachability>(text), HostReachability(5050, {offer("192.168.1.20", AddressKind::local)}));

    // A repeated address is dropped even with another kind; the first eight kept are the record.
    std::string many = R"({"port":1,"addresses":[{"address":"10.0.0.1","kind":"local"},{"address":"10.0.0.1","kind":"global"})";
    for (int i = 2; i <= 12; ++i)
        many += R"(,{"address":"10.0.0.)" + std::to_string(i) + R"(","kind":"local"})";
    many += "]}";
    const HostReachability record = decodeJsonText<HostReachability>(many);
    ASSERT_EQ(record.addresses.size(), 8u);
    EXPECT_EQ(record.addresses[0], offer("10.0.0.1", AddressKind::local));
    // The repeat takes up no place: had it counted towards the eight, the last address would be
    // 10.0.0.7. The first entry keeps its kind, local, and the later global one is ignored.
    EXPECT_EQ(record.addresses[7], offer("10.0.0.8", AddressKind::local));
}

// Bad entries are skipped, but the port and the list itself are required. A port must fit in 16
// bits, so 65536 and -1 are corrupted data, and a list that is null or an object is an error
// rather than an empty list.
TEST(HostReachability, ReadingFailsOnlyForThePortOrTheList) {
    using C = DecodingError::Category;
    struct Case {
        const char* json;
        C category;
        const char* path;
    };
    const Case cases[] = {
        {R"({"addresses":[]})", C::KeyNotFound, "port"},
        {R"({"port":65536,"addresses":[]})", C::DataCorrupted, "port"},
        {R"({"port":-1,"addresses":[]})", C::DataCorrupted, "port"},
        {R"({"port":"5050","addresses":[]})", C::TypeMismatch, "port"},
        {R"({"port":5050})", C::KeyNotFound, "addresses"},
        {R"({"port":5050,"addresses":null})", C::ValueNotFound, "addresses"},
        {R"({"port":5050,"addresses":{"address":"10.0.0.1","kind":"local"}})", C::TypeMismatch, "addresses"},
        {R"([5050])", C::TypeMismatch, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // No description is given, so only the category and the path are compared.
        testing::expectDecodingFailure<HostReachability>(c.json, {c.category, c.path});
    }
}

TEST(AddressKind, TravelsAsItsTextAndRefusesOthers) {
    // Runs over kAllAddressKinds, so a kind added there is checked in both conversions without
    // changing this test.
    for (AddressKind kind : kAllAddressKinds) {
        SCOPED_TRACE(std::string(rawValue(kind)));
        EXPECT_EQ(addressKindFromRawValue(rawValue(kind)), kind);
        EXPECT_EQ(decodeJsonText<AddressKind>(encodeJsonText(kind)), kind);
    }
    EXPECT_EQ(encodeJsonText(AddressKind::overlay), R"("overlay")");
    EXPECT_FALSE(addressKindFromRawValue("Local"));
    EXPECT_THROW(decodeJsonText<AddressKind>(R"("Global")"), DecodingError);
    // An entry decoded on its own throws when its kind is missing; the leniency lies in how
    // HostReachability reads its list, not in the entry.
    EXPECT_THROW(decodeJsonText<ReachableAddress>(R"({"address":"10.0.0.1"})"), DecodingError);
}

// The expected pair says first whether there is a usable address and then whether one is on a
// tunnel. A tunnel address sets both, so {false, true} does not occur in the table.
TEST(PhoneNetwork, SummarisesUsableAndTunnelAddresses) {
    // Both variants reuse the address of the "wifi" row, which counts there, so only the changed
    // flag can explain why they do not count.
    InterfaceAddress down = up("en0", "192.168.1.20");
    down.isUp = false;
    InterfaceAddress loopbackFlag = up("en0", "192.168.1.20");
    loopbackFlag.isLoopback = true;
    struct Case {
        const char* name;
        std::vector<InterfaceAddress> interfaces;
        PhoneNetwork expected;
    };
    // The rules are looser than those of HostReachability::offered(), which drops deprecated and
    // multicast addresses. A tunnel with nothing but a link-local address does not count, since an
    // interface can have one without being connected to anything.
    const Case cases[] = {
        {"nothing", {}, {false, false}},
        {"only loopback and peer-to-peer", {up("lo0", "127.0.0.1"), up("lo0", "::1"), up("awdl0", "fe80::1")}, {false, false}},
        {"wifi", {up("en0", "192.168.1.20")}, {true, false}},
        {"tunnel with only link-local", {up("utun0", "fe80::1")}, {false, false}},
        {"tunnel", {up("utun0", "100.100.1.2")}, {true, true}},
        {"tunnel beside wifi", {up("en0", "192.168.1.20"), up("wg0", "10.8.0.2")}, {true, true}},
        {"down or loopback-flagged interfaces", {down, loopbackFlag}, {false, false}},
        {"unspecified and link-local", {up("en0", "0.0.0.0"), up("en0", "169.254.1.1"), up("en0", "::")}, {false, false}},
        // Flags and multicast are not looked at here.
        {"deprecated address still counts", {up("en0", "2001:db8::1", Flags::deprecated)}, {true, false}},
        {"multicast still counts", {up("utun2", "224.0.0.1")}, {true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PhoneNetwork::fromInterfaces(c.interfaces), c.expected);
    }
}

} // namespace
} // namespace skarvo
