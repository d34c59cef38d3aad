// PeerToPeerLinksTests.cpp
//
// Which links count as peer-to-peer, which arrivals the host turns away for it, and which
// addresses it does not offer.
#include "HostKit/Server/PeerToPeerLinks.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

TEST(PeerToPeerLinks, NamesAndKernelFlagsDecideWhatIsAPeerToPeerLink) {
    struct Case {
        NetworkLink link;
        bool isPeerToPeer;
    };
    const Case cases[] = {
        {{"p2p-wlan0-0", false, true}, true},   // a Wi-Fi Direct group
        {{"p2p-dev-wlan0", false, true}, true}, // the radio's Wi-Fi Direct device
        {{"p2p-wlp2s0-3", false, false}, true}, // named so, whatever else the kernel says
        {{"wlan0", true, true}, true},          // a radio the kernel runs point-to-point
        {{"wlan0", false, true}, false},        // the ordinary wireless network
        {{"eth0", false, false}, false},
        {{"tun0", true, false}, false},         // a VPN tunnel: point-to-point, but no radio
        {{"ppp0", true, false}, false},
        {{"lo", false, false}, false},
        {{"wlp2p-0", false, true}, false},      // p2p only as a prefix
        {{"P2P-wlan0-0", false, true}, false},  // interface names are case-sensitive
        {{"wlan1", false, true, true}, true},   // the Wi-Fi stack runs it as a Wi-Fi Direct group
    };
    for (const Case& c : cases)
        EXPECT_EQ(isPeerToPeerLink(c.link), c.isPeerToPeer) << c.link.name;
}

TEST(PeerToPeerLinks, ArrivalsThroughAPeerToPeerLinkAreTurnedAwayUnlessAllowed) {
    const auto address = [](const char* text) { return *IPAddress::parse(text); };
    const std::vector<InterfaceAddress> addresses{
        {"eth0", address("192.168.1.20"), true, false, {}},
        {"p2p-wlan0-0", address("192.168.49.1"), true, false, {}},
        {"p2p-wlan0-0", address("fe80::1"), true, false, {}},
        {"wlan0", address("10.0.0.5"), true, false, {}},
        {"p2p-wlan1-0", address("192.168.50.1"), true, false, {}}, // not among the links below
        {"wlp3s0", address("192.168.51.1"), true, false, {}},      // a Wi-Fi Direct group by any name
    };
    const std::vector<NetworkLink> links{{"eth0", false, false},
                                         {"p2p-wlan0-0", false, true},
                                         {"wlan0", false, true},
                                         {"wlp3s0", false, true, true}};
    struct Case {
        const char* local;
        std::optional<std::string> arrivalLink; // none: the system could not tell
        bool allowed;
        bool accepted;
    };
    const std::optional<std::string> unknown;
    const Case cases[] = {
        {"192.168.1.20", unknown, false, true},
        {"10.0.0.5", unknown, false, true},
        {"192.168.49.1", unknown, false, false},
        {"::ffff:192.168.49.1", unknown, false, false}, // through a dual-stack listener
        {"fe80::1", unknown, false, false},
        {"192.168.49.1", unknown, true, true},
        {"fe80::1", unknown, true, true},
        {"127.0.0.1", unknown, false, true},            // no listed interface holds it
        {"192.168.50.1", unknown, false, false},        // an interface missing from the links: judged by its name
        {"192.168.51.1", unknown, false, false},
        {"192.168.51.1", unknown, true, true},
        {"192.168.1.20", "eth0", false, true},
        // Sent to the LAN address by a peer that routes it through the host's peer-to-peer link.
        {"192.168.1.20", "p2p-wlan0-0", false, false},
        {"::ffff:192.168.1.20", "p2p-wlan0-0", false, false},
        {"192.168.1.20", "wlp3s0", false, false},
        {"192.168.1.20", "p2p-wlan0-0", true, true},
        {"127.0.0.1", "lo", false, true},
        // Came in on the LAN, sent to the peer-to-peer link's address: still refused.
        {"192.168.49.1", "eth0", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(acceptsArrivalAt(c.allowed, asio::ip::make_address(c.local), c.arrivalLink, addresses, links), c.accepted)
            << c.local << " on " << c.arrivalLink.value_or("an unknown link")
            << (c.allowed ? " with peer-to-peer allowed" : "");
}

TEST(PeerToPeerLinks, TheAddressesOfPeerToPeerLinksAreNotOffered) {
    const auto address = [](const char* text) { return *IPAddress::parse(text); };
    const std::vector<InterfaceAddress> addresses{
        {"eth0", address("192.168.1.20"), true, false, {}},
        {"p2p-wlan0-0", address("192.168.49.1"), true, false, {}},
        {"wlp3s0", address("192.168.51.1"), true, false, {}},
        {"p2p-wlan1-0", address("192.168.50.1"), true, false, {}},
        {"wlan0", address("10.0.0.5"), true, false, {}},
    };
    const std::vector<NetworkLink> links{{"eth0", false, false}, {"wlan0", false, true}, {"wlp3s0", false, true, true}};
    std::vector<std::string> kept;
    for (const InterfaceAddress& held : withoutPeerToPeerLinks(addresses, links))
        kept.push_back(held.interface);
    EXPECT_EQ(kept, (std::vector<std::string>{"eth0", "wlan0"}));
}

} // namespace
} // namespace skarvo
