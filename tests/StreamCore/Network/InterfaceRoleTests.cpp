// InterfaceRoleTests.cpp
//
// Roles of interfaces by name, and the IPv6 flag set.
#include "StreamCore/Network/InterfaceAddress.hpp"
#include "StreamCore/Network/InterfaceRole.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

// The name is cut before its first digit and the stem that is left decides: "en12" gives "en",
// "enp3s0" gives "enp" and "lo0x" gives "lo". A stem that is not recognised, the empty one
// included, counts as a network, so an unfamiliar interface is kept rather than dropped.
TEST(InterfaceRole, ComesFromTheNameBeforeItsFirstDigit) {
    struct Case {
        const char* name;
        InterfaceRole role;
    };
    // These stems are compared whole and with case. "utunnel" is a network although it begins with
    // "utun", and "LO0" is not the loopback "lo0". In the last row a stray byte stands before
    // "wg", so the stem no longer equals "wg".
    const Case cases[] = {
        {"en0", InterfaceRole::network},      {"en12", InterfaceRole::network},
        {"pdp_ip0", InterfaceRole::network},  {"", InterfaceRole::network},
        {"eth0", InterfaceRole::network},     {"enp3s0", InterfaceRole::network},
        {"wlan0", InterfaceRole::network},    {"xhc20", InterfaceRole::network}, // case matters
        {"LO0", InterfaceRole::network},      {"lo0x", InterfaceRole::ignored},  // cut at the digit
        {"utun0", InterfaceRole::tunnel},     {"ipsec1", InterfaceRole::tunnel},
        {"wg0", InterfaceRole::tunnel},       {"feth3", InterfaceRole::tunnel},
        {"ppp0", InterfaceRole::tunnel},      {"tun0", InterfaceRole::tunnel},
        {"tap1", InterfaceRole::tunnel},      {"zt7", InterfaceRole::tunnel},
        {"tailscale0", InterfaceRole::tunnel}, {"wg", InterfaceRole::tunnel},
        {"lo0", InterfaceRole::ignored},      {"lo", InterfaceRole::ignored},
        {"awdl0", InterfaceRole::ignored},    {"llw0", InterfaceRole::ignored},
        {"anpi0", InterfaceRole::ignored},    {"ap1", InterfaceRole::ignored},
        {"bridge100", InterfaceRole::ignored}, {"XHC20", InterfaceRole::ignored},
        {"gif0", InterfaceRole::ignored},     {"stf0", InterfaceRole::ignored},
        {"vmnet8", InterfaceRole::ignored},   {"vmenet0", InterfaceRole::ignored},
        {"iptap0", InterfaceRole::ignored},   {"pktap0", InterfaceRole::ignored},
        {"docker0", InterfaceRole::ignored},  {"virbr0", InterfaceRole::ignored},
        {"lxcbr0", InterfaceRole::ignored},   {"lxdbr0", InterfaceRole::ignored},
        {"podman0", InterfaceRole::ignored},  {"utunnel", InterfaceRole::network},
        // A non-ASCII digit also ends the stem: "wg" followed by ARABIC-INDIC DIGIT ONE.
        {"wg\xd9\xa1", InterfaceRole::tunnel}, {"\xff" "wg0", InterfaceRole::network},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(interfaceRole(c.name), c.role);
    }
}

// These names carry generated suffixes that cutting at a digit cannot remove reliably. "br-abcdef"
// and "vethab" contain no digit at all, so their stem is the full name, and they have to be
// recognised by how they begin.
TEST(InterfaceRole, ContainerAndVirtualNetworksAreIgnoredWhateverTheirGeneratedSuffix) {
    struct Case {
        const char* name;
        InterfaceRole role;
    };
    // The beginning must be specific enough not to catch ordinary names: "br-" is ignored, but
    // "br0" and "brain0" stay networks.
    const Case cases[] = {
        {"br-5e1a2b3c4d5e", InterfaceRole::ignored}, {"br-abcdef", InterfaceRole::ignored},
        {"veth1a2b3c4", InterfaceRole::ignored},     {"vethab", InterfaceRole::ignored},
        {"cni0", InterfaceRole::ignored},            {"flannel.1", InterfaceRole::ignored},
        {"cali12ab34cd", InterfaceRole::ignored},    {"vxlan.calico", InterfaceRole::ignored},
        {"docker_gwbridge", InterfaceRole::ignored}, {"virbr0-nic", InterfaceRole::ignored},
        {"tailscale-x", InterfaceRole::tunnel},
        // A plain host bridge often carries the machine's own LAN address: still a network.
        {"br0", InterfaceRole::network},             {"brain0", InterfaceRole::network},
        {"eth0.100", InterfaceRole::network},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(interfaceRole(c.name), c.role);
    }
}

TEST(InterfaceIPv6Flags, BehavesAsASetOverTheRawValue) {
    using Flags = InterfaceIPv6Flags;
    // The extra round brackets keep the macro from splitting its arguments at the commas inside
    // the braces.
    EXPECT_EQ(Flags::unusable, (Flags{Flags::tentative, Flags::duplicated, Flags::detached, Flags::deprecated}));
    // 0x1e is 2 + 4 + 8 + 16, one bit for each of the four flags combined above. The literal
    // values are pinned because a changed bit would alter which raw flags match.
    EXPECT_EQ(Flags::unusable.rawValue, 0x1eu);
    const Flags tempSecured{Flags::temporary, Flags::secured};
    EXPECT_EQ(tempSecured.rawValue, 0x480u);
    EXPECT_TRUE(tempSecured.contains(Flags::temporary));
    // `contains` needs every bit of its argument, `intersects` just one. The secured and temporary
    // pair lacks the deprecated bit, so the first is false and the second true for the same
    // argument.
    EXPECT_FALSE(tempSecured.contains(Flags::temporary | Flags::deprecated));
    EXPECT_TRUE(tempSecured.intersects(Flags::temporary | Flags::deprecated));
    EXPECT_FALSE(tempSecured.intersects(Flags::unusable));
    EXPECT_EQ(tempSecured - Flags::secured, Flags::temporary);
    EXPECT_EQ(tempSecured & Flags::secured, Flags::secured);
    EXPECT_TRUE(Flags{}.isEmpty());
    EXPECT_TRUE((Flags::unusable - Flags::unusable).isEmpty());
    // The assigning forms change the set in place. After two additions and one removal only the
    // secured bit is left, so removing a flag must not touch its neighbours.
    Flags building;
    building |= Flags::deprecated;
    building |= Flags::secured;
    building -= Flags::deprecated;
    EXPECT_EQ(building, Flags::secured);
}

} // namespace
} // namespace skarvo
