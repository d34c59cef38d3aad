// InterfaceRole.cpp
#include "StreamCore/Network/InterfaceRole.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace skarvo {
namespace {

// The phone's own interface names, matched by their stem.
constexpr std::array<std::string_view, 8> kTunnelStems{"utun", "ipsec", "ppp", "tun", "tap", "wg", "zt", "feth"};
constexpr std::array<std::string_view, 13> kIgnoredStems{"lo",  "awdl",  "llw",  "anpi", "ap",   "bridge", "vmenet",
                                                         "vmnet", "gif", "stf", "XHC", "iptap", "pktap"};

// This host's counterparts, matched by prefix: container and VM networks name their interfaces
// "br-<network id>", "veth<random>", "flannel.1" or "cali<hash>", where a stem cut at the first
// digit would differ from one interface to the next. Their addresses are reachable only from
// this machine, so offering them to the phone would only send it dialling dead ends.
constexpr std::array<std::string_view, 1> kTunnelPrefixes{"tailscale"};
constexpr std::array<std::string_view, 11> kIgnoredPrefixes{"docker", "virbr", "lxcbr", "lxdbr", "podman", "br-",
                                                            "veth",   "cni",   "flannel", "cali", "vxlan"};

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

template <std::size_t N> bool prefixed(const std::array<std::string_view, N>& prefixes, std::string_view name) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [name](std::string_view prefix) { return name.starts_with(prefix); });
}

} // namespace

InterfaceRole interfaceRole(std::string_view interfaceName) {
    const std::string_view stem = stemOf(interfaceName);
    if (listed(kTunnelStems, stem) || prefixed(kTunnelPrefixes, interfaceName))
        return InterfaceRole::tunnel;
    if (listed(kIgnoredStems, stem) || prefixed(kIgnoredPrefixes, interfaceName))
        return InterfaceRole::ignored;
    return InterfaceRole::network;
}

} // namespace skarvo
