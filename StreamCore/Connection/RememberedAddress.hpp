// RememberedAddress.hpp
//
// One way the phone remembers to reach a host: learned from the host's reachability record or
// typed by the user, with when it was learned and when a connection through it last worked.
#pragma once

#include "StreamCore/Common/Date.hpp"
#include "StreamCore/Network/AddressKind.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace skarvo {

struct RememberedAddress {
    std::string host;                  // canonical IP text, or a lower-case host name
    std::optional<std::uint16_t> port; // none: the host's own port (HostAddresses::port)
    AddressKind kind = AddressKind::manual;
    std::optional<Date> learnedAt;
    std::optional<Date> workedAt;

    // "<kind> <host> <port>", the port left out (but not its blank) when there is none.
    std::string id() const;

    bool operator==(const RememberedAddress&) const = default;
};

// {"host", "port"?, "kind", "learnedAt"?, "workedAt"?}; dates in seconds since 2001. Reading
// fails for a missing host or kind and for a kind this build does not know.
void toJson(JsonOut& out, const RememberedAddress& value);
void fromJson(const JsonIn& in, RememberedAddress& value);

} // namespace skarvo
