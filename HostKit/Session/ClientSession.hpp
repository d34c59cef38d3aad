// ClientSession.hpp
//
// The host's side of one phone's connection, from the TLS handshake to its end: it reads and
// cuts the byte stream into frames, runs the host handshake (pairing included), and once the
// phone is authorised serves its requests through the feature services, watches that the phone
// stays paired and keeps talking, and tears everything down in one order when it ends.
//
// The session itself is a shell: it receives, runs the handshake, dispatches, and composes the
// parts that hold state, each of which is reset by being destroyed: the admission (parser,
// handshake, their timers), the link watch of an authorised phone, the bridges, the streamed
// window (everything about the running stream), the video send gate, the audio send queue and
// the window control (commands and fits).
//
// Executors: all state lives on the session's strand of the shared network context; blocking
// work (window listing, capture start, window commands) runs on the task pool and posts its
// result back, where `closed_` and the stream generation are checked first. Every timer, task,
// connection handler and bridge callback holds the session weakly (`whileAlive`). The server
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
#include "HostKit/Session/StartingPipeline.hpp"
#include "HostKit/Session/StrandTimer.hpp"
#include "HostKit/Session/StreamedWindow.hpp"
#include "HostKit/Session/WindowControl.hpp"
#include "HostKit/Platform/SessionServices.hpp"
#include "StreamCore/Audio/AudioSendQueue.hpp"
#include "StreamCore/Handshake/HostHandshake.hpp"
#include "StreamCore/Messages/ControlMessage.hpp"
#include "StreamCore/Overview/OverviewWindow.hpp"
#include "StreamCore/Stream/VideoSendGate.hpp"
#include "StreamCore/Wire/NanosClock.hpp"
#include "StreamCore/Wire/VideoDatagramFragmenter.hpp"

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

// How a stream stops. Ending it puts back what it changed (a fitted window, the sound source);
// replacing it by a new start leaves both for the new stream.
enum class StreamStop { ending, replacing };

// Where a callback arrives: on the session's strand already (the connection's handlers, bridge
// outputs called from the strand), or from another thread (capture, fitter), when it is posted.
enum class Arrival { onStrand, fromElsewhere };

