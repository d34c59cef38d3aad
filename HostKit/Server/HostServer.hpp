// HostServer.hpp
//
// The host engine's network object, one per run of the application: it listens for phones with
// TLS, announces itself by DNS-SD, admits connections as sessions within the handshake throttle
// and the session limits, keeps the HostState the application shows, hands every event on to
// the application, opens and closes the pairing window and revokes devices. It restarts its
// listener when it fails, after waking and when the network moves to other interfaces.
//
// Bound to the main executor of EngineExecutors: every operation must be called there, and
// every callback, timer and platform report the server installs runs there, so the server keeps
// no lock. Sessions live on strands of the network context; the server reaches them only by
// queueing work on their strands and hears from them only through events posted back to the
// main executor, so it never waits on a session or a slow peer. Let the last reference go on the
// main executor (or once the executors have stopped), since its timers belong there.
//
// Remote access goes through a relay transport handed in at construction. The application passes
// none, so its server reports remote access as unsupported and `setRemoteAccess` does nothing;
// with a transport, switching it on opens a second TLS listener on 127.0.0.1 (the bridge) to
// which the transport carries each remote phone's byte stream (HostServerRemote.cpp).
#pragma once

#include "HostKit/Platform/RemoteHostTransport.hpp"
#include "HostKit/Server/EngineExecutors.hpp"
#include "HostKit/Server/HandshakeThrottle.hpp"
#include "HostKit/Core/HostConfiguration.hpp"
#include "HostKit/Core/HostEvent.hpp"
#include "HostKit/Server/HostServerPlatform.hpp"
#include "HostKit/Session/HostServerSession.hpp"
#include "HostKit/Core/HostState.hpp"
#include "SecureLink/Identity/DeviceIdentity.hpp"
#include "SecureLink/Identity/RemoteIdentity.hpp"
#include "SecureLink/Stores/SecretStore.hpp"
#include "StreamCore/Identity/PeerID.hpp"

#include <asio/ip/tcp.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/ssl/context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/system_timer.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

namespace skarvo {

class HostTrust;

class HostServer : public std::enable_shared_from_this<HostServer> {
public:
    using EventHandler = std::function<void(const HostEvent& event)>;
    using Strand = HostServerSessionParameters::Strand;

    static constexpr const char* kCertificateCommonName = "host";
    static constexpr const char* kFallbackHostName = "Mac";
    static constexpr std::chrono::seconds kReachabilityRefresh{60};
    static constexpr std::chrono::seconds kReachabilityCheckDelay{2};
    static constexpr std::chrono::seconds kRestartAfterWake{1};
    static constexpr std::chrono::seconds kRestartAfterPathChange{1};
    static constexpr double kPairingWindowSeconds = 120.0;
    static constexpr std::size_t kMaxPendingPerAddress = 2;
    static constexpr std::size_t kMaxPendingSessions = 4;

    // Loads or creates the host's identities in `secrets` and reads its paired devices. Throws
    // the store's SecureLinkError (or the DecodingError of an unreadable paired-device list).
    // Touches neither the network nor the platform services. Call on any thread before the
    // server is used; from then on only on the main executor.
    static std::shared_ptr<HostServer> create(EngineExecutors& executors, HostConfiguration configuration,
                                              std::shared_ptr<SecretStore> secrets, HostServerPlatform platform,
                                              std::shared_ptr<RemoteHostTransport> remoteTransport = nullptr);

    HostServer(const HostServer&) = delete;
    HostServer& operator=(const HostServer&) = delete;
    ~HostServer();

    // The application's sink for every event, called on the main executor after the state
    // change the event causes.
    void setOnEvent(EventHandler onEvent) { onEvent_ = std::move(onEvent); }
    const HostState& state() const { return state_; }
    const HostConfiguration& configuration() const { return configuration_; }
    const std::shared_ptr<HostTrust>& trust() const { return trust_; }
    RemoteEndpointID remoteEndpointID() const { return remoteIdentity_.endpointID; }

    // Starts listening and watching the platform; a second call does nothing. Throws
    // SecureLinkError or std::system_error when no listener can be created; the server then
    // stays not started.
    void start();
    // Tears everything down and asks every session to close; emits no event of its own.
    void stop();
    // Replaces the listener.
    void restartListener();
    // Asks every session to close and keeps listening.
    void dropClients();

