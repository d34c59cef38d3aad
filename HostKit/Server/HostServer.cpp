// HostServer.cpp
//
// Lifecycle, listener, advertisement, sleep and wake, and path changes. The listener is an asio
// acceptor on the main executor. Binding happens at once, but its outcome is reported through
// `listenerStateChanged` like any later failure, posted to the main executor: a port that is
// taken is then handled by the same rules whether it was taken at start, at a restart or later,
// and `start()` throws only when no socket can be made at all.
//
// Every delayed action (listener restart, reachability check, pairing expiry) captures the value
// of its generation counter and does nothing once the counter has moved on; a re-armed timer also
// cancels the earlier wait, but the generation is what decides.
#include "HostKit/Server/HostServer.hpp"

#include "HostKit/Server/HostServerListenerPolicy.hpp"
#include "SecureLink/TLS/TLSLink.hpp"
#include "StreamCore/Messages/Spike.hpp"

#include <asio/post.hpp>

#include <algorithm>

namespace skarvo {

HostServer::HostServer(EngineExecutors& executors, HostConfiguration configuration, HostServerPlatform platform,
                       std::shared_ptr<RemoteHostTransport> remoteTransport, PeerID hostID, DeviceIdentity identity,
                       RemoteIdentity remoteIdentity, std::shared_ptr<HostTrust> trust,
                       std::vector<PairedDevice> paired)
    : executors_(executors), mainExecutor_(executors.mainExecutor()), configuration_(std::move(configuration)),
      platform_(platform.withSystemDefaults()), identity_(std::move(identity)),
      remoteIdentity_(std::move(remoteIdentity)), trust_(std::move(trust)),
      remoteTransport_(std::move(remoteTransport)), restartTimer_(mainExecutor_),
      reachabilityCheckTimer_(mainExecutor_), reachabilityRefreshTimer_(mainExecutor_), pairingTimer_(mainExecutor_) {
    state_.hostID = hostID;
    state_.hostPin = identity_.pin();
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

// ----- start and stop -----

void HostServer::start() {
    if (isStarted_)
        return;
    startListener();
    isStarted_ = true;
    if (platform_.restoreWindowsAfterPreviousRun)
        platform_.restoreWindowsAfterPreviousRun();

    const std::weak_ptr<HostServer> weak = weak_from_this();
    if (platform_.powerEvents) {
        try {
            platform_.powerEvents->start([weak](PowerEvent event) {
                const std::shared_ptr<HostServer> self = weak.lock();
                if (!self || !self->isStarted_)
                    return;
                switch (event) {
                case PowerEvent::WillSleep:
                    self->willSleep();
                    break;
                case PowerEvent::DidWake:
                    self->didWake();
                    break;
                }
            });
            watchesPower_ = true;
        } catch (const std::exception&) {
            // Without sleep reports the server still serves; it only misses the wake restart.
            watchesPower_ = false;
        }
    }
    if (platform_.pathMonitor) {
        try {
            platform_.pathMonitor->start([weak](const NetworkPath& path) {
                const std::shared_ptr<HostServer> self = weak.lock();
                if (self && self->isStarted_)
                    self->pathChanged(path);
            });
            watchesPath_ = true;
        } catch (const std::exception&) {
            // Without path reports the 60-second refresh still keeps the reachability current.
            watchesPath_ = false;
        }
    }
    scheduleReachabilityRefresh();
}

void HostServer::stop() {
    isStarted_ = false;
    ++restartGeneration_;
    restartTimer_.cancel();
    cancelListener();
    if (platform_.powerEvents && watchesPower_)
        platform_.powerEvents->stop();
    watchesPower_ = false;
    if (platform_.pathMonitor && watchesPath_)
        platform_.pathMonitor->cancel();
    watchesPath_ = false;
    lastPath_.reset();
    ++refreshGeneration_;
    reachabilityRefreshTimer_.cancel();
    ++reachabilityGeneration_;
    reachabilityCheckTimer_.cancel();
    state_.reachability.reset();
    stopRemoteAccess();
    closePairingWindow();
    forEachSession([](HostServerSession& session) { session.close(); });
    sessions_.clear();
    sessionDevices_.clear();
    sessionAddresses_.clear();
    evictedSessions_.clear();
    activeSessionID_.reset();
    advertisedByListener_ = false;
    state_.isAdvertised = false;
    state_.port.reset();
    state_.client.reset();
    state_.stream.reset();
    state_.stats.reset();
    state_.isStreamedWindowOnScreen.reset();
    state_.listening.reset();
    if (platform_.endTemporaryMutes)
        platform_.endTemporaryMutes();
    if (platform_.restoreFittedWindows)
        platform_.restoreFittedWindows();
}

// ----- the listener -----

void HostServer::startListener() {
    // The admit decision runs on whichever network thread drives a handshake: it reads only the
    // trust policy, under the policy's own lock.
    auto tls = std::make_shared<asio::ssl::context>(TLSLink::hostParameters(
        identity_, [trust = trust_](const KeyPin& pin) { return admitsPeer(*trust, pin); }));

    const ListenerPortChoice choice = chooseListenerPort(configuration_, softPortTaken_, lastPort_);
    listenerWantsSoftPort_ = choice.wantsSoftPort;

    auto listener = std::make_shared<Listener>(++lastListenerID_, mainExecutor_, std::move(tls));
    asio::ip::tcp::endpoint endpoint;
    if (configuration_.loopbackOnly) {
        endpoint = {asio::ip::address_v4::loopback(), choice.port.value_or(0)};
        listener->acceptor.open(endpoint.protocol()); // throws: no socket can be made
    } else {
        endpoint = {asio::ip::address_v6::any(), choice.port.value_or(0)};
        std::error_code openError;
        listener->acceptor.open(endpoint.protocol(), openError);
        if (openError) {
            // A machine without IPv6 still serves IPv4.
            endpoint = {asio::ip::address_v4::any(), choice.port.value_or(0)};
            listener->acceptor.open(endpoint.protocol());
        } else {
            listener->acceptor.set_option(asio::ip::v6_only(false));
        }
    }
    listener->acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));

