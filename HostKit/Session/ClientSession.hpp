// ClientSession.hpp
//
// The host's side of one phone's connection, from the TLS handshake to its end: it reads and
// cuts the byte stream into frames, runs the host handshake (pairing included), and once the
// phone is authorised dispatches its requests to the session's parts, watches that the phone
// stays paired and keeps talking, and tears everything down in one order when it ends.
//
// The session keeps what is its own: the connection's life, receiving, the handshake, the
// dispatch table and the paired test. Behaviour lives in its parts, each owning its state: the
// admission (parser, handshake, their timers), the link watch of an authorised phone, the stream
// (everything about the running stream and the commands on its window), input, listening, window
// control (fits), and the feature bridges (overview, clipboard, host controls) made at first use.
//
// Executors: all state lives on the session's strand of the shared network context; blocking
// work (window listing, capture start, window commands) runs on the task pool and posts its
// result back, where `closed_` and the stream generation are checked first. Every timer, task,
// connection handler and bridge callback holds the session weakly (SessionAnchor). The server
// reaches the session only through the HostServerSession operations, which post onto the
// strand; the session reaches the server only through `onEvent`, called on the strand in order.
#pragma once

#include "HostKit/Core/HostConfiguration.hpp"
#include "HostKit/Core/HostEvent.hpp"
#include "HostKit/Session/HostServerSession.hpp"
#include "HostKit/Session/SessionConnection.hpp"
#include "HostKit/Session/LinkWatch.hpp"
#include "HostKit/Session/SessionAdmission.hpp"
#include "HostKit/Session/SessionBridges.hpp"
#include "HostKit/Session/SessionAnchor.hpp"
#include "HostKit/Session/SessionInput.hpp"
#include "HostKit/Session/SessionListening.hpp"
#include "HostKit/Session/SessionStream.hpp"
#include "HostKit/Executors/SerialQueue.hpp"
#include "HostKit/Executors/OwnedTimer.hpp"
#include "HostKit/Session/WindowControl.hpp"
#include "HostKit/Platform/SessionServices.hpp"
#include "StreamCore/Handshake/HostHandshake.hpp"
#include "StreamCore/Messages/ControlMessage.hpp"
#include "StreamCore/Wire/NanosClock.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/io_context.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace skarvo {

class HostTrust;

class ClientSession final : public HostServerSession, public std::enable_shared_from_this<ClientSession> {
public:
    using Strand = asio::strand<asio::io_context::executor_type>;
    using EventSink = HostServerSessionParameters::EventForwarder;
    using TunnelLookup = HostServerSessionParameters::TunnelLookup;

    static constexpr std::chrono::milliseconds kConnectingTimeout{3000};
    static constexpr std::chrono::milliseconds kHandshakeTimeout{5000};
    static constexpr std::chrono::milliseconds kRefusalGrace{1000};
    static constexpr std::chrono::milliseconds kTrustCheckInterval{2000};
    static constexpr std::chrono::milliseconds kLivenessInterval{1000};
    static constexpr std::chrono::milliseconds kPathInterval{1000};
    static constexpr std::chrono::milliseconds kTunnelCloseDelay{2000};
    static constexpr std::size_t kMaxThumbnailIDs = 48;
    static constexpr std::size_t kMaxIconIDs = 64;
    static constexpr std::size_t kMaxBundleIDBytes = 256;
    static constexpr std::chrono::milliseconds kBitrateInterval = SessionStream::kBitrateInterval;
    // The name shown to the phone in `welcome` when the computer has none.
    static constexpr const char* kFallbackHostName = "Linux computer";

    struct Parameters {
        Strand strand;
        std::shared_ptr<SessionConnection> connection; // its handlers run on `strand`
        TunnelLookup tunnelLookup;                     // set only for a bridged connection
        std::shared_ptr<HostTrust> trust;
        HostConfiguration configuration;
        ClipboardSettings clipboardSettings;
        std::optional<HostReachability> reachability;
        RemotePeer remotePeer;
        EventSink onEvent;
        SessionServices services;
        asio::any_io_executor tasks;              // the task pool
        std::shared_ptr<const NanosClock> clock;  // the uptime clock
    };

    static std::shared_ptr<ClientSession> create(Parameters parameters);
    ~ClientSession() override;

    // HostServerSession: each posts onto the strand and returns.
    void start() override;
    void close() override;
    void replace() override;
    void evict() override;
    void applyClipboardSettings(const ClipboardSettings& settings) override;
    void updateReachability(const HostReachability& reachability) override;
    void updateRemotePeer(const RemotePeer& remotePeer) override;
    bool hasPeerSpoken() const override { return connection_->hasPeerSpoken(); }

    const Strand& strand() const noexcept { return strand_; }

private:
    // Fixed at construction: what the session works with.
    struct Surroundings {
        TunnelLookup remoteTunnel;
        std::shared_ptr<HostTrust> trust;
        HostConfiguration configuration;
        EventSink onEvent;
        SessionServices services;
        asio::any_io_executor tasks;
        std::shared_ptr<const NanosClock> clock;
    };
    // What the session offers the phone, kept up to date by the server.
    struct Offered {
        ClipboardSettings clipboardSettings;
        std::optional<HostReachability> reachability;
        RemotePeer remotePeer;
    };
    enum class Lifecycle { made, started, closed };