    // Opens (or re-opens) the pairing window and returns the invitation URL. The URL holds the
    // pairing secret: show it, never log it.
    std::string openPairingWindow();
    void closePairingWindow();
    // Removes the device with this id from the paired devices and closes its sessions; nothing
    // when no device has it. Throws the store's error when the removal cannot be saved.
    std::optional<PairedDevice> revokeDevice(const PeerID& id);

    void setClipboardSettings(const ClipboardSettings& settings);
    // Switches remote access on (only from `off`) or off (from any status but `off`). Does
    // nothing without a transport or while the server is not started.
    void setRemoteAccess(bool on);

    // ----- Internal operations, public so the engine's tests can drive them -----

    // What a listener reports about itself.
    struct ListenerReady {
        std::uint16_t port = 0;
    };
    struct ListenerFailed {
        std::error_code error;
    };
    using ListenerReport = std::variant<ListenerReady, ListenerFailed>;

    // A listener's report; ignored unless `listenerID` names the current listener.
    void listenerStateChanged(std::uint64_t listenerID, const ListenerReport& report);
    // The current listener's id, or nothing while there is none.
    std::optional<std::uint64_t> currentListenerID() const;
    // The current listener's local endpoint, or nothing.
    std::optional<asio::ip::tcp::endpoint> listenerEndpoint() const;

    // One accepted connection. `address` is the peer's address as admission sees it: 4 bytes
    // for IPv4 (also when it reached a dual-stack socket as ::ffff:a.b.c.d), 16 for IPv6,
    // empty when unknown.
    struct AcceptedConnection {
        Strand strand;
        asio::ip::tcp::socket socket;
        Bytes address;
        std::optional<asio::ip::tcp::endpoint> remoteEndpoint;
    };
    void accept(AcceptedConnection connection, bool isBridged);

    // The sink of one session's event on the main executor.
    void handle(const HostEvent& event, std::int64_t sessionID, std::optional<std::uint64_t> pairingGeneration);

    // The pairing-window timer's body and the generation it checks.
    void pairingWindowExpired(std::int64_t generation);
    std::int64_t pairingGeneration() const { return pairingGeneration_; }

    // Re-reads the interface addresses and offers phones the new record when it changed.
    void updateReachability();

    // The bridge listener's report; ignored unless `listenerID` names the current bridge
    // listener and `generation` is still the remote generation.
    void bridgeStateChanged(std::uint64_t listenerID, std::int64_t generation, const ListenerReport& report);
    // A transport event, hopped to the main executor; ignored unless `generation` is still the
    // remote generation.
    void transportEvent(const RemoteHostTransportEvent& event, std::int64_t generation);
    // Switches remote access off; also part of `stop()`.
    void stopRemoteAccess();
    // Restarts the transport on the same bridge (after waking), unless a phone is connected
    // through it.
    void refreshRemoteTransport();
    std::int64_t remoteGeneration() const { return remoteGeneration_; }
    // The current bridge listener's id and local endpoint, or nothing while there is none.
    std::optional<std::uint64_t> currentBridgeListenerID() const;
    std::optional<asio::ip::tcp::endpoint> bridgeEndpoint() const;
    // Whether a registered session arrived through the bridge.
    bool isBridged(std::int64_t sessionID) const { return bridgedSessions_.contains(sessionID); }

    // Registered sessions, oldest first, and which of them are pending (neither authorised nor
    // already asked to close by the limits).
    std::vector<std::int64_t> sessionIDs() const;
    std::vector<std::int64_t> pendingSessionIDs() const;
    // The address bytes admission recorded for a registered session.
    std::optional<Bytes> sessionAddress(std::int64_t sessionID) const;
    const HandshakeThrottle& throttle() const { return throttle_; }

    // The address bytes of an endpoint, with an IPv4-mapped IPv6 address taken as IPv4.
    static Bytes peerAddress(const asio::ip::tcp::endpoint& endpoint);
    // The advertisement of a listener on `port`.
    static ServiceAdvertisement advertisement(const std::string& hostName, const PeerID& hostID,
                                              std::uint16_t port);

private:
    struct Listener {
        Listener(std::uint64_t listenerID, asio::any_io_executor executor, std::shared_ptr<asio::ssl::context> context)
            : id(listenerID), acceptor(std::move(executor)), tls(std::move(context)) {}

