// HostServer.cpp
//
// Lifecycle, listener, advertisement, sleep and wake, and path changes. The listener is an asio
// acceptor on the main executor. Binding happens at once, but its outcome is reported like any
// later failure, posted to the main executor: a port that is taken is then handled by the same
// rules whether it was taken at start, at a restart or later, and `start()` throws only when no
// socket can be made at all.
//
// Every delayed action (listener restart, reachability check and refresh) is one MainTimer of
// the run; stopping destroys the run and with it every wait.
#include "HostKit/Server/HostServer.hpp"

#include "HostKit/Server/HostServerListenerPolicy.hpp"
#include "HostKit/Server/HostServerParts.hpp"
#include "HostKit/Server/PeerToPeerLinks.hpp"
#include "HostKit/Session/ClientSession.hpp"
#include "HostKit/Trust/HostTrust.hpp"
#include "SecureLink/TLS/TLSLink.hpp"
#include "StreamCore/Messages/Spike.hpp"

#include <asio/post.hpp>

#include <algorithm>

namespace skarvo {

HostServer::HostServer(EngineExecutors& executors, HostConfiguration configuration, HostServerPlatform platform,
                       std::shared_ptr<RemoteHostTransport> remoteTransport, PeerID hostID, Identities identities,
                       std::shared_ptr<HostTrust> trust, std::vector<PairedDevice> paired)
    : executors_(executors), configuration_(std::move(configuration)), platform_(std::move(platform)),
      identities_(std::move(identities)), trust_(std::move(trust)), remoteTransport_(std::move(remoteTransport)),
      pairingExpiry_(platform_.makeTimer()) {
    state_.hostID = hostID;
    state_.hostPin = identities_.tls.pin();
    state_.pairedDevices = std::move(paired);
    state_.isAdvertised = false;
    state_.clipboard = configuration_.clipboard;
    state_.remote = remoteTransport_ ? RemoteStatus::off() : RemoteStatus::unsupported();
}

HostServer::~HostServer() = default;

void HostServer::emit(const HostEvent& event) {
    if (onEvent_)
        onEvent_(event);
}

asio::any_io_executor HostServer::mainExecutor() const { return executors_.mainExecutor(); }

// ----- start and stop -----

void HostServer::start() {
    if (run_)
        return;
    run_ = std::make_unique<Run>(platform_.makeTimer);
    try {
        startListener();
    } catch (...) {
        run_.reset();
        throw;
    }
    if (platform_.restoreWindowsAfterPreviousRun)
        platform_.restoreWindowsAfterPreviousRun();

    if (platform_.powerEvents) {
        try {
            platform_.powerEvents->start(whileAlive(Arrival::onStrand, [](HostServer& self, PowerEvent event) {
                if (!self.run_)
                    return;
                switch (event) {
                case PowerEvent::WillSleep:
                    self.willSleep();
                    break;
                case PowerEvent::DidWake:
                    self.didWake();
                    break;
                }
            }));
            run_->power.events = platform_.powerEvents;
        } catch (const std::exception&) {
            // Without sleep reports the server still serves; it only misses the wake restart.
        }
    }
    if (platform_.pathMonitor) {
        try {
            platform_.pathMonitor->start(whileAlive(Arrival::onStrand, [](HostServer& self, NetworkPath path) {
                if (self.run_)
                    self.pathChanged(path);
            }));
            run_->path.monitor = platform_.pathMonitor;
        } catch (const std::exception&) {
            // Without path reports the 60-second refresh still keeps the reachability current.
        }
    }
    scheduleReachabilityRefresh();
}

void HostServer::stop() {
    if (run_) {
        cancelListener();
        run_.reset();
    }
    stopRemoteAccess();
    closePairingWindow();
    sessions_.closeAll();
    clearSessionState();
    state_.isAdvertised = false;
    state_.port.reset();
    state_.reachability.reset();
    if (platform_.endTemporaryMutes)
        platform_.endTemporaryMutes();
    if (platform_.restoreFittedWindows)
        platform_.restoreFittedWindows();
    if (platform_.stopQueuedInput)
        platform_.stopQueuedInput();
}

// ----- the listener -----

HostServer::OpenedListener HostServer::openListener(asio::ip::tcp::endpoint endpoint, ConnectionRoute route) {
    // The admit decision runs on whichever network thread drives a handshake: it reads only the
    // trust policy, under the policy's own lock.
    auto tls = std::make_shared<asio::ssl::context>(TLSLink::hostParameters(
        identities_.tls, [trust = trust_](const KeyPin& pin) { return admitsPeer(*trust, pin); }));
    auto listener = std::make_shared<Listener>(mainExecutor(), std::move(tls), route, platform_.makeTimer());
    if (endpoint.address().is_v6()) {
        std::error_code openError;
        listener->acceptor.open(endpoint.protocol(), openError);
        if (openError) {
            // A machine without IPv6 still serves IPv4.
            endpoint = {asio::ip::address_v4::any(), endpoint.port()};
            listener->acceptor.open(endpoint.protocol()); // throws: no socket can be made
        } else {
            listener->acceptor.set_option(asio::ip::v6_only(false));
        }
    } else {
        listener->acceptor.open(endpoint.protocol()); // throws: no socket can be made
    }
    if (route == ConnectionRoute::local)
        listener->acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    // Connections that come in on peer-to-peer links are turned away as they are accepted
    // (acceptNext), unless HostConfiguration::peerToPeer allows them.

    std::error_code error;
    listener->acceptor.bind(endpoint, error);
    if (!error)
        listener->acceptor.listen(asio::socket_base::max_listen_connections, error);
    asio::ip::tcp::endpoint local;
    if (!error)
        local = listener->acceptor.local_endpoint(error);
    if (error)
        return {std::move(listener), ListenerFailed{error}};
    return {std::move(listener), ListenerReady{local.port()}};
}

void HostServer::startListener() {
    const ListenerPortChoice choice = chooseListenerPort(configuration_, ports_.softPortTaken, ports_.lastPort);
    run_->listenerWantsSoftPort = choice.wantsSoftPort;
    const asio::ip::address any = configuration_.loopbackOnly ? asio::ip::address(asio::ip::address_v4::loopback())
                                                              : asio::ip::address(asio::ip::address_v6::any());
    OpenedListener opened = openListener({any, choice.port.value_or(0)}, ConnectionRoute::local);
    run_->listener = opened.listener;
    whileAlive(Arrival::fromElsewhere,
               [listener = std::weak_ptr<Listener>(opened.listener), report = opened.report](HostServer& self) {
                   self.listenerStateChanged(listener.lock(), report);
               })();
    if (std::holds_alternative<ListenerReady>(opened.report))
        acceptNext(opened.listener);
}

bool HostServer::isCurrent(const std::shared_ptr<Listener>& listener) const {
    if (!listener)
        return false;
    switch (listener->route) {
    case ConnectionRoute::local:
        return run_ && listener == run_->listener;
    case ConnectionRoute::bridge:
        return remote_ && listener == remote_->bridge;
    }
    return false;
}

// Serves both the main listener and the bridge; a listener that has been replaced or closed
// stops accepting.
void HostServer::acceptNext(const std::shared_ptr<Listener>& listener) {
    auto strand = std::make_shared<HostServerSessionParameters::Strand>(executors_.makeSessionStrand());
    auto socket = std::make_shared<asio::ip::tcp::socket>(*strand);
    const auto accepted = whileAlive(Arrival::onStrand, [weakListener = std::weak_ptr<Listener>(listener), strand,
                                                         socket](HostServer& self, std::error_code error) {
        const std::shared_ptr<Listener> current = weakListener.lock();
        if (!self.isCurrent(current))
            return; // replaced or stopped: the socket closes with its last reference
        if (error == asio::error::operation_aborted)
            return;
        if (error) {
            // One connection went wrong before it was handed over (reset, out of descriptors):
            // try the next one a moment later rather than spinning on a full table.
            // The pause belongs to the listener, so it ends with it.
            current->acceptPause->start(std::chrono::milliseconds(100), [server = &self, weakListener] {
                const std::shared_ptr<Listener> listenerAgain = weakListener.lock();
                if (server->isCurrent(listenerAgain))
                    server->acceptNext(listenerAgain);
            });
            return;
        }
        if (current->route == ConnectionRoute::local && !self.configuration_.peerToPeer) {
            std::error_code localError;
            std::error_code peerError;
            const asio::ip::tcp::endpoint local = socket->local_endpoint(localError);
            const asio::ip::tcp::endpoint peer = socket->remote_endpoint(peerError);
            const std::optional<std::string> link =
                localError || peerError ? std::nullopt : self.platform_.arrivalLink(local.address(), peer.address());
            const std::vector<NetworkLink> links = self.platform_.networkLinks();
            // Only a peer-to-peer interface can hold an address to turn away: where the links are
            // known and none is one, the host's addresses need not be read for each connection.
            const bool anyPeerToPeer = links.empty() || std::any_of(links.begin(), links.end(), isPeerToPeerLink);
            if (!localError &&
                !acceptsArrivalAt(false, local.address(), link,
                                  anyPeerToPeer ? self.platform_.interfaceAddresses() : std::vector<InterfaceAddress>{},
                                  links)) {
                std::error_code ignored;
                socket->close(ignored);
                self.acceptNext(current);
                return;
            }
        }
        std::error_code endpointError;
        const asio::ip::tcp::endpoint remote = socket->remote_endpoint(endpointError);
        AcceptedConnection connection{*strand, std::move(*socket), {}, std::nullopt};
        if (!endpointError) {
            connection.address = self.platform_.addressOf(remote);
            connection.remoteEndpoint = remote;
        }
        self.accept(std::move(connection), current->route);
        if (self.isCurrent(current))
            self.acceptNext(current);
    });
    // The handler says what it takes, so the acceptor does not read it as one that is handed a socket.
    listener->acceptor.async_accept(*socket, [accepted](std::error_code error) { accepted(error); });
}

void HostServer::cancelListener() {
    if (!run_ || !run_->listener)
        return;
    std::error_code ignored;
    run_->listener->acceptor.close(ignored);
    run_->listener.reset();
    if (platform_.advertiser && !configuration_.loopbackOnly)
        platform_.advertiser->withdraw();
}

std::optional<asio::ip::tcp::endpoint> HostServer::listenerEndpoint() const {
    if (!run_ || !run_->listener)
        return std::nullopt;
    std::error_code error;
    const asio::ip::tcp::endpoint endpoint = run_->listener->acceptor.local_endpoint(error);
    if (error)
        return std::nullopt;
    return endpoint;
}

void HostServer::listenerStateChanged(const std::shared_ptr<Listener>& listener, const ListenerReport& report) {
    if (!isCurrent(listener))
        return; // a replaced listener's late report
    if (const auto* ready = std::get_if<ListenerReady>(&report)) {
        run_->listenerFailures = 0;
        run_->restartTimer->cancel();
        ports_.lastPort = ready->port;
        ports_.softPortTaken = false;
        state_.port = ready->port;
        emit(HostEvent{HostEvent::Listening{ready->port}});
        publishAdvertisement(ready->port);
        updateReachability();
        return;
    }
    const std::error_code error = std::get<ListenerFailed>(report).error;
    // asio reports socket errors in its own category, so compare with its code as well.
    const bool addressInUse = error == asio::error::address_in_use || error == std::errc::address_in_use;
    if (run_->listenerWantsSoftPort && addressInUse) {
        // Only a wish: another program has the port, so take any port instead, quietly.
        ports_.softPortTaken = true;
        restartListener(std::chrono::steady_clock::duration::zero());
        return;
    }
    listenerFailed(error);
}

void HostServer::listenerFailed(std::error_code error) {
    ++run_->listenerFailures;
    emit(HostEvent{HostEvent::ListenerFailed{error.message()}});
    restartListener(listenerBackoffDelay(run_->listenerFailures));
}

void HostServer::restartListener(std::chrono::steady_clock::duration delay) {
    if (!run_)
        return;
    run_->restartTimer->start(delay, [this] { restartListener(); });
}

void HostServer::restartListener() {
    if (!run_)
        return;
    run_->restartTimer->cancel();
    cancelListener();
    state_.port.reset();
    if (run_->advertisedByListener || state_.isAdvertised) {
        run_->advertisedByListener = false;
        state_.isAdvertised = false;
        emit(HostEvent{HostEvent::AdvertisementChanged{false}});
    }
    try {
        startListener();
    } catch (const std::system_error& error) {
        listenerFailed(error.code());
    } catch (const std::exception& error) {
        ++run_->listenerFailures;
        emit(HostEvent{HostEvent::ListenerFailed{error.what()}});
        restartListener(listenerBackoffDelay(run_->listenerFailures));
    }
}

// ----- advertisement -----

ServiceAdvertisement HostServer::advertisement(const std::string& hostName, const PeerID& hostID,
                                               std::uint16_t port) {
    ServiceAdvertisement advertisement;
    advertisement.name = hostName.empty() ? std::string(ClientSession::kFallbackHostName) : hostName;
    advertisement.type = std::string(Spike::bonjourType);
    advertisement.port = port;
    advertisement.txt = {ServiceTxtEntry{std::string(Spike::hostIDTXTKey), hostID.description()}};
    return advertisement;
}

void HostServer::publishAdvertisement(std::uint16_t port) {
    if (configuration_.loopbackOnly || !platform_.advertiser || !run_ || !run_->listener)
        return;
    const std::optional<std::string> name = platform_.hostName ? platform_.hostName() : std::nullopt;
    platform_.advertiser->publish(
        advertisement(name.value_or(""), state_.hostID, port),
        whileAlive(Arrival::onStrand, [listener = std::weak_ptr<Listener>(run_->listener)](HostServer& self,
                                                                                           AdvertisementStatus status) {
            if (!self.isCurrent(listener.lock()))
                return;
            self.run_->advertisedByListener = status.isAdvertised();
            self.setAdvertised(status.isAdvertised());
        }));
}

void HostServer::setAdvertised(bool isAdvertised) {
    if (isAdvertised == state_.isAdvertised)
        return;
    state_.isAdvertised = isAdvertised;
    emit(HostEvent{HostEvent::AdvertisementChanged{isAdvertised}});
}

// ----- sleep, wake, network path, reachability -----

void HostServer::willSleep() {
    if (!state_.pairing)
        return;
    closePairingWindow();
    emit(HostEvent{HostEvent::PairingWindowExpired{}});
}

void HostServer::didWake() {
    restartListener(kRestartAfterWake);
    refreshRemoteTransport();
}

void HostServer::pathChanged(const NetworkPath& path) {
    Run::PathSummary summary{path.status, path.interfaceNames};
    std::sort(summary.interfaceNames.begin(), summary.interfaceNames.end());
    std::optional<Run::PathSummary>& last = run_->lastPath;
    if (!last) {
        last = std::move(summary);
        return;
    }
    const bool moved =
        summary.status == NetworkPath::Status::Satisfied &&
        (last->status != NetworkPath::Status::Satisfied || last->interfaceNames != summary.interfaceNames);
    if (moved)
        restartListener(kRestartAfterPathChange);
    run_->reachabilityCheck->start(kReachabilityCheckDelay, [this] { updateReachability(); });
    last = std::move(summary);
}

void HostServer::scheduleReachabilityRefresh() {
    run_->reachabilityRefresh->start(kReachabilityRefresh, [this] {
        updateReachability();
        scheduleReachabilityRefresh();
    });
}

void HostServer::updateReachability() {
    if (!run_ || !state_.port)
        return;
    HostReachability record;
    if (configuration_.loopbackOnly) {
        record = HostReachability(*state_.port, {ReachableAddress{*IPAddress::parse("127.0.0.1"), AddressKind::local}});
    } else {
        std::vector<InterfaceAddress> addresses = platform_.interfaceAddresses();
        // An address on a peer-to-peer link would only be turned away at the door.
        if (!configuration_.peerToPeer)
            addresses = withoutPeerToPeerLinks(std::move(addresses), platform_.networkLinks());
        record = HostReachability::offered(*state_.port, addresses);
    }
    if (state_.reachability == record)
        return;
    state_.reachability = record;
    sessions_.forEach([&record](std::int64_t, SessionRegistry::Entry& entry) { entry.session->updateReachability(record); });
    emit(HostEvent{HostEvent::ReachabilityChanged{record}});
}

} // namespace skarvo
