// ClientSessionFactory.cpp
//
// How the server's accepted sockets become sessions: a TLS connection on the session's strand,
// and a ClientSession with the shared services, task pool and uptime clock.
#include "HostKit/Session/ClientSession.hpp"
#include "HostKit/Session/TlsSessionConnection.hpp"

namespace skarvo {

HostServerSessionFactory makeClientSessionFactory(SessionServices services, asio::any_io_executor tasks,
                                                  std::shared_ptr<const NanosClock> clock) {
    return [services = std::move(services), tasks = std::move(tasks),
            clock = std::move(clock)](HostServerSessionParameters parameters) -> std::shared_ptr<HostServerSession> {
        ClientSession::Parameters session{
            parameters.strand,
            TlsSessionConnection::create(parameters.strand, std::move(parameters.socket),
                                         std::move(parameters.tlsContext)),
            std::move(parameters.tunnelLookup),
            std::move(parameters.trust),
            std::move(parameters.configuration),
            parameters.clipboardSettings,
            std::move(parameters.reachability),
            std::move(parameters.remotePeer),
            std::move(parameters.onEvent),
            services,
            tasks,
            clock,
        };
        return ClientSession::create(std::move(session));
    };
}

} // namespace skarvo
