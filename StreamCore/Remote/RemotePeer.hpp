// RemotePeer.hpp
//
// What host and phone tell each other about their relay endpoint once authorised: the endpoint
// and, optionally, whether the sender's own remote access is on. The host takes only the
// endpoint from the phone.
#pragma once

#include "StreamCore/Remote/RemoteAccess.hpp"
#include "StreamCore/Remote/RemoteEndpointID.hpp"

#include <optional>

namespace skarvo {

struct RemotePeer {
    RemoteEndpointID endpointID;
    std::optional<RemoteAccess> access;

    bool operator==(const RemotePeer&) const = default;
};

// {"endpointID": 64 hex digits, "access": raw value, left out when absent}.
void toJson(JsonOut& out, const RemotePeer& value);
void fromJson(const JsonIn& in, RemotePeer& value);

} // namespace skarvo
