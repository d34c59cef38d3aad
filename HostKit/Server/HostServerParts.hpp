// HostServerParts.hpp
//
// The parts HostServer is made of, seen only by its own source files. Each part owns what it
// holds and lets go of it when destroyed: stopping the server is destroying its Run, switching
// remote access off is destroying its RemoteRun.
#pragma once

#include "HostKit/Server/HostServer.hpp"

#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace skarvo {

// One acceptor with the TLS parameters its sessions get. Closed when destroyed; a replaced
// listener's late completions find it is no longer current and do nothing.
struct HostServer::Listener {
    Listener(asio::any_io_executor executor, std::shared_ptr<asio::ssl::context> context, ConnectionRoute route,
             std::unique_ptr<MainTimer> pause)
        : acceptor(std::move(executor)), tls(std::move(context)), route(route), acceptPause(std::move(pause)) {}

    asio::ip::tcp::acceptor acceptor;
    std::shared_ptr<asio::ssl::context> tls; // outlives the listener in the sessions it made
    ConnectionRoute route;
    std::unique_ptr<MainTimer> acceptPause; // after a failed accept
};

// Everything of one run of the server, from start() to stop().
struct HostServer::Run {
    // The network path as last reported, for telling a move to other networks from noise.
    struct PathSummary {
        NetworkPath::Status status = NetworkPath::Status::Unsatisfied;
        std::vector<std::string> interfaceNames;
        bool operator==(const PathSummary&) const = default;
    };

    // A platform watch this run started, stopped again when the run ends.
    struct PowerWatch {
        std::shared_ptr<PowerEvents> events;
        ~PowerWatch() {
            if (events)
                events->stop();
        }
    };
    struct PathWatch {
        std::shared_ptr<PathMonitor> monitor;
        ~PathWatch() {
            if (monitor)
                monitor->cancel();
        }
    };

    explicit Run(const MainTimerFactory& makeTimer)
        : restartTimer(makeTimer()), reachabilityCheck(makeTimer()), reachabilityRefresh(makeTimer()) {}

    std::shared_ptr<Listener> listener;
    bool listenerWantsSoftPort = false;
    bool advertisedByListener = false;
    std::int64_t listenerFailures = 0; // in a row
    std::optional<PathSummary> lastPath;
    // Declared after what their ticks touch, so they are cancelled first.
    std::unique_ptr<MainTimer> restartTimer;
    std::unique_ptr<MainTimer> reachabilityCheck;
    std::unique_ptr<MainTimer> reachabilityRefresh;
    PowerWatch power;
    PathWatch path;
};

// Remote access while switched on: the bridge listener and the transport's current start.
struct HostServer::RemoteRun {
    std::shared_ptr<Listener> bridge;
    std::optional<std::uint16_t> bridgePort; // set once the bridge listener reported ready
    std::optional<std::string> relay;        // the relay named by the transport's last `online`
    // Moves on at each start of the transport, so the reports of an earlier start are ignored.
    std::uint64_t transportStart = 0;
};

} // namespace skarvo
