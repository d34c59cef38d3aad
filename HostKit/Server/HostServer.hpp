// HostServer.hpp
//
// The host engine's network object, one per run of the application: it listens for phones with
// TLS, announces itself by DNS-SD, admits connections as sessions within the handshake throttle
// and the session limits, keeps the HostState the application shows, hands every event on to
// the application, opens and closes the pairing window and revokes devices. It restarts its
// listener when it fails, after waking and when the network moves to other interfaces.
//
// The server's state is a handful of owned parts, each reset by being destroyed: `run_` holds
// everything that lives from start() to stop() (the listener, the platform watches, the timers),
// `remote_` everything of remote access while it is switched on, `sessions_` one entry per
// admitted session. The pairing window has one owner, the trust policy; the server only shows it
// and keeps the one timer that ends it.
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
#include "HostKit/Executors/EngineExecutors.hpp"
#include "HostKit/Server/HandshakeThrottle.hpp"
#include "HostKit/Server/MainTimer.hpp"
#include "HostKit/Server/SessionRegistry.hpp"
#include "HostKit/Core/HostConfiguration.hpp"
#include "HostKit/Core/HostEvent.hpp"
#include "HostKit/Server/HostServerPlatform.hpp"
#include "HostKit/Session/HostServerSession.hpp"
#include "HostKit/Executors/WhileAlive.hpp"
#include "HostKit/Core/HostState.hpp"
#include "HostKit/Trust/RefusalNotice.hpp"
#include "SecureLink/Identity/DeviceIdentity.hpp"
#include "SecureLink/Identity/RemoteIdentity.hpp"
#include "SecureLink/Stores/SecretStore.hpp"
#include "StreamCore/Identity/PeerID.hpp"

#include <asio/ip/tcp.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/ssl/context.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

    static constexpr const char* kCertificateCommonName = "host";
    static constexpr std::chrono::seconds kReachabilityRefresh{60};
    static constexpr std::chrono::seconds kReachabilityCheckDelay{2};
    static constexpr std::chrono::seconds kRestartAfterWake{1};
    static constexpr std::chrono::seconds kRestartAfterPathChange{1};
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
    RemoteEndpointID remoteEndpointID() const { return identities_.remote.endpointID; }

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
    enum class Switch { off, on };
    void setRemoteAccess(Switch wanted);

    // ----- What the server shows of itself -----

    // The listener's local endpoint, or nothing while there is none.
    std::optional<asio::ip::tcp::endpoint> listenerEndpoint() const;

    // The advertisement of a listener on `port`.
    static ServiceAdvertisement advertisement(const std::string& hostName, const PeerID& hostID,
                                              std::uint16_t port);

