// HostDiscoveryTests.cpp
//
// Reading avahi-browse's parseable output and picking the host by its TXT "id".
#include "tools/skarvo-phone/HostDiscovery.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

// Runs made-up browse output through HostDiscovery::parseBrowseOutput and follows the resulting
// DiscoveredService records to the address the phone would dial. Parsing drops lines it cannot
// use, pick chooses among the rest by comparing the TXT id with this ID, and endpoint() turns the
// chosen record into an address and port.
const PeerID kHostID = *PeerID::fromBase64URL("AQIDBAUGBwgJCgsMDQ4PEA");

TEST(HostDiscovery, ReadsResolvedLinesAndPassesOverTheRest) {
    // Seven lines go in and three come out. The "+" line has no address yet, Short ends before its
    // address, BadPort has 99999 where 65535 is the highest port, and the TXT field of NoQuotes
    // lacks its quotes. The kept lines also cover a "\r\n" ending and a last line with no newline.
    const std::string output =
        "+;lo;IPv4;Desk;_skarvo._tcp;local\n"
        "=;lo;IPv4;Desk\\032Host\\.1;_skarvo._tcp;local;desk.local;127.0.0.1;47989;\"v=1\" \"id=AQIDBAUGBwgJCgsMDQ4PEA\"\n"
        "=;eth0;IPv6;Other;_skarvo._tcp;local;other.local;fe80::1;5000;\"id=x\\\"y\\\\z\" \"flag\" \"bin=\\001\"\r\n"
        "=;lo;IPv4;Short;_skarvo._tcp;local;short.local\n"
        "=;lo;IPv4;BadPort;_skarvo._tcp;local;b.local;127.0.0.1;99999;\"id=a\"\n"
        "=;lo;IPv4;NoQuotes;_skarvo._tcp;local;b.local;127.0.0.1;80;id=a\n"
        "=;lo;IPv4;Semicolon;_skarvo._tcp;local;s.local;127.0.0.2;81;\"note=a;b\"";
    const std::vector<DiscoveredService> services = HostDiscovery::parseBrowseOutput(output);
    ASSERT_EQ(services.size(), 3u);

    EXPECT_EQ(services[0].interfaceName, "lo");
    EXPECT_EQ(services[0].protocol, "IPv4");
    // The escape \032 is a decimal byte value: 32 is a space, whereas read as octal it would be
    // 26. An escaped dot becomes a plain dot.
    EXPECT_EQ(services[0].name, "Desk Host.1");
    EXPECT_EQ(services[0].type, "_skarvo._tcp");
    EXPECT_EQ(services[0].domain, "local");
    EXPECT_EQ(services[0].hostName, "desk.local");
    EXPECT_EQ(services[0].address, "127.0.0.1");
    EXPECT_EQ(services[0].port, 47989);
    EXPECT_EQ(services[0].txt, (std::vector<std::string>{"v=1", "id=AQIDBAUGBwgJCgsMDQ4PEA"}));

    EXPECT_EQ(services[1].txt, (std::vector<std::string>{"id=x\"y\\z", "flag", "bin=\x01"}));
    // A key without "=" gives an empty string, while an absent key gives nullopt, so callers can
    // tell the two apart.
    EXPECT_EQ(services[1].txtValue("flag"), "");
    // Keys match without regard to case: "ID" finds the entry "id=".
    EXPECT_EQ(services[1].txtValue("ID"), "x\"y\\z");
    EXPECT_EQ(services[1].txtValue("missing"), std::nullopt);

    // The semicolon inside the quotes belongs to the value and does not start a new field.
    EXPECT_EQ(services[2].txt, (std::vector<std::string>{"note=a;b"}));
}

TEST(HostDiscovery, GivesLinkLocalAddressesTheirInterface) {
    struct Case {
        const char* protocol;
        const char* address;
        const char* expected;
    };
    // An fe80 address is valid only on its own link, so the interface name has to go with it as a
    // scope. The prefix is recognised in either case, but the address keeps its spelling.
    const Case cases[] = {
        {"IPv4", "192.168.1.2", "192.168.1.2"},
        {"IPv6", "fe80::1", "fe80::1%eth0"},
        {"IPv6", "FE80::1", "FE80::1%eth0"},
        {"IPv6", "2001:db8::1", "2001:db8::1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        DiscoveredService service;
        service.interfaceName = "eth0";
        service.protocol = c.protocol;
        service.address = c.address;
        service.port = 7;
        EXPECT_EQ(service.endpoint(), (PhoneEndpoint{c.expected, 7}));
    }
}

TEST(HostDiscovery, PicksTheHostByItsIDPreferringIPv4) {
    const std::string id = kHostID.description();
    // The matching IPv6 line comes first and an IPv4 line with another ID second, so taking the
    // first match or the first IPv4 record would both give a wrong answer.
    const std::string output =
        "=;eth0;IPv6;Desk;_skarvo._tcp;local;desk.local;fe80::2;5000;\"id=" + id + "\"\n"
        "=;eth0;IPv4;Impostor;_skarvo._tcp;local;evil.local;10.0.0.9;5000;\"id=AAAAAAAAAAAAAAAAAAAAAA\"\n"
        "=;eth0;IPv4;Desk;_skarvo._tcp;local;desk.local;10.0.0.2;5000;\"id=" + id + "\"\n";
    const std::vector<DiscoveredService> services = HostDiscovery::parseBrowseOutput(output);

    const std::optional<DiscoveredService> picked = HostDiscovery::pick(services, kHostID);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->address, "10.0.0.2");

    // With the matching IPv4 record left out, the IPv6 one is picked even though an IPv4 record
    // with a foreign ID is present: the ID is decided before the preference.
    const std::optional<DiscoveredService> onlyIPv6 =
        HostDiscovery::pick({services[0], services[1]}, kHostID);
    ASSERT_TRUE(onlyIPv6);
    EXPECT_EQ(onlyIPv6->endpoint(), (PhoneEndpoint{"fe80::2%eth0", 5000}));

    EXPECT_FALSE(HostDiscovery::pick({services[1]}, kHostID));
    EXPECT_FALSE(HostDiscovery::pick({}, kHostID));
}

} // namespace
} // namespace skarvo