// How a tab follow ended: the stream now shows the tab that took the window's place; no tab took
// it and the window was minimised, or is gone; or the stream moved on meanwhile.
enum class TabFollow { followed, minimized, gone, stale };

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
    static constexpr std::chrono::nanoseconds kCopyWatch{std::chrono::seconds(2)};
    static constexpr std::size_t kReceiveBytes = 65536;
    static constexpr std::size_t kMaxCheckedShortcuts = 64;
    static constexpr std::size_t kMaxThumbnailIDs = 48;
    static constexpr std::size_t kMaxIconIDs = 64;
    static constexpr std::size_t kMaxBundleIDBytes = 256;
    static constexpr std::chrono::milliseconds kStatsInterval{2000};
    static constexpr std::chrono::milliseconds kBitrateInterval{50};
    static constexpr std::chrono::milliseconds kWindowCheckInterval{100};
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

    // Lifecycle (ClientSession.cpp).
    bool closed() const noexcept { return lifecycle_ == Lifecycle::closed; }
    void connectionStateChanged(SessionConnection::State state);
    void connectionReady();
    void armHandshakeTimeout(std::chrono::milliseconds timeout);
    void closeNow();
    void closeUnlessAuthorized();
    bool isAuthorized() const;
    bool isStillPaired() const;
    void report(HostEvent event, std::optional<std::uint64_t> pairingGeneration = std::nullopt);
    std::optional<NegotiatedProtocol> negotiated() const;
    UptimeClock::time_point uptime() const;

    // Sending (ClientSession.cpp).
    void send(const ControlMessage& message, std::function<void()> completion = nullptr);
    void sendFrameBytes(Bytes bytes, SessionConnection::SendCompletion completion);
    void sendAudio(AudioPacket packet);
    void sendAudioNow(AudioPacket packet);
    void audioSent(std::error_code error);
    void sendReachability();
    void sendRemotePeer();

    // Bridges, made at first use (ClientSession.cpp).
    OverviewFeed& overview();
    ClipboardBridge& clipboard();
    HostControlsBridge& macControls();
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
    std::string hostName() const;
    bool bindTunnel(const PairedDevice& device);
    void refuse(const HostHandshake::Refusal& refusal);
    // Sends the `error` that ends the session; the connection keeps it when it drops what is queued.
    void sendFarewell(const HostError& error, std::function<void()> completion);

    // Dispatch (ClientSessionDispatch.cpp).
    void handle(const ControlMessage& message);
    bool requirePaired();
    void listWindows();
    void handleInput(const InputEvent& event);
    void armCopyWatch();
    void checkShortcuts(const std::vector<KeyCombo>& combos);
    void sendUnavailableShortcuts();
    void learnRemotePeer(const RemotePeer& peer);

    // Stream start, stop and video sending (ClientSessionStream.cpp).
    std::shared_ptr<CapturePipeline> makePipeline(std::int64_t generation);
    std::optional<std::int64_t> expectedFrameRate() const;
    bool isCurrent(std::int64_t generation) const noexcept { return generation == streamGeneration_; }
    void startStream(StreamRequest request);
    void streamStartFailed(const HostError& error, std::int64_t generation);
    void streamDidStart(std::int64_t generation, StartingPipeline pipeline,
                        const StreamRequest& request, const WindowHandle& window, const HostStreamInfo& info,
                        std::map<std::uint32_t, WindowHandle> appWindows);
    void stopStream(StreamStop how);
    void useWholeMacSound();
    void sendVideo(const VideoPacket& packet);
    void videoSent(std::error_code error, std::int64_t serial, std::int64_t byteCount);
    std::optional<std::int64_t> videoDatagramSize() const;
    void sendVideoDatagrams(const VideoPacket& packet, SessionTunnel& tunnel, std::int64_t maxSize);
    void countSentFrame(const VideoPacket& packet, std::int64_t byteCount);
    void countDroppedFrame(DropCause cause);
    void startStreamTimers();

    // Stream supervision (ClientSessionSupervision.cpp).
    struct FollowedTab {
        WindowHandle window;
        std::optional<HostStreamInfo> info; // set when the running capture switched in place
        OverviewWindow entry;
        TabIdentification identification = TabIdentification::tabBar;
    };
    struct RestartResult {
        std::int64_t generation = 0;
        StartingPipeline pipeline;          // stops the capture unless the session adopts it
        std::optional<HostStreamInfo> info; // none when the start failed
        StreamRequest request;
        WindowHandle window;
        std::optional<OverviewWindow> entry;
        std::optional<TabIdentification> identification;
    };
    void streamResized(const HostStreamInfo& info, std::int64_t generation);
    void captureStopped(const std::string& error, std::int64_t generation);
    void checkWindow();
    void windowStillMissing(TabFollow outcome, UptimeClock::time_point since);
    // Looks for the tab that took the streamed window's place and answers `then` with the one
    // outcome (never when the session closed meanwhile). False, and no answer, when there is no
    // stream to follow.
    bool followTab(std::function<void(ClientSession& self, TabFollow outcome)> then);
    void adoptFollowedTab(const FollowedTab& tab);
    void restartCapture(const WindowHandle& window, std::optional<OverviewWindow> entry,
                        std::optional<TabIdentification> identification);
    void captureRestarted(RestartResult result);
    void endStream(StreamEnd reason);
    void refreshTabCount();
    void statsTick();
    void reportStats();
    void adjustBitrate();

    // Window commands and fit reports (ClientSessionWindowCommands.cpp).
    WindowControl::Finished windowControlFinished();
    std::optional<WindowControl::Target> fitTarget() const;
    void runFitCommands(const std::vector<WindowFitting::Command>& commands, RestoreReport audience);
    void runWindowCommand(WindowCommand command);
    void windowCommandFinished(WindowCommand command, WindowCommandOutcome outcome, std::uint32_t window,
                               std::int64_t generation);
    void closedWindowFollowed(TabFollow outcome);
    void fitWindow(const WindowFitRequest& request);
    void fitFinished(const WindowFitState& state, std::uint32_t window);
    void restoreFinished(std::uint32_t window, RestoreReport audience);
    void fittedWindowChangedOnMac(std::uint32_t window);
    void reportFitState(const WindowFitState& state, std::uint32_t window);

    // Watches while authorised (ClientSessionTimers.cpp).
    void startTrustTimer(const PairedDevice& device);
    void startLivenessTimer();
    void startPathTimer();
    void checkPath();
    void applyPathLimits();

    Strand strand_;
    std::shared_ptr<SessionConnection> connection_;
    Surroundings with_;
    Offered offered_;
    Lifecycle lifecycle_ = Lifecycle::made;
    std::unique_ptr<SessionAdmission> admission_; // made in create(): its timers hold the session weakly
    std::unique_ptr<LinkWatch> link_;             // likewise
    std::unique_ptr<WindowControl> windowControl_; // likewise: the fitter's answers come back through it
    SessionBridges bridges_;
    std::int64_t streamGeneration_ = 0;           // moves on with every stop, start and capture restart
    std::unique_ptr<StreamedWindow> stream_;      // while a capture runs
    std::vector<KeyCombo> checkedShortcuts_;      // the phone's shortcuts to check on each stream
    // One window listing at a time: requests made meanwhile are answered by one listing after it.
    enum class ListingState { idle, running, runningAndWanted };
    ListingState listing_ = ListingState::idle;
    VideoSendGate videoGate_;
    VideoDatagramFragmenter videoDatagrams_;
    AudioSendQueue audio_;

    friend class ClientSessionTestAccess;
};

template <class Work> auto ClientSession::whileAlive(Arrival arrival, Work work) {
    return [weak = weak_from_this(), strand = strand_, arrival, work = std::move(work)](auto&&... arguments) {
        auto run = [weak, work, ... held = std::decay_t<decltype(arguments)>(
                                    std::forward<decltype(arguments)>(arguments))]() mutable {
            if (auto self = weak.lock())
                return work(*self, std::move(held)...);
            return decltype(work(std::declval<ClientSession&>(), std::move(held)...))();
        };
        if constexpr (std::is_void_v<decltype(run())>) {
            if (arrival == Arrival::fromElsewhere)
                asio::post(strand, std::move(run));
            else
                run();
        } else {
            return run(); // an answer is needed at once: only for callbacks on the strand
        }
    };
}

template <class Work, class Done> void ClientSession::runTask(Work work, Done done) {
    asio::post(with_.tasks, [back = whileAlive(Arrival::fromElsewhere, std::move(done)),
                             work = std::move(work)]() mutable { back(work()); });
}

// The factory the server uses: each new connection becomes a ClientSession on a TLS connection
// over the accepted socket, with these services, this task pool and this uptime clock.
HostServerSessionFactory makeClientSessionFactory(SessionServices services, asio::any_io_executor tasks,
                                                  std::shared_ptr<const NanosClock> clock);

} // namespace skarvo
