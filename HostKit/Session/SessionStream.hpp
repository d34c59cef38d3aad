// SessionStream.hpp
//
// The window stream of one session, from the phone's start request to its end: starting the
// capture of the requested window, sending each encoded picture (a video frame on the
// connection or a burst of datagrams on a relay tunnel), the statistics and the bitrate steps,
// watching the streamed window (visibility, disappearance, the tab that took its place, a
// capture that stopped) and the window commands that act on it.
//
// Everything about the running stream lives in one private `Running` value: stopping the stream
// is destroying it, which stops the pipeline, releases the keys the phone still held (with the
// injector) and cancels its timers, so nothing of one stream can leak into the next.
//
// Used on the session's strand only. Desktop work (window lookups, capture start and restart,
// tab following, commands) runs on the task pool; its result comes back to the strand carrying
// the stream generation it began under and does nothing once the stream has moved on. The
// session learns what it must act on through `Output`.
#pragma once

#include "HostKit/Core/HostConfiguration.hpp"
#include "HostKit/Core/HostEvent.hpp"
#include "HostKit/Core/HostStreamInfo.hpp"
#include "HostKit/Core/TabIdentification.hpp"
#include "HostKit/Platform/CapturePipeline.hpp"
#include "HostKit/Platform/InputInjector.hpp"
#include "HostKit/Platform/SessionServices.hpp"
#include "HostKit/Platform/SessionTunnel.hpp"
#include "HostKit/Platform/WindowHandle.hpp"
#include "HostKit/Session/SessionAnchor.hpp"
#include "HostKit/Session/SessionConnection.hpp"
#include "HostKit/Session/StartingPipeline.hpp"
#include "HostKit/Executors/OwnedTimer.hpp"
#include "HostKit/Session/WindowControl.hpp"
#include "StreamCore/Common/UptimeClock.hpp"
#include "StreamCore/Messages/ControlMessage.hpp"
#include "StreamCore/Messages/StreamRequest.hpp"
#include "StreamCore/Overview/OverviewWindow.hpp"
#include "StreamCore/Stream/AdaptiveBitrate.hpp"
#include "StreamCore/Stream/PathProfilePolicy.hpp"
#include "StreamCore/Stream/VideoSendGate.hpp"
#include "StreamCore/Stream/WindowWatch.hpp"
#include "StreamCore/Wire/NanosClock.hpp"
#include "StreamCore/Wire/VideoDatagramFragmenter.hpp"
#include "StreamCore/Windows/WindowShowing.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace skarvo {

// How a stream stops. Ending it puts back what it changed (a fitted window, the sound source, the
// desktop it showed, the window it restored); replacing it by a new start leaves them for the new
// stream.
enum class StreamStop { ending, replacing };

// How a tab follow ended: the stream now shows the tab that took the window's place; no tab took
// it and the window was minimised, or is gone; or the stream moved on meanwhile.
enum class TabFollow { followed, minimized, gone, stale };

class SessionStream {
public:
    static constexpr std::chrono::milliseconds kStatsInterval = HostStreamStats::interval;
    static constexpr std::chrono::milliseconds kBitrateInterval{50};
    static constexpr std::chrono::milliseconds kWindowCheckInterval{100};

    // What the stream asks of its session. All run on the strand.
    struct Output {
        std::function<void(const ControlMessage& message)> send;
        std::function<void(Bytes bytes, SessionConnection::SendCompletion completion)> sendFrame;
        std::function<void(HostEvent event)> report;
        std::function<bool()> isClosed;
        std::function<void()> failed;                     // a video send failed: the session ends
        std::function<std::int64_t()> unacknowledgedBytes; // the connection's bytes not yet acknowledged
        // The tunnel video goes through as datagrams, or none when it goes on the connection.
        std::function<std::shared_ptr<SessionTunnel>()> datagramTunnel;
        std::function<StreamProfile()> pathProfile;
        std::function<void(bool isStreaming)> streamingChanged; // the clipboard follows it
        std::function<void()> useWholeHostSound;
        std::function<void()> shown;       // a new stream runs: the phone's shortcuts are checked for it
        std::function<void()> statsTicked; // every statistics interval while a stream runs
    };

