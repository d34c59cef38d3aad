// KernelNetworkLinksTests.cpp
//
// Reading the machine's links, and picking the Wi-Fi Direct groups out of nl80211's answers
// (built here byte by byte, as the kernel lays them out, since the test machine has no radio).
#include "HostKit/System/KernelNetworkLinks.hpp"

#include "HostKit/System/PrivateNetwork.hpp"

#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>
#include <net/if.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace skarvo {
namespace {

constexpr std::uint16_t kFamily = 0x1c; // nl80211's id varies by machine; any will do

struct Attribute {
    std::uint16_t type;
    std::vector<std::uint8_t> payload;
};

Attribute u32(std::uint16_t type, std::uint32_t value) {
    std::vector<std::uint8_t> payload(sizeof value);
    std::memcpy(payload.data(), &value, sizeof value);
    return {type, payload};
}

// Appends one netlink message of `type` (with a generic header) carrying `attributes`.
void appendMessage(std::vector<std::uint8_t>& out, std::uint16_t type, const std::vector<Attribute>& attributes) {
    std::vector<std::uint8_t> body(GENL_HDRLEN);
    const genlmsghdr generic{NL80211_CMD_NEW_INTERFACE, 0, 0};
    std::memcpy(body.data(), &generic, sizeof generic);
    for (const Attribute& attribute : attributes) {
        const nlattr header{static_cast<std::uint16_t>(NLA_HDRLEN + attribute.payload.size()), attribute.type};
        const std::size_t at = body.size();
        body.resize(at + NLA_ALIGN(header.nla_len));
        std::memcpy(body.data() + at, &header, sizeof header);
        std::copy(attribute.payload.begin(), attribute.payload.end(), body.begin() + at + NLA_HDRLEN);
    }
    const nlmsghdr header{static_cast<std::uint32_t>(NLMSG_HDRLEN + body.size()), type, NLM_F_MULTI, 1, 0};
    const std::size_t at = out.size();
    out.resize(at + NLMSG_HDRLEN);
    std::memcpy(out.data() + at, &header, sizeof header);
    out.insert(out.end(), body.begin(), body.end());
}

TEST(KernelNetworkLinks, WifiDirectGroupsArePickedOutOfAnInterfaceDump) {
    const Attribute name{NL80211_ATTR_IFNAME, {'w', 'l', 'a', 'n', '1', 0}}; // 6 bytes: padded to 8
    std::vector<std::uint8_t> dump;
    appendMessage(dump, kFamily, {u32(NL80211_ATTR_IFINDEX, 3), name, u32(NL80211_ATTR_IFTYPE, NL80211_IFTYPE_STATION)});
    appendMessage(dump, kFamily, {name, u32(NL80211_ATTR_IFTYPE, NL80211_IFTYPE_P2P_GO), u32(NL80211_ATTR_IFINDEX, 7)});
    appendMessage(dump, kFamily, {u32(NL80211_ATTR_IFINDEX, 8), u32(NL80211_ATTR_IFTYPE, NL80211_IFTYPE_P2P_CLIENT)});
    // The radio's Wi-Fi Direct device has no network interface, so no index.
    appendMessage(dump, kFamily, {u32(NL80211_ATTR_IFTYPE, NL80211_IFTYPE_P2P_DEVICE)});
    appendMessage(dump, kFamily, {u32(NL80211_ATTR_IFINDEX, 9), u32(NL80211_ATTR_IFTYPE, NL80211_IFTYPE_AP)});
    // Another family's message with the same attribute numbers is not nl80211's.
    appendMessage(dump, kFamily + 1, {u32(NL80211_ATTR_IFINDEX, 10), u32(NL80211_ATTR_IFTYPE, NL80211_IFTYPE_P2P_GO)});
    appendMessage(dump, NLMSG_DONE, {});

    EXPECT_EQ(wifiDirectInterfaceIndices(dump, kFamily), (std::vector<unsigned>{7, 8}));

    // A message cut short, or an attribute claiming more than its message holds, ends the
    // reading without reading past the bytes given.
    std::vector<std::uint8_t> cut = dump;
    cut.resize(NLMSG_HDRLEN + 6);
    EXPECT_TRUE(wifiDirectInterfaceIndices(cut, kFamily).empty());
    std::vector<std::uint8_t> overlong;
    appendMessage(overlong, kFamily, {u32(NL80211_ATTR_IFINDEX, 11), u32(NL80211_ATTR_IFTYPE, NL80211_IFTYPE_P2P_GO)});
    const nlattr claim{200, NL80211_ATTR_IFTYPE};
    std::memcpy(overlong.data() + NLMSG_HDRLEN + GENL_HDRLEN + 8, &claim, sizeof claim);
    EXPECT_TRUE(wifiDirectInterfaceIndices(overlong, kFamily).empty());
}

TEST(KernelNetworkLinks, ListsEveryLinkWithItsIndexAlsoWithoutAnAddress) {
    test::PrivateNetwork network("skarvo-links-");
    if (!network.isAvailable())
        GTEST_SKIP() << "cannot create a network namespace here (needs root and iproute2)";
    ASSERT_TRUE(network.run({"link", "add", "p2p-sk0", "type", "veth", "peer", "name", "sk1"}));

    std::vector<NetworkLink> links;
    unsigned p2pIndex = 0;
    ASSERT_TRUE(network.enter([&] {
        links = readNetworkLinks();
        p2pIndex = ::if_nametoindex("p2p-sk0");
    }));
    std::vector<std::string> names;
    for (const NetworkLink& link : links)
        names.push_back(link.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"lo", "p2p-sk0", "sk1"}));

    const auto p2p = std::find_if(links.begin(), links.end(), [](const NetworkLink& l) { return l.name == "p2p-sk0"; });
    ASSERT_NE(p2p, links.end());
    EXPECT_NE(p2pIndex, 0u);
    EXPECT_EQ(p2p->index, p2pIndex);
    EXPECT_FALSE(p2p->isWireless);
    EXPECT_FALSE(p2p->isPointToPoint);
    EXPECT_FALSE(p2p->isWifiDirect) << "only nl80211 says so, never the name";
}

} // namespace
} // namespace skarvo
