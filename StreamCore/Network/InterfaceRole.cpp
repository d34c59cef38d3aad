// InterfaceRole.cpp
#include "StreamCore/Network/InterfaceRole.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace skarvo {
namespace {

// The phone's own interface names come first in each list; the Linux stems after them are this
// host's counterparts (a Tailscale overlay; the bridges of Docker, libvirt, LXC/LXD and Podman).
constexpr std::array<std::string_view, 9> kTunnelStems{"utun", "ipsec", "ppp", "tun", "tap", "wg", "zt", "feth",
                                                       "tailscale"};
constexpr std::array<std::string_view, 18> kIgnoredStems{
    "lo",  "awdl", "llw", "anpi", "ap",     "bridge", "vmenet", "vmnet", "gif",
    "stf", "XHC",  "iptap", "pktap", "docker", "virbr", "lxcbr", "lxdbr", "podman"};

// The part of the name before its first character with a numeric value; names are UTF-8, and a
// byte that is not is taken as an ordinary character.
std::string_view stemOf(std::string_view name) {
    const auto* text = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto length = static_cast<std::int32_t>(name.size());
    std::int32_t at = 0;
    while (at < length) {
        const std::int32_t start = at;
        UChar32 c = 0;
        U8_NEXT(text, at, length, c);
        if (c >= 0 && u_getNumericValue(c) != U_NO_NUMERIC_VALUE)
            return name.substr(0, static_cast<std::size_t>(start));
    }
    return name;
}

template <std::size_t N> bool listed(const std::array<std::string_view, N>& stems, std::string_view stem) {
    return std::find(stems.begin(), stems.end(), stem) != stems.end();
}

} // namespace

InterfaceRole interfaceRole(std::string_view interfaceName) {
    const std::string_view stem = stemOf(interfaceName);
    if (listed(kTunnelStems, stem))
        return InterfaceRole::tunnel;
    if (listed(kIgnoredStems, stem))
        return InterfaceRole::ignored;
    return InterfaceRole::network;
}

} // namespace skarvo
