// TypedAddress.hpp
//
// The `--address host[:port]` form: a host name or IPv4 address with an optional ":port", an
// IPv6 address in brackets with an optional "]:port", or a bare IPv6 address (no port: its
// colons are its own). Checked and normalised as any typed address (ManualAddress).
#pragma once

#include "StreamCore/Connection/ManualAddress.hpp"

#include <string>
#include <string_view>

namespace skarvo {

// Throws ManualAddress::Error.
ManualAddress parseTypedAddress(std::string_view text);

// What the user is told for a refused address.
std::string describeProblem(ManualAddress::Problem problem);

} // namespace skarvo