private:
    struct Identities {
        DeviceIdentity tls;
        RemoteIdentity remote;
    };
    struct Listener;
    struct Run;
    struct RemoteRun;
    // What a listener reports about its bind: its port, or why it has none.
    struct ListenerReady {
        std::uint16_t port = 0;
    };
    struct ListenerFailed {
        std::error_code error;
    };
    using ListenerReport = std::variant<ListenerReady, ListenerFailed>;
    // What becomes of a session's event once the server has taken it in.
    enum class Delivery { passOn, withhold };
    // Ports a listener should ask for, remembered across restarts and stops.
    struct PortMemory {
        std::optional<std::uint16_t> lastPort;
        bool softPortTaken = false;
    };

    HostServer(EngineExecutors& executors, HostConfiguration configuration, HostServerPlatform platform,
               std::shared_ptr<RemoteHostTransport> remoteTransport, PeerID hostID, Identities identities,
               std::shared_ptr<HostTrust> trust, std::vector<PairedDevice> paired);

    void emit(const HostEvent& event);
    asio::any_io_executor mainExecutor() const;
    // Runs `work(server, arguments...)` on the main executor while the server still lives: at
    // once for a callback that arrives there, posted there for one from another thread.
    template <class Work> auto whileAlive(Arrival arrival, Work work) {
        return skarvo::whileAlive(weak_from_this(), mainExecutor(), arrival,
                                  [this, work = std::move(work)](auto&&... arguments) {
                                      return work(*this, std::forward<decltype(arguments)>(arguments)...);
                                  });
    }

    // For tests: the remote-access bridge's local endpoint, the registered sessions (oldest
    // first), which addresses are counting failures or blocked, and the trust.
    std::optional<asio::ip::tcp::endpoint> bridgeEndpoint() const;
    std::vector<std::int64_t> sessionIDs() const;
    const HandshakeThrottle& throttle() const { return throttle_; }
    const std::shared_ptr<HostTrust>& trust() const { return trust_; }

    // Listener and lifecycle (HostServer.cpp).
    struct OpenedListener {
        std::shared_ptr<Listener> listener;
        ListenerReport report;
    };
    OpenedListener openListener(asio::ip::tcp::endpoint endpoint, ConnectionRoute route);
    void startListener();
    void acceptNext(const std::shared_ptr<Listener>& listener);
    bool isCurrent(const std::shared_ptr<Listener>& listener) const;
    void cancelListener();
    void listenerStateChanged(const std::shared_ptr<Listener>& listener, const ListenerReport& report);
    void listenerFailed(std::error_code error);
    void restartListener(std::chrono::steady_clock::duration delay);
    void publishAdvertisement(std::uint16_t port);
    void setAdvertised(bool isAdvertised);
    void willSleep();
    void didWake();
    void pathChanged(const NetworkPath& path);
    void scheduleReachabilityRefresh();
    void updateReachability();

    // Admission and the event sink (HostServerAdmission.cpp, HostServerEvents.cpp).
    struct AcceptedConnection {
        HostServerSessionParameters::Strand strand;
        asio::ip::tcp::socket socket;
        Bytes address;
        std::optional<asio::ip::tcp::endpoint> remoteEndpoint;
    };
    void accept(AcceptedConnection connection, ConnectionRoute route);
    void evict(std::int64_t sessionID, Eviction eviction);
    void handle(const HostEvent& event, std::int64_t sessionID, std::optional<std::uint64_t> pairingGeneration);
    Delivery clientAuthorized(std::int64_t sessionID, const PairedDevice& device);
    void devicePaired(std::int64_t sessionID, const PairedDevice& device, std::optional<std::uint64_t> generation);
    void clientDisconnected(std::int64_t sessionID);
    void clearSessionState();
    // Leaves the diagnostic line of a refusal with the session's address.
    void noteRefusal(std::int64_t sessionID, RefusalCause cause) const;
    std::vector<PairedDevice> readPairedDevices() const;
    void updateAllowedRemotePeers();
    HandshakeThrottle::TimePoint uptimeNow() const;

    // Pairing window (HostServerPairing.cpp).
    void endShownPairingWindow(std::optional<std::uint64_t> generation);
    static bool admitsPeer(HostTrust& trust, const KeyPin& pin);

    // Remote access (HostServerRemote.cpp).
    void bridgeStateChanged(const std::shared_ptr<Listener>& listener, const ListenerReport& report);
    void startRemoteTransport(std::uint16_t port);
    void transportEvent(const RemoteHostTransportEvent& event);
    void refreshRemoteTransport();
    void stopRemoteAccess();
    void setRemoteStatus(const RemoteStatus& status);

    EngineExecutors& executors_;
    EventHandler onEvent_;
    HostState state_;
    const HostConfiguration configuration_;
    const HostServerPlatform platform_;
    const Identities identities_;
    const std::shared_ptr<HostTrust> trust_;
    const std::shared_ptr<RemoteHostTransport> remoteTransport_;

    PortMemory ports_;
    SessionRegistry sessions_;
    HandshakeThrottle throttle_;
    const std::unique_ptr<MainTimer> pairingExpiry_; // the shown window's end
    std::unique_ptr<Run> run_;                       // from start() to stop()
    std::shared_ptr<RemoteRun> remote_;              // while remote access is switched on

    friend class HostServerTestAccess;
};

} // namespace skarvo