    SessionStream(SessionAnchor anchor, SessionServices services, HostConfiguration configuration,
                  std::shared_ptr<const NanosClock> clock, WindowControl& windowControl, Output output);
    SessionStream(const SessionStream&) = delete;
    SessionStream& operator=(const SessionStream&) = delete;
    ~SessionStream();

    // Starts streaming the requested window (its rates clamped), replacing a running stream.
    void start(StreamRequest request);
    // Input the phone queued before a stop is still delivered.
    void stop(StreamStop how);
    // The phone has gone: the running stream's queued input is dropped and typing stops.
    void cutInput();
    void requestKeyframe();
    // A window command on the streamed window: one at a time, answered to the phone.
    void runCommand(WindowCommand command);
    // The path profile changed: the running capture's rate and bitrate follow it.
    void applyPathLimits();

    bool isRunning() const noexcept { return running_ != nullptr; }
    // The running stream's injector, or none.
    InputInjector* injector() const noexcept;
    // The streamed window as the fitter needs it, or none without a stream.
    std::optional<WindowControl::Target> fitTarget() const;

private:
    // Counted between two statistics reports.
    struct VideoCounters {
        std::int64_t sentFrames = 0;
        std::int64_t sentBytes = 0;
        std::int64_t droppedFrames = 0;
        std::chrono::nanoseconds encode{0}; // capture to packet, summed over the frames sent
    };
    // The stream that runs. `serial` names it among the session's streams (video sends that
    // complete after it ended must not count against the next one).
    struct Running {
        Running(std::int64_t serial, StreamRequest request, std::shared_ptr<CapturePipeline> pipeline,
                const WindowHandle& window, std::string title, std::map<std::uint32_t, WindowHandle> appWindows,
                const SessionAnchor& anchor);
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
        ~Running(); // stops the pipeline; the injector releases the keys the phone still held

        // The running capture now shows `window` (a followed tab or a restarted capture).
        void adopt(const WindowHandle& handle, std::string newTitle);
        // A restarted capture takes over from the current one, which stops.
        void replacePipeline(std::shared_ptr<CapturePipeline> replacement, StreamRequest replacementRequest);
        // Reads the current pipeline's geometry from any thread, without keeping the pipeline
        // alive; an injector is made again with each new pipeline.
        CaptureGeometryProvider geometryProvider() const;

        const std::int64_t serial;
        StreamRequest request;
        std::shared_ptr<CapturePipeline> pipeline;
        std::shared_ptr<InputInjector> injector;
        std::uint32_t window = 0;
        std::int32_t pid = 0;
        PlaneRect frame;
        std::string title;
        std::map<std::uint32_t, WindowHandle> appWindows; // the application's windows, for a tab follow
        WindowWatch watch;
        bool isFollowing = false;                       // a tab follow or capture restart runs
        bool isChecking = false;                        // a window check reads the desktop
        bool isCheckWanted = false;                     // another check was asked for meanwhile
        bool captureIsDead = false;
        std::optional<std::uint32_t> restartedCapture;  // at most one restart per window
        std::int64_t tabCount = 0;
        std::optional<AdaptiveBitrate> bitrate;         // only with adaptation
        VideoCounters counters;
        OwnedTimer statsTimer;
        OwnedTimer bitrateTimer;
        OwnedTimer windowCheckTimer;
    };
    struct FollowedTab {
        WindowHandle window;
        std::optional<HostStreamInfo> info; // set when the running capture switched in place
        OverviewWindow entry;
        TabIdentification identification = TabIdentification::tabBar;
    };
    struct RestartResult {
        std::int64_t generation = 0;
        StartingPipeline pipeline;          // stops the capture unless the stream adopts it
        std::optional<HostStreamInfo> info; // none when the start failed
        StreamRequest request;
        WindowHandle window;
        std::optional<OverviewWindow> entry;
        std::optional<TabIdentification> identification;
    };

