// Spike.hpp
//
// The protocol's fixed constants, shared by the host and the phone: the versions this build
// speaks and the names under which the host advertises itself. The versions are the bounds of
// ProtocolRange::current(); the two are kept in step by the assertions below.
#pragma once

#include "StreamCore/Wire/ProtocolRange.hpp"

#include <string_view>

namespace skarvo::Spike {

// The newest protocol version this build speaks.
inline constexpr int protocolVersion = 15;
// The oldest protocol version this build accepts.
inline constexpr int minimumProtocolVersion = 11;
// The DNS-SD service type the host advertises and the phone browses.
inline constexpr std::string_view bonjourType = "_skarvo._tcp";
// The TXT record key holding the host's peer ID in its base64url text form.
inline constexpr std::string_view hostIDTXTKey = "id";

static_assert(protocolVersion == ProtocolRange::kCurrentNewest);
static_assert(minimumProtocolVersion == ProtocolRange::kCurrentMinimum);

} // namespace skarvo::Spike
