// RemoteHostTransportEvent.hpp
//
// What the relay transport reports to the host. The transport may report on any thread; the
// host hops each event to its own executor before acting on it.
#pragma once

#include "StreamCore/Remote/RemoteEndpointID.hpp"

#include <optional>
#include <string>
#include <variant>

namespace skarvo {

// Connected to the relay service; its name when it gives one.
struct RemoteHostTransportOnline {
    std::optional<std::string> relay;
    bool operator==(const RemoteHostTransportOnline&) const = default;
};
struct RemoteHostTransportFailed {
    std::string detail;
    bool operator==(const RemoteHostTransportFailed&) const = default;
};
// The transport refused that peer.
struct RemoteHostTransportRefused {
    RemoteEndpointID peer;
    bool operator==(const RemoteHostTransportRefused&) const = default;
};
struct RemoteHostTransportOpened {
    RemoteEndpointID peer;
    bool operator==(const RemoteHostTransportOpened&) const = default;
};
struct RemoteHostTransportClosed {
    RemoteEndpointID peer;
    bool operator==(const RemoteHostTransportClosed&) const = default;
};

struct RemoteHostTransportEvent {
    using Online = RemoteHostTransportOnline;
    using Failed = RemoteHostTransportFailed;
    using Refused = RemoteHostTransportRefused;
    using Opened = RemoteHostTransportOpened;
    using Closed = RemoteHostTransportClosed;
    enum class Kind { online, failed, refused, opened, closed };

    std::variant<Online, Failed, Refused, Opened, Closed> value;

    Kind kind() const { return static_cast<Kind>(value.index()); }

    bool operator==(const RemoteHostTransportEvent&) const = default;
};

} // namespace skarvo