    std::shared_ptr<CapturePipeline> makePipeline(std::int64_t generation);
    std::shared_ptr<InputInjector> makeInjector(const WindowHandle& window, std::int32_t pid) const;
    std::optional<std::int64_t> expectedFrameRate() const;
    bool isCurrent(std::int64_t generation) const noexcept { return generation == generation_; }
    bool isClosed() const { return output_.isClosed(); }
    UptimeClock::time_point uptime() const;
    void runFitCommands(const std::vector<WindowFitting::Command>& commands);

    // Start and stop (SessionStream.cpp).
    void startFailed(const HostError& error, std::int64_t generation);
    void started(std::int64_t generation, StartingPipeline pipeline, const StreamRequest& request,
                 const WindowHandle& window, const HostStreamInfo& info,
                 std::map<std::uint32_t, WindowHandle> appWindows);
    void startTimers();
    void end(StreamEnd reason);
    // What a start changed to show its window: kept while a stream shows it, else put back.
    void keepShowing(std::optional<WindowShowing> showing, std::int64_t generation, bool started);
    void undoShowing(const WindowShowing& showing);

    // Pictures (SessionStreamVideo.cpp).
    void sendPicture(const VideoPacket& packet);
    void pictureSent(std::error_code error, std::int64_t serial, std::int64_t byteCount);
    void sendDatagrams(const VideoPacket& packet, SessionTunnel& tunnel, std::int64_t maxSize);
    void countSent(const VideoPacket& packet, std::int64_t byteCount);
    void countDropped(DropCause cause);
    void statsTick();
    void reportStats();
    void bitrateTick();

    // Supervision (SessionStreamSupervision.cpp).
    void resized(const HostStreamInfo& info, std::int64_t generation);
    void captureStopped(const std::string& error, CaptureStop cause, std::int64_t generation);
    // Reads the streamed window's state and frame on the task pool; at most one read runs, and
    // asking again meanwhile runs one more when it is back.
    void checkWindow();
    struct WindowCheck {
        std::optional<bool> onScreen; // none when the window is not listed
        std::optional<PlaneRect> frame;
        bool isApplicationHidden = false; // read only for a window that is not listed
        bool isMinimized = false;         // listed but minimised: counts as not listed
    };
    void windowChecked(const WindowCheck& check);
    void stillMissing(TabFollow outcome, UptimeClock::time_point since);
    // Looks for the tab that took the streamed window's place and answers `then` with the one
    // outcome (never when the session closed meanwhile). False, and no answer, when there is no
    // stream to follow.
    bool followTab(std::function<void(TabFollow outcome)> then);
    void adoptFollowedTab(const FollowedTab& tab);
    void restartCapture(const WindowHandle& window, std::optional<OverviewWindow> entry,
                        std::optional<TabIdentification> identification);
    void captureRestarted(RestartResult result);
    void refreshTabCount();

    // Window commands (SessionStreamCommands.cpp).
    void commandFinished(WindowCommand command, WindowCommandOutcome outcome, std::uint32_t window,
                         std::int64_t generation);
    void closedWindowFollowed(TabFollow outcome);

    SessionAnchor anchor_;
    SessionServices services_;
    HostConfiguration configuration_;
    std::shared_ptr<const NanosClock> clock_;
    WindowControl& windowControl_;
    Output output_;
    std::int64_t generation_ = 0; // moves on with every stop, start and capture restart
    std::unique_ptr<Running> running_;
    std::optional<WindowShowing> shown_; // what the running stream's start changed to show its window
    VideoSendGate gate_;
    VideoDatagramFragmenter datagrams_;

    friend class ClientSessionTestAccess;
};

} // namespace skarvo
