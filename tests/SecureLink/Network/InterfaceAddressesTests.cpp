// InterfaceAddressesTests.cpp
//
// The kernel flag sources read from given texts and messages, one getifaddrs entry made into a
// record, and the real listing of this machine.
#include "SecureLink/Network/InterfaceAddresses.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace skarvo {
namespace {

using Flags = InterfaceIPv6Flags;

// Checks how IPv6 address flags and interface addresses are read on Linux, first from made-up
// input and then from the running machine. Text in the /proc layout and byte buffers built by
// NetlinkDump go through the two KernelAddressFlags parsers, and the resulting entries are
// compared whole and looked up by interface and address. Such a flag table is then handed to
// InterfaceAddresses::fromEntry together with hand-made socket addresses. The last three tests
// read the live system and check that its listings agree with each other. This helper turns
// address literals into the values compared, and records a failure for text that does not parse.
IPAddress ip(std::string_view text) {
    auto parsed = IPAddress::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(IPAddress{});
}

TEST(KernelAddressFlags, MapsTheKernelBitsToTheSharedFlagSet) {
    struct Case {
        const char* name;
        std::uint32_t kernel;
        Flags expected;
    };
    // Bits without a counterpart in the shared set are dropped, so a permanent address maps to the
    // empty set. The others carry over independently: a failed detection that is still tentative
    // yields both flags.
    const Case cases[] = {
        {"permanent", IFA_F_PERMANENT, {}},
        {"nodad and optimistic carry no meaning here", IFA_F_NODAD | IFA_F_OPTIMISTIC, {}},
        {"temporary", IFA_F_TEMPORARY, Flags::temporary},
        {"tentative", IFA_F_TENTATIVE, Flags::tentative},
        {"failed detection", IFA_F_DADFAILED | IFA_F_TENTATIVE, Flags{Flags::duplicated, Flags::tentative}},
        {"deprecated", IFA_F_DEPRECATED, Flags::deprecated},
        {"stable privacy", IFA_F_STABLE_PRIVACY | IFA_F_PERMANENT, Flags::secured},
        {"deprecated temporary", IFA_F_TEMPORARY | IFA_F_DEPRECATED, Flags{Flags::temporary, Flags::deprecated}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KernelAddressFlags::toIPv6Flags(c.kernel), c.expected);
    }
}

TEST(KernelAddressFlags, ReadsProcNetIfInet6Lines) {
    // The columns are address, interface index, prefix length, scope, flags and name, with the
    // numbers in hexadecimal. The first four lines are well formed. Each later one breaks one
    // rule: not an address, missing columns, too few digits, digits that are not hexadecimal, a
    // seventh column, an empty line. They must be skipped without losing the good lines before
    // them.
    const std::string text = "00000000000000000000000000000001 01 80 10 80       lo\n"
                             "fd000000000000000000000000000002 04 40 00 82     eth0\n"
                             "fe8000000000000000fc00fffe000001 04 40 20 80     eth0\n"
                             "20010db8000000000000000000000099 1a 40 00 21 wlp2s0\n"
                             "not-an-address 01 80 10 80 lo\n"
                             "20010db8000000000000000000000099 01 80 10\n"
                             "20010db800000000000000000000009 01 80 10 80 lo\n"
                             "20010db80000000000000000000000zz 01 80 10 80 lo\n"
                             "20010db8000000000000000000000001 01 80 10 80 lo extra\n"
                             "\n";
    const KernelAddressFlags flags = KernelAddressFlags::fromProcText(text);
    const std::vector<KernelAddressFlags::Entry> expected{
        {"lo", ip("::1"), 0x80},
        {"eth0", ip("fd00::2"), 0x82},
        {"eth0", ip("fe80::fc:ff:fe00:1"), 0x80},
        {"wlp2s0", ip("2001:db8::99"), 0x21},
    };
    EXPECT_EQ(flags.entries(), expected);
    // 0x21 is the deprecated bit 0x20 plus the temporary bit 0x01.
    EXPECT_EQ(flags.flagsOf("wlp2s0", ip("2001:db8::99")), Flags({Flags::temporary, Flags::deprecated}));
    // A listed address whose bits (0x82) map to nothing gives an empty set. That differs from the
    // two lookups below, which give no value because the interface or the address is not in the
    // table.
    EXPECT_EQ(flags.flagsOf("eth0", ip("fd00::2")), Flags{});
    EXPECT_FALSE(flags.flagsOf("eth1", ip("fd00::2")));
    EXPECT_FALSE(flags.flagsOf("eth0", ip("fd00::3")));
}

// Builds netlink messages the way the kernel lays them out.
class NetlinkDump {
public:
    // Appends one RTM_NEWADDR message: a fixed ifaddrmsg followed by the attributes in the order
    // given. The header's flag field is only eight bits wide, so a test that needs higher bits has
    // to pass an IFA_FLAGS attribute as well.
    void address(std::uint32_t sequence, std::uint32_t index, std::uint8_t headerFlags,
                 std::vector<std::pair<std::uint16_t, Bytes>> attributes) {
        Bytes body(sizeof(ifaddrmsg), 0);
        ifaddrmsg header{};
        header.ifa_family = AF_INET6;
        header.ifa_flags = headerFlags;
        header.ifa_index = index;
        std::memcpy(body.data(), &header, sizeof(header));
        for (const auto& [type, payload] : attributes) {
            rtattr attribute{};
            // The length counts the attribute header and payload but not the padding: 4 + 16 = 20
            // for an IPv6 address, 4 + 3 = 7 for the three-byte payload used below.
            attribute.rta_len = static_cast<unsigned short>(sizeof(rtattr) + payload.size());
            attribute.rta_type = type;
            append(body, &attribute, sizeof(attribute));
            body.insert(body.end(), payload.begin(), payload.end());
            // The next attribute must start on a four-byte boundary, so a length of 7 is filled up
            // to 8 with zeros.
            body.resize(NLMSG_ALIGN(body.size()), 0);
        }
        message(RTM_NEWADDR, sequence, body);
    }
    // Adds a message of any type to the end of the buffer, so several calls build one read holding
    // several messages. The default body is four zero bytes, the size of the status number that
    // ends a dump.
    void message(std::uint16_t type, std::uint32_t sequence, const Bytes& body = Bytes(4, 0)) {
        nlmsghdr header{};
        // As with attributes, the stated length leaves out the padding added below. An address
        // message with one IPv6 attribute has 16 + 8 + 20 = 44 bytes.
        header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_HDRLEN + body.size());
        header.nlmsg_type = type;
        header.nlmsg_seq = sequence;
        append(bytes, &header, sizeof(header));
        bytes.insert(bytes.end(), body.begin(), body.end());
        bytes.resize(NLMSG_ALIGN(bytes.size()), 0);
    }
    // Open to the tests, which pass it to the parser and also cut or overwrite it to make damaged
    // input.
    Bytes bytes;

private:
    static void append(Bytes& to, const void* data, std::size_t size) {
        const auto* begin = static_cast<const std::uint8_t*>(data);
        to.insert(to.end(), begin, begin + size);
    }
};