        std::uint64_t id;
        asio::ip::tcp::acceptor acceptor;
        std::shared_ptr<asio::ssl::context> tls; // outlives the listener in the sessions it made
    };
    struct PathSummary {
        NetworkPath::Status status = NetworkPath::Status::Unsatisfied;
        std::vector<std::string> interfaceNames;
        bool operator==(const PathSummary&) const = default;
    };

    HostServer(EngineExecutors& executors, HostConfiguration configuration, HostServerPlatform platform,
               std::shared_ptr<RemoteHostTransport> remoteTransport, PeerID hostID, DeviceIdentity identity,
               RemoteIdentity remoteIdentity, std::shared_ptr<HostTrust> trust, std::vector<PairedDevice> paired);

    void emit(const HostEvent& event);

    // Listener and lifecycle.
    void startListener();
    void acceptNext(const std::shared_ptr<Listener>& listener, bool isBridged);
    bool isCurrent(const std::shared_ptr<Listener>& listener, bool isBridged) const;
    void cancelListener();
    void listenerFailed(std::error_code error);
    void restartListener(std::chrono::steady_clock::duration delay);
    void publishAdvertisement(std::uint16_t port);
    void serviceRegistrationChanged(std::uint64_t listenerID, const AdvertisementStatus& status);
    void setAdvertised(bool isAdvertised);
    void willSleep();
    void didWake();
    void pathChanged(const NetworkPath& path);
    void scheduleReachabilityCheck();
    void scheduleReachabilityRefresh();
    static bool admitsPeer(HostTrust& trust, const KeyPin& pin);

    // Sessions.
    void evict(std::int64_t sessionID);
    void forEachSession(const std::function<void(HostServerSession&)>& body);
    void clientAuthorized(std::int64_t sessionID, const PairedDevice& device, bool& passOn);
    void devicePaired(std::int64_t sessionID, const PairedDevice& device, std::optional<std::uint64_t> generation);
    void clientDisconnected(std::int64_t sessionID);
    void clearActiveSession();
    std::vector<PairedDevice> readPairedDevices() const;
    void updateAllowedRemotePeers();

    // Pairing window.
    void finishPairingWindow(std::optional<std::uint64_t> generation);

    // Remote access.
    void startBridge(std::int64_t generation);
    void cancelBridge();
    void startRemoteTransport(std::uint16_t port, std::int64_t generation);
    void setRemoteStatus(const RemoteStatus& status);

    EngineExecutors& executors_;
    asio::any_io_executor mainExecutor_;
    EventHandler onEvent_;
    HostState state_;
    HostConfiguration configuration_;
    HostServerPlatform platform_;
    DeviceIdentity identity_;
    RemoteIdentity remoteIdentity_;
    std::shared_ptr<HostTrust> trust_;
    std::shared_ptr<RemoteHostTransport> remoteTransport_;

    std::shared_ptr<Listener> listener_;
    std::uint64_t lastListenerID_ = 0;
    std::map<std::int64_t, std::shared_ptr<HostServerSession>> sessions_;
    std::map<std::int64_t, PairedDevice> sessionDevices_;
    std::optional<std::int64_t> activeSessionID_;
    std::int64_t lastSessionID_ = 0;
    std::int64_t pairingGeneration_ = 0;
    bool advertisedByListener_ = false;
    std::optional<std::uint64_t> openWindowGeneration_;
    std::map<std::int64_t, Bytes> sessionAddresses_;
    std::set<std::int64_t> evictedSessions_;
    bool watchesPower_ = false;
    bool watchesPath_ = false;
    std::optional<PathSummary> lastPath_;
    bool isStarted_ = false;
    std::int64_t listenerFailures_ = 0;
    std::int64_t restartGeneration_ = 0;
    std::optional<std::uint16_t> lastPort_;
    bool listenerWantsSoftPort_ = false;
    bool softPortTaken_ = false;
    HandshakeThrottle throttle_;
    std::int64_t reachabilityGeneration_ = 0;
    std::int64_t refreshGeneration_ = 0; // of the repeating reachability refresh
    std::set<std::int64_t> bridgedSessions_;
    std::int64_t remoteGeneration_ = 0;
    std::optional<std::string> remoteRelay_;
    std::shared_ptr<Listener> bridgeListener_;
    std::optional<std::uint16_t> bridgePort_; // set once the bridge listener reported ready

    asio::steady_timer restartTimer_;
    asio::steady_timer reachabilityCheckTimer_;
    asio::steady_timer reachabilityRefreshTimer_;
    asio::system_timer pairingTimer_;
};

} // namespace skarvo