    ListenerReport report;
    std::error_code error;
    listener->acceptor.bind(endpoint, error);
    if (!error)
        listener->acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        report = ListenerFailed{error};
    } else {
        const asio::ip::tcp::endpoint local = listener->acceptor.local_endpoint(error);
        if (error)
            report = ListenerFailed{error};
        else
            report = ListenerReady{local.port()};
    }

    listener_ = listener;
    asio::post(mainExecutor_, [weak = weak_from_this(), id = listener->id, report] {
        if (const std::shared_ptr<HostServer> self = weak.lock())
            self->listenerStateChanged(id, report);
    });
    if (std::holds_alternative<ListenerReady>(report))
        acceptNext(listener, false);
}

bool HostServer::isCurrent(const std::shared_ptr<Listener>& listener, bool isBridged) const {
    return listener && listener == (isBridged ? bridgeListener_ : listener_);
}

// Serves both the main listener and the bridge; a listener that has been replaced or closed
// stops accepting.
void HostServer::acceptNext(const std::shared_ptr<Listener>& listener, bool isBridged) {
    auto strand = std::make_shared<Strand>(executors_.makeSessionStrand());
    auto socket = std::make_shared<asio::ip::tcp::socket>(*strand);
    listener->acceptor.async_accept(
        *socket, [weak = weak_from_this(), weakListener = std::weak_ptr<Listener>(listener), strand, socket,
                  isBridged](std::error_code error) {
            const std::shared_ptr<HostServer> self = weak.lock();
            const std::shared_ptr<Listener> current = weakListener.lock();
            if (!self || !self->isCurrent(current, isBridged))
                return; // replaced or stopped: the socket closes with its last reference
            if (error == asio::error::operation_aborted)
                return;
            if (error) {
                // One connection went wrong before it was handed over (reset, out of descriptors):
                // try the next one a moment later rather than spinning on a full table.
                auto pause = std::make_shared<asio::steady_timer>(self->mainExecutor_, std::chrono::milliseconds(100));
                pause->async_wait([weak, weakListener, pause, isBridged](std::error_code) {
                    const std::shared_ptr<HostServer> again = weak.lock();
                    const std::shared_ptr<Listener> listenerAgain = weakListener.lock();
                    if (again && again->isCurrent(listenerAgain, isBridged))
                        again->acceptNext(listenerAgain, isBridged);
                });
                return;
            }
            std::error_code endpointError;
            const asio::ip::tcp::endpoint remote = socket->remote_endpoint(endpointError);
            AcceptedConnection connection{*strand, std::move(*socket), {}, std::nullopt};
            if (!endpointError) {
                connection.address = peerAddress(remote);
                connection.remoteEndpoint = remote;
            }
            self->accept(std::move(connection), isBridged);
            if (self->isCurrent(current, isBridged))
                self->acceptNext(current, isBridged);
        });
}