// Netlink numbers are in the host's byte order, so the value is copied as it lies in memory.
Bytes u32(std::uint32_t value) {
    Bytes out(4);
    std::memcpy(out.data(), &value, 4);
    return out;
}

// Takes the place of the system's index-to-name lookup, so the results do not depend on the
// interfaces of the machine running the tests. Only indexes 1 and 4 have names.
std::optional<std::string> names(std::uint32_t index) {
    static const std::map<std::uint32_t, std::string> known{{1, "lo"}, {4, "eth0"}};
    const auto found = known.find(index);
    if (found == known.end())
        return std::nullopt;
    return found->second;
}

TEST(KernelAddressFlags, ReadsAnAddressDumpWithItsFullFlagWord) {
    constexpr std::uint32_t kSeq = 7;
    NetlinkDump dump;
    dump.address(kSeq, 1, IFA_F_PERMANENT, {{IFA_ADDRESS, ip("::1").bytes()}});
    // The 32-bit attribute wins over the header's byte, which cannot hold the stable-privacy bit.
    dump.address(kSeq, 4, IFA_F_PERMANENT,
                 {{IFA_CACHEINFO, Bytes(16, 0)}, {IFA_ADDRESS, ip("2001:db8::5").bytes()},
                  {IFA_FLAGS, u32(IFA_F_STABLE_PRIVACY | IFA_F_PERMANENT)}});
    // A point-to-point address: IFA_LOCAL is ours, IFA_ADDRESS the far end.
    dump.address(kSeq, 4, 0, {{IFA_ADDRESS, ip("2001:db8::ff").bytes()}, {IFA_LOCAL, ip("2001:db8::6").bytes()}});
    // These three messages must each be skipped without marking the dump as failed.
    dump.address(kSeq, 9, 0, {{IFA_ADDRESS, ip("2001:db8::7").bytes()}});     // no such interface
    dump.address(kSeq + 1, 4, 0, {{IFA_ADDRESS, ip("2001:db8::8").bytes()}}); // another request's answer
    dump.address(kSeq, 4, 0, {{IFA_ADDRESS, Bytes{1, 2, 3}}});               // no address
    std::vector<KernelAddressFlags::Entry> entries;
    auto progress = KernelAddressFlags::parseNetlinkDump(dump.bytes, kSeq, names, entries);
    // The buffer holds no NLMSG_DONE, so the caller would have to read on.
    EXPECT_FALSE(progress.done);
    EXPECT_FALSE(progress.failed);

    NetlinkDump last;
    last.address(kSeq, 4, IFA_F_TEMPORARY, {{IFA_ADDRESS, ip("2001:db8::9").bytes()}});
    last.message(NLMSG_DONE, kSeq);
    last.address(kSeq, 4, 0, {{IFA_ADDRESS, ip("2001:db8::10").bytes()}}); // after the end
    // The same vector is passed again: entries from a later read are added behind those of the
    // first. The address placed after NLMSG_DONE must not appear.
    progress = KernelAddressFlags::parseNetlinkDump(last.bytes, kSeq, names, entries);
    EXPECT_TRUE(progress.done);
    EXPECT_FALSE(progress.failed);

    // For 2001:db8::5 the expected word is 0x880. The header byte alone would have given 0x80 and
    // lost the stable-privacy bit 0x800 that the lookup below turns into secured.
    const std::vector<KernelAddressFlags::Entry> expected{
        {"lo", ip("::1"), IFA_F_PERMANENT},
        {"eth0", ip("2001:db8::5"), IFA_F_STABLE_PRIVACY | IFA_F_PERMANENT},
        {"eth0", ip("2001:db8::6"), 0},
        {"eth0", ip("2001:db8::9"), IFA_F_TEMPORARY},
    };
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(KernelAddressFlags(entries).flagsOf("eth0", ip("2001:db8::5")), Flags::secured);
}

