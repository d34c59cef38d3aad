// InterfaceRole.hpp
//
// What an interface is for, told from its name alone: a tunnel (VPN or overlay), an ordinary
// network interface, or one whose addresses are never offered or counted (loopback, bridges of
// virtual machines and containers, peer-to-peer links).
#pragma once

#include <string_view>

namespace skarvo {

enum class InterfaceRole { tunnel, network, ignored };

// The name is cut at its first numeric character (eth0 → eth, wg1 → wg) and the stem compared
// exactly, case included, with the known tunnel and ignored stems; anything else is network.
InterfaceRole interfaceRole(std::string_view interfaceName);

} // namespace skarvo
