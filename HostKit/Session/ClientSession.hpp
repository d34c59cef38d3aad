// ClientSession.hpp
//
// The host's side of one phone's connection, from the TLS handshake to its end: it reads and
// cuts the byte stream into frames, runs the host handshake (pairing included), and once the
// phone is authorised serves its requests through the feature services, watches that the phone
// stays paired and keeps talking, and tears everything down in one order when it ends.
//
// Executors: all state lives on the session's strand of the shared network context; blocking
// work (window listing, capture start, window commands) runs on the task pool and posts its
// result back, where `closed_` and the stream generation are checked first. Every timer, task,
// connection handler and bridge callback holds the session weakly. The server reaches the
// session only through the HostServerSession operations, which post onto the strand; the
// session reaches the server only through `onEvent`, called on the strand in order.
#pragma once

#include "HostKit/Server/HostConfiguration.hpp"
#include "HostKit/Server/HostEvent.hpp"
#include "HostKit/Server/HostServerSession.hpp"
#include "HostKit/Session/SessionConnection.hpp"
#include "HostKit/Session/StrandTimer.hpp"
#include "HostKit/Services/SessionServices.hpp"
#include "StreamCore/Audio/AudioPacket.hpp"
#include "StreamCore/Handshake/HostHandshake.hpp"
#include "StreamCore/Messages/ControlMessage.hpp"
#include "StreamCore/Stream/LinkLiveness.hpp"
#include "StreamCore/Stream/PathProfilePolicy.hpp"
#include "StreamCore/Wire/FrameParser.hpp"
#include "StreamCore/Wire/NanosClock.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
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
    static constexpr std::uint64_t kCopyWatchNanos = 2'000'000'000;
    static constexpr std::size_t kReceiveBytes = 65536;
    static constexpr std::int64_t kMaxAudioInFlight = 4;
    static constexpr std::size_t kMaxAudioWaiting = 4;
    static constexpr std::size_t kMaxCheckedShortcuts = 64;
    static constexpr std::size_t kMaxThumbnailIDs = 48;
    static constexpr std::size_t kMaxIconIDs = 64;
    static constexpr std::size_t kMaxBundleIDBytes = 256;

    struct Parameters {
        Strand strand;
        std::shared_ptr<SessionConnection> connection; // its handlers run on `strand`
        TunnelLookup tunnelLookup;                     // set only for a bridged connection
        std::shared_ptr<HostTrust> trust;
        HostConfiguration configuration;
        ClipboardSettings clipboardSettings;
        std::optional<MacReachability> reachability;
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
    void updateReachability(const MacReachability& reachability) override;
    void updateRemotePeer(const RemotePeer& remotePeer) override;

    const Strand& strand() const noexcept { return strand_; }

private:
    explicit ClientSession(Parameters parameters);

    // Lifecycle (ClientSession.cpp).
    void connectionStateChanged(SessionConnection::State state);
    void connectionReady();
    void armHandshakeTimeout(std::chrono::milliseconds timeout);
    void closeNow();
    void closeUnlessAuthorized();
    bool isAuthorized() const;
    bool isStillPaired() const;
    void report(HostEvent event, std::optional<std::uint64_t> pairingGeneration = std::nullopt);
    std::optional<NegotiatedProtocol> negotiated() const;

    // Sending (ClientSession.cpp).
    void send(const ControlMessage& message, std::function<void()> completion = nullptr);
    void sendFrameBytes(Bytes bytes, SessionConnection::SendCompletion completion);
    void sendAudio(AudioPacket packet);
    void audioSent(std::error_code error);
    void sendReachability();
    void sendRemotePeer();

    // Bridges, made at first use (ClientSession.cpp).
    OverviewFeed& overview();
    ClipboardBridge& clipboard();
    MacControlsBridge& macControls();
    ListeningBridge& listening();
    BridgeOutput bridgeOutput();
    bool paste();

    // Receiving and the handshake (ClientSessionReceive.cpp).
    void receiveNext();
    void received(const Bytes& bytes, bool isComplete, std::error_code error);
    void handleFrame(const Frame& frame);
    void handleControl(const ControlMessage& message);
    void finishHandshake(const HostHandshake::Step& step);
    void checkPairing(const PairingRequest& request, const KeyPin& pin);
    void authorize(const PairedDevice& device);
    bool bindTunnel(const PairedDevice& device);
    void refuse(const HostHandshake::Refusal& refusal);

    // Dispatch (ClientSessionDispatch.cpp).
    void handle(const ControlMessage& message);
    bool requirePaired();
    void listWindows();
    void startStream(StreamRequest request);
    void streamStartFailed(const HostError& error, std::int64_t generation);
    void streamDidStart(std::int64_t generation, std::shared_ptr<CapturePipeline> pipeline, const WindowHandle& window,
                        const HostStreamInfo& info, std::map<std::uint32_t, WindowHandle> appWindows);
    void stopStream(bool replacing);
    void handleInput(const InputEvent& event);
    void armCopyWatch();
    void runWindowCommand(WindowCommand command);
    void checkShortcuts(const std::vector<KeyCombo>& combos);
    void sendUnavailableShortcuts();
    void fitWindow(const WindowFitRequest& request);
    void learnRemotePeer(const RemotePeer& peer);
    template <class Work, class Done> void runTask(Work work, Done done);

    // Timers while authorised (ClientSessionTimers.cpp).
    void startTrustTimer(const PairedDevice& device);
    void startLivenessTimer();
    void startPathTimer();
    void checkPath();
    void applyPathLimits();

    // Fixed at construction.
    Strand strand_;
    std::shared_ptr<SessionConnection> connection_;
    TunnelLookup remoteTunnel_;
    std::shared_ptr<HostTrust> trust_;
    HostConfiguration configuration_;
    EventSink onEvent_;
    SessionServices services_;
    asio::any_io_executor tasks_;
    std::shared_ptr<const NanosClock> clock_;

    // Offered to the phone.
    ClipboardSettings clipboardSettings_;
    std::optional<MacReachability> reachability_;
    RemotePeer remotePeer_;

    // Connection and handshake.
    FrameParser parser_{65536};
    bool started_ = false;
    bool closed_ = false;
    std::optional<KeyPin> peerPin_;
    std::optional<Bytes> exporter_;
    std::optional<HostHandshake> handshake_;
    std::unique_ptr<StrandTimer> handshakeTimer_;
    std::unique_ptr<StrandTimer> refusalTimer_;
    std::unique_ptr<StrandTimer> replaceTimer_;

    // While authorised.
    std::unique_ptr<StrandTimer> trustTimer_;
    std::optional<LinkLiveness> liveness_;
    std::unique_ptr<StrandTimer> livenessTimer_;
    std::shared_ptr<SessionTunnel> tunnel_;
    std::unique_ptr<StrandTimer> pathTimer_;
    std::optional<TunnelPath> lastPath_;
    PathProfilePolicy pathPolicy_;

    // Bridges.
    std::unique_ptr<OverviewFeed> overview_;
    std::unique_ptr<ClipboardBridge> clipboard_;
    std::unique_ptr<MacControlsBridge> macControls_;
    std::unique_ptr<ListeningBridge> listening_;

    // Stream.
    std::shared_ptr<CapturePipeline> pipeline_;
    std::shared_ptr<InputInjector> injector_;
    std::int64_t streamGeneration_ = 0;
    std::optional<std::uint32_t> streamedWindow_;
    std::optional<std::int32_t> streamedPID_;
    std::optional<PlaneRect> streamedFrame_;
    std::string streamedTitle_;
    std::map<std::uint32_t, WindowHandle> streamedAppWindows_;
    std::optional<StreamRequest> streamRequest_;
    bool isRunningWindowCommand_ = false;
    std::vector<KeyCombo> checkedShortcuts_;
    std::optional<std::string> checkedLayoutID_;

    // Sound back-pressure.
    std::int64_t queuedAudio_ = 0;
    std::deque<AudioPacket> waitingAudio_;

    friend class ClientSessionTestAccess;
};

// The factory the server uses: each new connection becomes a ClientSession on a TLS connection
// over the accepted socket, with these services, this task pool and this uptime clock.
HostServerSessionFactory makeClientSessionFactory(SessionServices services, asio::any_io_executor tasks,
                                                  std::shared_ptr<const NanosClock> clock);

} // namespace skarvo
