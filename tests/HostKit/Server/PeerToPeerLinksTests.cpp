// PeerToPeerLinksTests.cpp
//
// Which links count as peer-to-peer, and which arrivals the host turns away for it.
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
        bool allowed;
        bool accepted;
    };
    const Case cases[] = {
        {"192.168.1.20", false, true},
        {"10.0.0.5", false, true},
        {"192.168.49.1", false, false},
        {"::ffff:192.168.49.1", false, false}, // through a dual-stack listener
        {"fe80::1", false, false},
        {"192.168.49.1", true, true},
        {"fe80::1", true, true},
        {"127.0.0.1", false, true},            // no listed interface holds it
        {"192.168.50.1", false, false},        // an interface missing from the links: judged by its name
        {"192.168.51.1", false, false},
        {"192.168.51.1", true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(acceptsArrivalAt(c.allowed, asio::ip::make_address(c.local), addresses, links), c.accepted)
            << c.local << (c.allowed ? " with peer-to-peer allowed" : "");
}

} // namespace
} // namespace skarvo
