// RemoteHostTransport.hpp
//
// The relay transport that lets a paired phone reach the host from away. The transport itself
// lives outside this program; the host drives it through this interface and receives each
// remote phone's byte stream as a TCP connection from 127.0.0.1 to the port it names in
// `start`. No implementation ships with the host: a server built without one reports remote
// access as unsupported.
//
// The host calls every operation on its main executor, except `tunnel`, which a session calls
// on its own executor when its phone is authorised; an implementation must allow that.
#pragma once

#include "HostKit/Platform/SessionTunnel.hpp"
#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Remote/RemoteEndpointID.hpp"
#include "StreamCore/Remote/RemoteHostTransportEvent.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>

namespace skarvo {

class RemoteHostTransport {
public:
    using AllowedPeers = std::unordered_set<RemoteEndpointID>;
    // May be called on any thread; the host moves each event to its main executor itself.
    using EventHandler = std::function<void(const RemoteHostTransportEvent&)>;

    virtual ~RemoteHostTransport() = default;

    // Goes online with the host's 32-byte remote secret key (secret: never log it), carrying
    // tunnels to `localPort` on 127.0.0.1 and letting through only `allowedPeers`.
    virtual void start(const Bytes& secretKey, std::uint16_t localPort, const AllowedPeers& allowedPeers,
                       EventHandler onEvent) = 0;

    // Replaces the set of endpoints let through.
    virtual void updateAllowedPeers(const AllowedPeers& allowedPeers) = 0;

    // Goes offline; called when remote access is switched off and before every new `start`.
    virtual void stop() = 0;

    // The tunnel whose connection to the bridge comes from `localPort` (the source port of the
    // connection the host accepted), or nothing.
    virtual std::shared_ptr<SessionTunnel> tunnel(std::uint16_t localPort) = 0;
};

} // namespace skarvo
