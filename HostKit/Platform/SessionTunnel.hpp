// SessionTunnel.hpp
//
// One phone's tunnel through the relay transport, as a session bound to it sees it. The byte
// stream of the session arrives through the bridge listener as an ordinary loopback connection;
// the tunnel adds what the stream cannot: the far end's relay endpoint (checked against the one
// stored for the phone), a datagram path for video, and reports of the route it takes.
//
// A tunnel is used only on the executor of the session it belongs to.
#pragma once

#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Remote/RemoteEndpointID.hpp"
#include "StreamCore/Remote/TunnelPath.hpp"

#include <cstdint>
#include <functional>
#include <optional>

namespace skarvo {

class SessionTunnel {
public:
    using DatagramHandler = std::function<void(Bytes)>;

    virtual ~SessionTunnel() = default;

    // The relay endpoint at the far end of the tunnel.
    virtual RemoteEndpointID remoteEndpoint() const = 0;

    // The largest datagram the tunnel carries, or nothing when it carries none (video then goes
    // on the byte stream).
    virtual std::optional<std::int64_t> maxDatagramSize() const = 0;

    // Bytes of datagrams the tunnel accepts right now.
    virtual std::int64_t datagramCapacity() const = 0;

    // Sends one datagram; false when the tunnel did not take it.
    virtual bool sendDatagram(ByteView datagram) = 0;

    // Datagrams arriving from the far end go to `onDatagram` (nothing clears it but `close`).
    // The host sends video only and never installs a handler; a tunnel must work without one.
    virtual void receiveDatagrams(DatagramHandler onDatagram) = 0;

    // The route the tunnel currently takes.
    virtual TunnelPath path() const = 0;

    // Ends the tunnel. Calling it again does nothing.
    virtual void close() = 0;
};

} // namespace skarvo
