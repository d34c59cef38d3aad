// HostEngine.cpp
#include "HostKit/Assembly/HostEngine.hpp"

#include "HostKit/System/AvahiServiceAdvertiser.hpp"
#include "HostKit/System/KernelNetworkLinks.hpp"
#include "HostKit/System/LogindPowerEvents.hpp"
#include "HostKit/System/NetlinkPathMonitor.hpp"
#include "HostKit/Platform/CallbackPoster.hpp"
#include "HostKit/Platform/MonotonicClock.hpp"
#include "HostKit/Server/PeerToPeerLinks.hpp"
#include "HostKit/Session/ClientSession.hpp"

#include <utility>

namespace skarvo {

// Takes the caller's platform and fills the hooks it left empty: system backends first, then the
// chores that the session services can carry out. A hook that is already set is left alone, except
// the session factory, which is replaced in all cases. The avahi, netlink and logind backends
// report through posters on the main executor, while sessions run on the task executor. The
// finished platform is moved into the server, which is returned to the caller.
std::shared_ptr<HostServer> assembleHostEngine(EngineExecutors& executors, HostConfiguration configuration,
                                               std::shared_ptr<SecretStore> secrets, EngineBackends backends) {
    HostServerPlatform platform = std::move(backends.platform);
    // The named pasteboard must take its place before the session factory is made below, since
    // that factory is given these services. Without a configured name, or without a maker for
    // named ones, the default pasteboard stays.
    if (configuration.pasteboardName && backends.services.namedPasteboard)
        backends.services.pasteboard = backends.services.namedPasteboard(*configuration.pasteboardName);
    const SessionServices& services = backends.services;

    // The Linux backends report on the main executor, as the server expects.
    // Peer-to-peer links, unless allowed, are neither announced on nor served.
    AvahiServiceAdvertiser::LinkFilter announcesOn;
    // When peer-to-peer is allowed the filter stays an empty function, so the advertiser is handed
    // no restriction at all.
    if (!configuration.peerToPeer)
        announcesOn = [](const NetworkLink& link) { return !isPeerToPeerLink(link); };
    if (!platform.advertiser)
        platform.advertiser = std::make_shared<AvahiServiceAdvertiser>(posterFor(executors.mainExecutor()), announcesOn);
    if (!platform.networkLinks)
        platform.networkLinks = readNetworkLinks;
    if (!platform.arrivalLink)
        platform.arrivalLink = [](const asio::ip::address& local, const asio::ip::address& peer) {
            // Only an IPv6 peer carries a scope id, which tells apart links that use the same
            // link-local address; an IPv4 peer passes 0.
            return arrivalInterface(tableAddressOf(local), tableAddressOf(peer), peer.is_v6() ? peer.to_v6().scope_id() : 0);
        };
    if (!platform.pathMonitor)
        platform.pathMonitor = std::make_shared<NetlinkPathMonitor>(posterFor(executors.mainExecutor()));
    if (!platform.powerEvents)
        platform.powerEvents = std::make_shared<LogindPowerEvents>(posterFor(executors.mainExecutor()));

    // The chores at start and stop belong to the services that changed the desktop.
    if (!platform.restoreWindowsAfterPreviousRun && services.fitter)
        platform.restoreWindowsAfterPreviousRun = [fitter = services.fitter] { fitter->restoreAfterPreviousRun(); };
    if (!platform.restoreFittedWindows && services.fitter)
        platform.restoreFittedWindows = [fitter = services.fitter] { fitter->restoreAll(); };
    if (!platform.endTemporaryMutes && services.hostControlsBackend.audio)
        platform.endTemporaryMutes = [audio = services.hostControlsBackend.audio] { audio->restoreTemporaryMutes(); };
    if (!platform.stopQueuedInput && services.injectors)
        platform.stopQueuedInput = [injectors = services.injectors] { injectors->stopQueuedInput(); };

    std::shared_ptr<const NanosClock> uptime =
        backends.uptime ? std::move(backends.uptime) : std::make_shared<MonotonicClock>();
    HostServerSessionFactory makeSession = makeClientSessionFactory(services, executors.taskExecutor(), uptime);
    platform.makeSession = [makeSession = std::move(makeSession),
                            sessionMade = std::move(backends.sessionMade)](HostServerSessionParameters parameters) {
        std::shared_ptr<HostServerSession> session = makeSession(std::move(parameters));
        // The observer runs before the server receives the session, so it sees the session ahead
        // of any use the server makes of it.
        if (sessionMade)
            sessionMade(session);
        return session;
    };
    return HostServer::create(executors, std::move(configuration), std::move(secrets), std::move(platform));
}

} // namespace skarvo