TEST(KernelAddressFlags, RefusesErrorsAndMessagesLongerThanTheRead) {
    constexpr std::uint32_t kSeq = 3;
    std::vector<KernelAddressFlags::Entry> entries;

    NetlinkDump error;
    // The body of an error message starts with a negative errno value.
    error.message(NLMSG_ERROR, kSeq, u32(static_cast<std::uint32_t>(-EPERM)));
    EXPECT_TRUE(KernelAddressFlags::parseNetlinkDump(error.bytes, kSeq, names, entries).failed);

    NetlinkDump cut;
    cut.address(kSeq, 4, 0, {{IFA_ADDRESS, ip("2001:db8::5").bytes()}});
    // Eight of the 44 bytes are gone while the header still claims 44, so the message runs past
    // the end of the buffer.
    const Bytes truncated(cut.bytes.begin(), cut.bytes.end() - 8);
    EXPECT_TRUE(KernelAddressFlags::parseNetlinkDump(truncated, kSeq, names, entries).failed);

    // An attribute claiming more than its message holds ends that message's attributes.
    NetlinkDump overlong;
    overlong.address(kSeq, 4, 0, {{IFA_ADDRESS, ip("2001:db8::5").bytes()}});
    rtattr bad{};
    // The only attribute starts at offset 16 + 8 = 24. Its header is copied out, changed and
    // copied back, because a byte buffer cannot simply be accessed as an rtattr.
    std::memcpy(&bad, overlong.bytes.data() + NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(ifaddrmsg)), sizeof(bad));
    // Only 20 bytes are left in the message at this point, far fewer than 200.
    bad.rta_len = 200;
    std::memcpy(overlong.bytes.data() + NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(ifaddrmsg)), &bad, sizeof(bad));
    const auto progress = KernelAddressFlags::parseNetlinkDump(overlong.bytes, kSeq, names, entries);
    EXPECT_FALSE(progress.failed);
    // All three calls shared this vector, so the refused error and the truncated message added
    // nothing either.
    EXPECT_TRUE(entries.empty());
}

