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

#include "HostKit/Core/HostConfiguration.hpp"
#include "HostKit/Core/HostEvent.hpp"
#include "HostKit/Session/HostServerSession.hpp"
#include "HostKit/Session/SessionConnection.hpp"
#include "HostKit/Session/StrandTimer.hpp"
#include "HostKit/Platform/SessionServices.hpp"
#include "StreamCore/Audio/AudioPacket.hpp"
#include "StreamCore/Handshake/HostHandshake.hpp"
#include "StreamCore/Messages/ControlMessage.hpp"
#include "StreamCore/Overview/OverviewWindow.hpp"
#include "StreamCore/Stream/AdaptiveBitrate.hpp"
#include "StreamCore/Stream/LinkLiveness.hpp"
#include "StreamCore/Stream/PathProfilePolicy.hpp"
#include "StreamCore/Windows/WindowFitting.hpp"
#include "StreamCore/Wire/FrameParser.hpp"
#include "StreamCore/Wire/NanosClock.hpp"
#include "StreamCore/Wire/VideoDatagramFragmenter.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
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
    // Video: frames handed to the connection and not yet completed, at most.
    static constexpr std::int64_t kMaxVideoInFlight = 4;
    static constexpr std::chrono::milliseconds kStatsInterval{2000};
    static constexpr std::chrono::milliseconds kBitrateInterval{50};
    static constexpr std::chrono::milliseconds kWindowCheckInterval{100};
    // How long a streamed window may be missing from the window list before the stream ends.
    static constexpr std::uint64_t kWindowMissingNanos = 1'500'000'000;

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
    void handleInput(const InputEvent& event);
    void armCopyWatch();
    void checkShortcuts(const std::vector<KeyCombo>& combos);
    void sendUnavailableShortcuts();
    void learnRemotePeer(const RemotePeer& peer);
    template <class Work, class Done> void runTask(Work work, Done done);

    // Stream start, stop and video sending (ClientSessionStream.cpp).
    std::shared_ptr<CapturePipeline> makePipeline(std::int64_t generation);
    std::optional<std::int64_t> expectedFrameRate() const;
    void startStream(StreamRequest request);
    void streamStartFailed(const HostError& error, std::int64_t generation);
    void streamDidStart(std::int64_t generation, std::shared_ptr<CapturePipeline> pipeline, const WindowHandle& window,
                        const HostStreamInfo& info, std::map<std::uint32_t, WindowHandle> appWindows,
                        std::int64_t ceilingKbps);
    void stopStream(bool replacing);
    void useWholeMacSound();
    void sendVideo(const VideoPacket& packet);
    void videoSent(std::error_code error, std::int64_t epoch, std::int64_t byteCount);
    std::optional<std::int64_t> videoDatagramSize() const;
    void sendVideoDatagrams(const VideoPacket& packet, SessionTunnel& tunnel, std::int64_t maxSize);
    void countSentFrame(const VideoPacket& packet, std::int64_t byteCount);
    void countDroppedFrame(bool countsForBitrate);
    void startStatsTimer();
    void startBitrateTimer(std::int64_t ceilingKbps);
    void startWindowCheckTimer();

    // Stream supervision (ClientSessionSupervision.cpp).
    struct FollowedTab {
        WindowHandle window;
        std::optional<HostStreamInfo> info; // set when the running capture switched in place
        OverviewWindow entry;
        TabIdentification identification = TabIdentification::tabBar;
    };
    struct RestartResult {
        std::int64_t generation = 0;
        std::shared_ptr<CapturePipeline> pipeline;
        std::optional<HostStreamInfo> info; // none when the start failed
        StreamRequest request;
        WindowHandle window;
        std::optional<OverviewWindow> entry;
        std::optional<TabIdentification> identification;
    };
    void streamResized(const HostStreamInfo& info, std::int64_t generation);
    void captureStopped(const std::string& error, std::int64_t generation);
    void checkWindow();
    void windowStillMissing(bool isMinimized, std::uint64_t since);
    // Looks for the tab that took the streamed window's place; false (and no completion ever)
    // when there is no stream to follow. `onStale` runs instead of the others when the stream
    // moved on meanwhile (the session still open).
    bool followTab(std::function<void()> onFollowed, std::function<void(bool isMinimized)> onNotFollowed,
                   std::function<void()> onStale = nullptr);
    void adoptFollowedTab(const FollowedTab& tab);
    void adoptWindow(const WindowHandle& window, const HostStreamInfo& info);
    void restartCapture(const WindowHandle& window, std::optional<OverviewWindow> entry,
                        std::optional<TabIdentification> identification);
    void captureRestarted(RestartResult result);
    void captureWindowGone();
    void endStream(StreamEnd reason);
    void refreshTabCount();
    void statsTick();
    void reportStats();
    void adjustBitrate();

    // Window commands and fit reports (ClientSessionWindowCommands.cpp).
    void runWindowCommand(WindowCommand command);
    void windowCommandFinished(WindowCommand command, WindowCommandOutcome outcome, std::uint32_t window,
                               std::int64_t generation);
    void fitWindow(const WindowFitRequest& request);
    void runFitCommands(const std::vector<WindowFitting::Command>& commands, bool reportsRestore);
    void fitFinished(const WindowFitState& state, std::uint32_t window);
    void restoreFinished(std::uint32_t window, bool reportsRestore);
    void fittedWindowChangedOnMac(std::uint32_t window);
    void reportFitState(const WindowFitState& state, std::uint32_t window);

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
    WindowFitting fitting_;

    // Stream supervision.
    std::optional<bool> streamedWindowOnScreen_;          // last visibility told to the app
    std::optional<std::uint64_t> streamedWindowMissingSince_;
    bool isFollowingWindow_ = false;                       // a tab follow or capture restart runs
    std::int64_t streamedTabCount_ = 0;
    bool captureIsDead_ = false;
    std::optional<std::uint32_t> restartedCapture_;        // at most one restart per window
    std::unique_ptr<StrandTimer> windowCheckTimer_;
    std::unique_ptr<StrandTimer> statsTimer_;
    std::unique_ptr<StrandTimer> bitrateTimer_;

    // Video sending and its statistics.
    std::int64_t queuedFrames_ = 0;
    bool waitingForKeyframe_ = false;
    VideoDatagramFragmenter videoDatagrams_;
    std::optional<AdaptiveBitrate> adaptiveBitrate_; // only while a stream runs with adaptation
    std::int64_t bitrateEpoch_ = 0;                  // moves on whenever adaptiveBitrate_ is replaced
    std::int64_t sentFrames_ = 0;
    std::int64_t sentBytes_ = 0;
    std::int64_t droppedFrames_ = 0;
    std::uint64_t encodeNanos_ = 0;

    // Sound back-pressure.
    std::int64_t queuedAudio_ = 0;
    std::deque<AudioPacket> waitingAudio_;

    friend class ClientSessionTestAccess;
};

// Runs `work` on the task pool, then `done(session, result)` on the strand while the session
// still exists; `done` checks `closed_` and the generations it cares about itself.
template <class Work, class Done> void ClientSession::runTask(Work work, Done done) {
    asio::post(tasks_, [weak = weak_from_this(), strand = strand_, work = std::move(work),
                        done = std::move(done)]() mutable {
        auto result = work();
        asio::post(strand, [weak, done = std::move(done), result = std::move(result)]() mutable {
            if (auto self = weak.lock())
                done(*self, std::move(result));
        });
    });
}

// The factory the server uses: each new connection becomes a ClientSession on a TLS connection
// over the accepted socket, with these services, this task pool and this uptime clock.
HostServerSessionFactory makeClientSessionFactory(SessionServices services, asio::any_io_executor tasks,
                                                  std::shared_ptr<const NanosClock> clock);

} // namespace skarvo