    explicit ClientSession(Parameters parameters);

    // Runs `work(session, arguments...)` on the strand if the session still lives: at once for a
    // callback that arrives on the strand, posted there for one from another thread.
    template <class Work> auto whileAlive(Arrival arrival, Work work);
    // Runs `work` on the task pool, then `done(session, result)` on the strand while the session
    // still exists; `done` checks `closed()` and the generations it cares about itself.
    template <class Work, class Done> void runTask(Work work, Done done);
    const SessionAnchor& anchor() const { return *anchor_; }
    // Makes the parts, wired to the session (ClientSessionParts.cpp).
    void makeParts();

    // Lifecycle (ClientSession.cpp).
    bool closed() const noexcept { return lifecycle_ == Lifecycle::closed; }
    void connectionStateChanged(SessionConnection::State state);
    void connectionReady();
    void armHandshakeTimeout(std::chrono::milliseconds timeout);
    void closeNow();
    bool isAuthorized() const;
    bool isStillPaired() const;
    void report(HostEvent event, std::optional<std::uint64_t> pairingGeneration = std::nullopt);
    std::optional<NegotiatedProtocol> negotiated() const;
    UptimeClock::time_point uptime() const;

    // Sending (ClientSession.cpp).
    void send(const ControlMessage& message, std::function<void()> completion = nullptr);
    void sendFrameBytes(Bytes bytes, SessionConnection::SendCompletion completion);
    void sendReachability();
    void sendRemotePeer();

    // Bridges, made at first use (ClientSessionParts.cpp).
    OverviewFeed& overview();
    ClipboardBridge& clipboard();
    HostControlsBridge& hostControls();
    BridgeOutput bridgeOutput();

    // Receiving and the handshake (ClientSessionReceive.cpp).
    void receiveNext();
    void received(const Bytes& bytes, bool isComplete, std::error_code error);
    bool handleBufferedFrames();
    void sendAfterFirstState();
    void handleFrame(const Frame& frame);
    void handleControl(const ControlMessage& message);
    void finishHandshake(const HostHandshake::Step& step);
    struct PairingOutcome {
        std::uint64_t generation = 0;
        std::optional<PairedDevice> device;
        std::optional<PairingFailure> failure;
    };
    void checkPairing(const PairingRequest& request, const KeyPin& pin);
    void pairingChecked(PairingOutcome outcome);
    void authorize(const PairedDevice& device);
    std::string hostName() const;
    bool bindTunnel(const PairedDevice& device);
    void refuse(const HostHandshake::Refusal& refusal);
    // Sends the `error` that ends the session; the connection keeps it when it drops what is queued.
    void sendFarewell(const HostError& error, std::function<void()> completion);

    // Dispatch (ClientSessionDispatch.cpp).
    void handle(const ControlMessage& message);
    bool requirePaired();
    void listWindows();
    void learnRemotePeer(const RemotePeer& peer);

    // Watches while authorised (ClientSessionTimers.cpp).
    void startTrustTimer(const PairedDevice& device);
    void startLivenessTimer();
    void startPathTimer();
    void checkPath();

    Strand strand_;
    std::shared_ptr<SessionConnection> connection_;
    Surroundings with_;
    // Made in create(), once the session is owned; closed in closeNow() and at the latest in the
    // destructor, so that no callback held on another thread reaches the strand after that.
    std::optional<SessionAnchor> anchor_;
    // The session's writes to the trust's stores, in order, on the task pool: they wait on the
    // store's file lock and flushes, which must never hold up the strand.
    SerialQueue stores_;
    std::optional<RemoteEndpointID> lastRemotePeer_; // on the strand: the last endpoint the phone named
    bool remotePeerStored_ = false;                  // on `stores_`: this session wrote its endpoint
    Offered offered_;
    Lifecycle lifecycle_ = Lifecycle::made;
    std::unique_ptr<SessionAdmission> admission_; // made in create(): its timers hold the session weakly
    std::unique_ptr<LinkWatch> link_;             // likewise
    std::unique_ptr<WindowControl> windowControl_; // likewise: the fitter's answers come back through it
    std::unique_ptr<SessionStream> stream_;        // likewise; uses the window control
    std::unique_ptr<SessionInput> input_;
    std::unique_ptr<SessionListening> listening_;
    SessionBridges bridges_;
    // One window listing at a time: requests made meanwhile are answered by one listing after it.
    enum class ListingState { idle, running, runningAndWanted };
    ListingState listing_ = ListingState::idle;

    friend class ClientSessionTestAccess;
};

template <class Work> auto ClientSession::whileAlive(Arrival arrival, Work work) {
    return anchor().whileAlive(arrival, [this, work = std::move(work)](auto&&... arguments) {
        return work(*this, std::forward<decltype(arguments)>(arguments)...);
    });
}

template <class Work, class Done> void ClientSession::runTask(Work work, Done done) {
    anchor().runTask(std::move(work), [this, done = std::move(done)](auto result) {
        done(*this, std::move(result));
    });
}

// The factory the server uses: each new connection becomes a ClientSession on a TLS connection
// over the accepted socket, with these services, this task pool and this uptime clock.
HostServerSessionFactory makeClientSessionFactory(SessionServices services, asio::any_io_executor tasks,
                                                  std::shared_ptr<const NanosClock> clock);

} // namespace skarvo