void HostServer::cancelListener() {
    if (!listener_)
        return;
    std::error_code ignored;
    listener_->acceptor.close(ignored);
    listener_.reset();
    if (platform_.advertiser && !configuration_.loopbackOnly)
        platform_.advertiser->withdraw();
}

std::optional<std::uint64_t> HostServer::currentListenerID() const {
    if (!listener_)
        return std::nullopt;
    return listener_->id;
}

std::optional<asio::ip::tcp::endpoint> HostServer::listenerEndpoint() const {
    if (!listener_)
        return std::nullopt;
    std::error_code error;
    const asio::ip::tcp::endpoint endpoint = listener_->acceptor.local_endpoint(error);
    if (error)
        return std::nullopt;
    return endpoint;
}

void HostServer::listenerStateChanged(std::uint64_t listenerID, const ListenerReport& report) {
    if (!listener_ || listener_->id != listenerID)
        return; // a replaced listener's late report
    if (const auto* ready = std::get_if<ListenerReady>(&report)) {
        listenerFailures_ = 0;
        ++restartGeneration_;
        lastPort_ = ready->port;
        softPortTaken_ = false;
        state_.port = ready->port;
        emit(HostEvent{HostEvent::Listening{ready->port}});
        publishAdvertisement(ready->port);
        updateReachability();
        return;
    }
    const std::error_code error = std::get<ListenerFailed>(report).error;
    // asio reports socket errors in its own category, so compare with its code as well.
    const bool addressInUse = error == asio::error::address_in_use || error == std::errc::address_in_use;
    if (listenerWantsSoftPort_ && addressInUse) {
        // Only a wish: another program has the port, so take any port instead, quietly.
        softPortTaken_ = true;
        restartListener(std::chrono::steady_clock::duration::zero());
        return;
    }
    listenerFailed(error);
}

void HostServer::listenerFailed(std::error_code error) {
    ++listenerFailures_;
    emit(HostEvent{HostEvent::ListenerFailed{error.message()}});
    restartListener(listenerBackoffDelay(listenerFailures_));
}

void HostServer::restartListener(std::chrono::steady_clock::duration delay) {
    if (!isStarted_)
        return;
    const std::int64_t generation = ++restartGeneration_;
    restartTimer_.expires_after(delay);
    restartTimer_.async_wait([weak = weak_from_this(), generation](std::error_code) {
        const std::shared_ptr<HostServer> self = weak.lock();
        if (self && self->isStarted_ && self->restartGeneration_ == generation)
            self->restartListener();
    });
}

void HostServer::restartListener() {
    if (!isStarted_)
        return;
    cancelListener();
    state_.port.reset();
    if (advertisedByListener_ || state_.isAdvertised) {
        advertisedByListener_ = false;
        state_.isAdvertised = false;
        emit(HostEvent{HostEvent::AdvertisementChanged{false}});
    }
    try {
        startListener();
    } catch (const std::system_error& error) {
        listenerFailed(error.code());
    } catch (const std::exception& error) {
        ++listenerFailures_;
        emit(HostEvent{HostEvent::ListenerFailed{error.what()}});
        restartListener(listenerBackoffDelay(listenerFailures_));
    }
}

// ----- advertisement -----

