// HostServerTestAccess.hpp
//
// What tests read of a server beyond its state and events: the registered sessions, the
// handshake throttle, the remote-access bridge's endpoint and the trust. Call on the main
// executor, as every server operation.
#pragma once

#include "HostKit/Server/HostServer.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace skarvo {

class HostServerTestAccess {
public:
    static std::vector<std::int64_t> sessionIDs(const HostServer& server) { return server.sessionIDs(); }
    static const HandshakeThrottle& throttle(const HostServer& server) { return server.throttle(); }
    static std::optional<asio::ip::tcp::endpoint> bridgeEndpoint(const HostServer& server) {
        return server.bridgeEndpoint();
    }
    static const std::shared_ptr<HostTrust>& trust(const HostServer& server) { return server.trust(); }
};

} // namespace skarvo
