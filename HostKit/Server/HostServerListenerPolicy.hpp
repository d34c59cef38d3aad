// HostServerListenerPolicy.hpp
//
// The server's listener decisions as plain functions: which port a new listener asks for, and
// how long the server waits before replacing a failed one. A port the user fixed is always asked
// for, since phones may be configured for it; a remembered or preferred port is only a wish and
// is given up as soon as another program holds it.
#pragma once

#include "HostKit/Core/HostConfiguration.hpp"

#include <chrono>
#include <cstdint>
#include <optional>

namespace skarvo {

struct ListenerPortChoice {
    std::optional<std::uint16_t> port; // nothing: any port the system picks
    bool wantsSoftPort = false;         // a remembered or preferred port, given up when taken

    bool operator==(const ListenerPortChoice&) const = default;
};

// The first match of: the configured fixed port; any port once a soft port was taken; the port
// of the last ready listener; the preferred port; any port. Port 0 is no port and means any.
ListenerPortChoice chooseListenerPort(const HostConfiguration& configuration, bool softPortTaken,
                                      std::optional<std::uint16_t> lastPort);

// The wait before replacing a listener after `consecutiveFailures` failures in a row (counting
// the one just seen): 1, 2, 4, 8, 16 seconds, then 30 seconds for every later failure.
std::chrono::seconds listenerBackoffDelay(std::int64_t consecutiveFailures);

} // namespace skarvo