ServiceAdvertisement HostServer::advertisement(const std::string& hostName, const PeerID& hostID,
                                               std::uint16_t port) {
    ServiceAdvertisement advertisement;
    advertisement.name = hostName.empty() ? std::string(kFallbackHostName) : hostName;
    advertisement.type = std::string(Spike::bonjourType);
    advertisement.port = port;
    advertisement.txt = {ServiceTxtEntry{std::string(Spike::hostIDTXTKey), hostID.description()}};
    return advertisement;
}

void HostServer::publishAdvertisement(std::uint16_t port) {
    if (configuration_.loopbackOnly || !platform_.advertiser || !listener_)
        return;
    const std::optional<std::string> name = platform_.hostName ? platform_.hostName() : std::nullopt;
    platform_.advertiser->publish(
        advertisement(name.value_or(""), state_.hostID, port),
        [weak = weak_from_this(), id = listener_->id](const AdvertisementStatus& status) {
            if (const std::shared_ptr<HostServer> self = weak.lock())
                self->serviceRegistrationChanged(id, status);
        });
}

void HostServer::serviceRegistrationChanged(std::uint64_t listenerID, const AdvertisementStatus& status) {
    if (!listener_ || listener_->id != listenerID)
        return;
    advertisedByListener_ = status.isAdvertised();
    setAdvertised(advertisedByListener_);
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
    PathSummary summary{path.status, path.interfaceNames};
    std::sort(summary.interfaceNames.begin(), summary.interfaceNames.end());
    if (!lastPath_) {
        lastPath_ = std::move(summary);
        return;
    }
    const bool moved = summary.status == NetworkPath::Status::Satisfied &&
                       (lastPath_->status != NetworkPath::Status::Satisfied ||
                        lastPath_->interfaceNames != summary.interfaceNames);
    if (moved)
        restartListener(kRestartAfterPathChange);
    scheduleReachabilityCheck();
    lastPath_ = std::move(summary);
}

void HostServer::scheduleReachabilityCheck() {
    const std::int64_t generation = ++reachabilityGeneration_;
    reachabilityCheckTimer_.expires_after(kReachabilityCheckDelay);
    reachabilityCheckTimer_.async_wait([weak = weak_from_this(), generation](std::error_code) {
        const std::shared_ptr<HostServer> self = weak.lock();
        if (self && self->reachabilityGeneration_ == generation)
            self->updateReachability();
    });
}

void HostServer::scheduleReachabilityRefresh() {
    const std::int64_t generation = ++refreshGeneration_;
    reachabilityRefreshTimer_.expires_after(kReachabilityRefresh);
    reachabilityRefreshTimer_.async_wait([weak = weak_from_this(), generation](std::error_code) {
        const std::shared_ptr<HostServer> self = weak.lock();
        if (!self || self->refreshGeneration_ != generation)
            return;
        self->updateReachability();
        self->scheduleReachabilityRefresh();
    });
}

void HostServer::updateReachability() {
    if (!isStarted_ || !state_.port)
        return;
    MacReachability record;
    if (configuration_.loopbackOnly) {
        record = MacReachability(*state_.port, {ReachableAddress{*IPAddress::parse("127.0.0.1"), AddressKind::local}});
    } else {
        record = MacReachability::offered(*state_.port, platform_.interfaceAddresses());
    }
    if (state_.reachability == record)
        return;
    state_.reachability = record;
    forEachSession([&record](HostServerSession& session) { session.updateReachability(record); });
    emit(HostEvent{HostEvent::ReachabilityChanged{record}});
}

// ----- addresses -----

Bytes HostServer::peerAddress(const asio::ip::tcp::endpoint& endpoint) {
    const asio::ip::address address = endpoint.address();
    if (address.is_v4()) {
        const auto bytes = address.to_v4().to_bytes();
        return Bytes(bytes.begin(), bytes.end());
    }
    const asio::ip::address_v6 v6 = address.to_v6();
    if (v6.is_v4_mapped()) {
        const auto bytes = asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_bytes();
        return Bytes(bytes.begin(), bytes.end());
    }
    const auto bytes = v6.to_bytes();
    return Bytes(bytes.begin(), bytes.end());
}

} // namespace skarvo