TEST(InterfaceAddresses, MakesARecordFromOneSystemEntry) {
    // The table lists one address on one interface, so a row can miss it by interface name or by
    // address.
    const KernelAddressFlags kernel({{"eth0", ip("2001:db8::1"), IFA_F_TEMPORARY}});
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    inet_pton(AF_INET, "192.168.1.20", &v4.sin_addr);
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    inet_pton(AF_INET6, "2001:db8::1", &v6.sin6_addr);
    // The copy keeps the family and changes only the address, to one the table does not list.
    sockaddr_in6 v6Unlisted = v6;
    inet_pton(AF_INET6, "2001:db8::2", &v6Unlisted.sin6_addr);
    sockaddr other{};
    other.sa_family = AF_PACKET;
    const auto* v4Address = reinterpret_cast<const sockaddr*>(&v4);
    const auto* v6Address = reinterpret_cast<const sockaddr*>(&v6);

    struct Case {
        const char* name;
        const char* interface;
        unsigned flags;
        const sockaddr* address;
        std::optional<InterfaceAddress> expected;
    };
    const unsigned upRunning = IFF_UP | IFF_RUNNING;
    const Case cases[] = {
        {"IPv4", "eth0", upRunning, v4Address, InterfaceAddress{"eth0", ip("192.168.1.20"), true, false, {}}},
        {"up but not running", "eth0", IFF_UP, v4Address, InterfaceAddress{"eth0", ip("192.168.1.20"), false, false, {}}},
        {"running but not up", "eth0", IFF_RUNNING, v4Address, InterfaceAddress{"eth0", ip("192.168.1.20"), false, false, {}}},
        {"loopback", "lo", upRunning | IFF_LOOPBACK, v4Address, InterfaceAddress{"lo", ip("192.168.1.20"), true, true, {}}},
        {"IPv6 with kernel flags", "eth0", upRunning, v6Address,
         InterfaceAddress{"eth0", ip("2001:db8::1"), true, false, Flags::temporary}},
        {"same IPv6 address on another interface", "eth1", upRunning, v6Address,
         InterfaceAddress{"eth1", ip("2001:db8::1"), true, false, {}}},
        {"IPv6 the kernel did not list", "eth0", upRunning, reinterpret_cast<const sockaddr*>(&v6Unlisted),
         InterfaceAddress{"eth0", ip("2001:db8::2"), true, false, {}}},
        {"link-layer entry", "eth0", upRunning, &other, std::nullopt},
        {"no address", "eth0", upRunning, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InterfaceAddresses::fromEntry(c.interface, c.flags, c.address, kernel), c.expected);
    }
}

TEST(InterfaceAddresses, ListsThisMachinesLoopback) {
    const std::vector<InterfaceAddress> list = InterfaceAddresses::current();
    const auto loopback = std::find_if(list.begin(), list.end(), [](const InterfaceAddress& entry) {
        return entry.address == *IPAddress::parse("127.0.0.1");
    });
    // Must stop the test here, since the iterator is dereferenced next.
    ASSERT_NE(loopback, list.end()) << "no 127.0.0.1 among " << list.size() << " addresses";
    EXPECT_TRUE(loopback->isLoopback);
    EXPECT_TRUE(loopback->isUp);
    // The flags exist for IPv6 only, so an IPv4 record carries none.
    EXPECT_TRUE(loopback->ipv6Flags.isEmpty());
    // Whatever else the machine has, nothing here is offered to a phone from loopback.
    for (const InterfaceAddress& entry : list) {
        if (entry.isLoopback) {
            EXPECT_TRUE(entry.address.isLoopback()) << entry.address.description();
        }
    }
}

TEST(InterfaceAddresses, KernelFlagsCoverTheMachinesIPv6Addresses) {
    const std::vector<InterfaceAddress> list = InterfaceAddresses::current();
    const KernelAddressFlags kernel = KernelAddressFlags::read();
    for (const InterfaceAddress& entry : list) {
        if (entry.address.isIPv4())
            continue;
        SCOPED_TRACE(entry.interface + " " + entry.address.description());
        // Only the presence of a value is checked; an address with no flags set still passes with
        // an empty set.
        EXPECT_TRUE(kernel.flagsOf(entry.interface, entry.address));
    }
}

TEST(KernelAddressFlags, NetlinkAndProcAgreeOnTheLowFlagBits) {
    const auto netlink = KernelAddressFlags::readNetlink();
    const auto proc = KernelAddressFlags::readProcFile();
    // Either source may be unavailable on a given system, which says nothing about the parsers, so
    // the test is skipped rather than failed.
    if (!netlink || !proc)
        GTEST_SKIP() << "this machine offers only one source of IPv6 address flags";
    // /proc prints the flags cut to eight bits; netlink gives the whole word.
    ASSERT_EQ(netlink->entries().size(), proc->entries().size());
    for (const auto& entry : proc->entries()) {
        SCOPED_TRACE(entry.interface + " " + entry.address.description());
        const auto match = std::find_if(netlink->entries().begin(), netlink->entries().end(), [&](const auto& other) {
            return other.interface == entry.interface && other.address == entry.address;
        });
        ASSERT_NE(match, netlink->entries().end());
        // A stable-privacy permanent address, for example, is 0x880 from netlink and 0x80 from
        // /proc; the mask makes them comparable.
        EXPECT_EQ(match->flags & 0xffu, entry.flags);
    }
}

} // namespace
} // namespace skarvo
