// SessionStream.cpp
//
// Starting and stopping the stream, and the running stream's own state.
#include "HostKit/Session/SessionStream.hpp"

#include "HostKit/Core/SpikeError.hpp"

#include <algorithm>
#include <exception>
#include <utility>

namespace skarvo {

// --- The running stream -------------------------------------------------------------------

SessionStream::Running::Running(std::int64_t serial, StreamRequest request, std::shared_ptr<CapturePipeline> pipeline,
                                const WindowHandle& window, std::string title,
                                std::map<std::uint32_t, WindowHandle> appWindows, const SessionAnchor& anchor)
    : serial(serial), request(std::move(request)), pipeline(std::move(pipeline)), window(window.windowID),
      pid(window.pid.value_or(0)), frame(window.frame), title(std::move(title)), appWindows(std::move(appWindows)),
      statsTimer(anchor.timer()), bitrateTimer(anchor.timer()), windowCheckTimer(anchor.timer()) {}

SessionStream::Running::~Running() {
    if (pipeline)
        pipeline->stop();
}

void SessionStream::Running::adopt(const WindowHandle& handle, std::string newTitle) {
    window = handle.windowID;
    frame = handle.frame;
    title = std::move(newTitle);
    appWindows[handle.windowID] = handle;
    watch.windowChanged();
}

void SessionStream::Running::replacePipeline(std::shared_ptr<CapturePipeline> replacement,
                                             StreamRequest replacementRequest) {
    if (pipeline)
        pipeline->stop();
    pipeline = std::move(replacement);
    request = std::move(replacementRequest);
    captureIsDead = false;
}

CaptureGeometryProvider SessionStream::Running::geometryProvider() const {
    return [weak = std::weak_ptr<CapturePipeline>(pipeline)]() -> std::optional<CaptureGeometry> {
        std::shared_ptr<CapturePipeline> running = weak.lock();
        return running ? running->latestGeometry() : std::nullopt;
    };
}

// --- The part -----------------------------------------------------------------------------

SessionStream::SessionStream(SessionAnchor anchor, SessionServices services, HostConfiguration configuration,
                             std::shared_ptr<const NanosClock> clock, WindowControl& windowControl, Output output)
    : anchor_(std::move(anchor)), services_(std::move(services)), configuration_(std::move(configuration)),
      clock_(std::move(clock)), windowControl_(windowControl), output_(std::move(output)) {}

SessionStream::~SessionStream() = default;

InputInjector* SessionStream::injector() const noexcept { return running_ ? running_->injector.get() : nullptr; }

std::optional<WindowControl::Target> SessionStream::fitTarget() const {
    if (!running_)
        return std::nullopt;
    return WindowControl::Target{running_->window, running_->pid, running_->title};
}

void SessionStream::runFitCommands(const std::vector<WindowFitting::Command>& commands) {
    windowControl_.run(commands, RestoreReport::toAppOnly, fitTarget());
}

UptimeClock::time_point SessionStream::uptime() const { return clock_->now(); }

void SessionStream::requestKeyframe() {
    if (running_)
        running_->pipeline->requestKeyframe();
}

std::shared_ptr<CapturePipeline> SessionStream::makePipeline(std::int64_t generation) {
    CapturePipeline::Callbacks callbacks;
    // Packets carry no generation: once their stream has ended, sendPicture drops them.
    callbacks.onPacket = anchor_.whileAlive(Arrival::fromElsewhere, [this](VideoPacket packet) { sendPicture(packet); });
    callbacks.onResize = anchor_.whileAlive(Arrival::fromElsewhere, [this, generation](HostStreamInfo info) {
        resized(info, generation);
    });
    callbacks.onStop =
        anchor_.whileAlive(Arrival::fromElsewhere, [this, generation](std::string error, CaptureStop cause) {
            captureStopped(error, cause, generation);
        });
    return services_.pipelines->make(configuration_.refinesStillPictures, std::move(callbacks));
}

std::shared_ptr<InputInjector> SessionStream::makeInjector(const WindowHandle& window, std::int32_t pid) const {
    return services_.injectors->make(window.windowID, pid, window.frame, running_->geometryProvider());
}

std::optional<std::int64_t> SessionStream::expectedFrameRate() const {
    // The override comes from configuration text; a rate of 0 or less means nothing sensible
    // to an encoder, so it counts as unset and the request's own rate is used.
    const std::optional<std::int64_t> override = configuration_.expectedFrameRateOverride;
    if (!override || *override <= 0)
        return std::nullopt;
    return std::clamp(*override, StreamRequest::minFps, StreamRequest::maxFps);
}

// --- Start --------------------------------------------------------------------------------

void SessionStream::start(StreamRequest request) {
    request.fps = std::clamp(request.fps, StreamRequest::minFps, StreamRequest::maxFps);
    request.bitrateKbps =
        std::clamp(request.bitrateKbps, StreamRequest::minBitrateKbps, StreamRequest::maxBitrateKbps);
    stop(StreamStop::replacing);
    const std::int64_t generation = generation_;
    std::shared_ptr<CapturePipeline> pipeline = makePipeline(generation);

    struct Started {
        StartingPipeline pipeline; // stops the capture unless the stream adopts it
        std::optional<HostStreamInfo> info;
        WindowHandle window;
        std::map<std::uint32_t, WindowHandle> appWindows;
        std::optional<HostError> error;
        std::optional<WindowShowing> showing; // what is to be put back once no stream shows the window
    };
    anchor_.runTask(
        [windows = services_.windows, starting = StartingPipeline(std::move(pipeline)), request,
         expected = expectedFrameRate(), earlier = std::exchange(shown_, std::nullopt)]() mutable {
            Started started{std::move(starting)};
            started.showing = earlier;
            try {
                const std::vector<WindowHandle> content = windows->shareableContent(true);
                const auto found = std::find_if(content.begin(), content.end(), [&](const WindowHandle& window) {
                    return window.windowID == request.windowID;
                });
                if (found == content.end() || !windows->isListed(found->windowID, found->pid))
                    throw SpikeError::windowGone(request.windowID);
                // A minimised window, or one on another desktop, paints nothing to capture: it
                // is brought forward (restored, its desktop shown) before the capture starts.
                // The stream it replaces keeps what it changed when it showed the same window
                // (a start at another scale); another window goes back as that stream ends.
                if (started.showing && started.showing->window != found->windowID)
                    windows->undoShowing(*std::exchange(started.showing, std::nullopt));
                if (WindowShowing showing = windows->showForStream(*found);
                    showing.changedAnything() || !started.showing)
                    started.showing = showing;
                started.info = started.pipeline->start(*found, request, expected);
                started.window = *found;
                if (found->pid)
                    for (const WindowHandle& window : content)
                        if (window.pid == found->pid)
                            started.appWindows.emplace(window.windowID, window);
            } catch (const SpikeError& error) {
                started.error = error.kind() == SpikeError::Kind::windowGone ? HostError::windowGone()
                                                                            : HostError::streamFailed();
            } catch (const std::exception&) {
                started.error = HostError::streamFailed();
            }
            return started;
        },
        // A start that failed drops its pipeline here, which stops whatever it began; so does
        // one whose session has gone, since this never runs then.
        [this, generation, request](Started result) {
            keepShowing(std::move(result.showing), generation, !result.error);
            if (result.error) {
                startFailed(*result.error, generation);
                return;
            }
            started(generation, std::move(result.pipeline), request, result.window, *result.info,
                    std::move(result.appWindows));
        });
}

void SessionStream::startFailed(const HostError& error, std::int64_t generation) {
    if (isClosed() || !isCurrent(generation))
        return;
    output_.send(ControlMessage{ControlMessage::Error{error}});
    if (running_)
        return;
    // The replacing stop left the sound source and a fitted window as they were for the new
    // stream; with no stream after all, both go back.
    output_.useWholeHostSound();
    runFitCommands(windowControl_.fitting().streamStopped());
}

void SessionStream::started(std::int64_t generation, StartingPipeline pipeline, const StreamRequest& request,
                            const WindowHandle& window, const HostStreamInfo& info,
                            std::map<std::uint32_t, WindowHandle> appWindows) {
    if (isClosed() || !isCurrent(generation))
        return; // a stale start's pipeline stops as it is dropped
    running_ = std::make_unique<Running>(generation, request, pipeline.adopt(), window, info.windowTitle,
                                         std::move(appWindows), anchor_);
    running_->injector = makeInjector(window, window.pid.value_or(0));
    gate_.reopen();

    startTimers();
    applyPathLimits();

    output_.streamingChanged(true);
    output_.useWholeHostSound();
    output_.report(HostEvent{HostEvent::StreamStarted{info}});
    output_.send(ControlMessage{ControlMessage::StreamStarted{info.stream}});
    checkWindow(); // the app learns the window's visibility at once
    refreshTabCount();
    output_.shown();
    runFitCommands(windowControl_.fitting().streamStarted(window.windowID));
}

void SessionStream::startTimers() {
    Running& stream = *running_;
    stream.statsTimer.every(kStatsInterval, anchor_.whileAlive(Arrival::onStrand, [this] { statsTick(); }));
    if (configuration_.adaptsBitrate) {
        stream.bitrate.emplace(stream.request.bitrateKbps);
        stream.bitrateTimer.every(kBitrateInterval, anchor_.whileAlive(Arrival::onStrand, [this] { bitrateTick(); }));
    }
    stream.windowCheckTimer.every(kWindowCheckInterval,
                                  anchor_.whileAlive(Arrival::onStrand, [this] { checkWindow(); }));
}

// --- Stop ---------------------------------------------------------------------------------

void SessionStream::stop(StreamStop how) {
    if (how == StreamStop::ending) {
        runFitCommands(windowControl_.fitting().streamStopped());
        // A replacing stop leaves the window shown for the next start, which decides.
        if (std::optional<WindowShowing> shown = std::exchange(shown_, std::nullopt))
            undoShowing(*shown);
    }
    ++generation_;
    if (!running_)
        return;
    // What the phone sent before the stop still goes to the window, in order, and before the
    // input of a stream that follows; the phone leaving cuts it short (cutInput).
    if (running_->injector)
        running_->injector->finishQueued();
    running_.reset(); // stops the capture, releases the keys the phone still held, ends its timers
    output_.streamingChanged(false);
    if (how == StreamStop::ending)
        output_.useWholeHostSound();
    output_.report(HostEvent{HostEvent::StreamStopped{}});
}

void SessionStream::cutInput() {
    if (running_)
        running_->injector.reset();
}

void SessionStream::keepShowing(std::optional<WindowShowing> showing, std::int64_t generation, bool started) {
    if (!showing || !showing->changedAnything())
        return;
    // The stream that shows the window keeps it until it ends; a start that failed or was
    // overtaken shows nothing, so what it changed goes back at once, unless the stream running
    // now shows that window.
    const bool shows = started && !isClosed() && isCurrent(generation);
    const bool runsWindow = !isClosed() && running_ && running_->window == showing->window;
    if ((shows || runsWindow) && (!shown_ || shown_->window == showing->window)) {
        shown_ = std::move(showing);
        return;
    }
    undoShowing(*showing);
}

void SessionStream::undoShowing(const WindowShowing& showing) {
    anchor_.runTask([windows = services_.windows, showing] {
        windows->undoShowing(showing);
        return true;
    }, [](bool) {});
}

void SessionStream::end(StreamEnd reason) {
    output_.send(ControlMessage{ControlMessage::StreamEnded{reason}});
    stop(StreamStop::ending);
}

// --- Path limits --------------------------------------------------------------------------

void SessionStream::applyPathLimits() {
    if (!running_)
        return;
    const bool relayed = output_.pathProfile() == StreamProfile::relayed;
    const std::int64_t fps = running_->request.fps;
    running_->pipeline->capFrameRate(relayed && fps >= PathProfilePolicy::relayedFramesPerSecond
                                         ? PathProfilePolicy::relayedFramesPerSecond
                                         : fps);
    std::int64_t kbps = running_->request.bitrateKbps;
    if (relayed && kbps > PathProfilePolicy::relayedBitrateKbps - 1)
        kbps = PathProfilePolicy::relayedBitrateKbps;
    if (running_->bitrate)
        kbps = std::min(kbps, running_->bitrate->controller.targetKbps());
    running_->pipeline->setBitrate(kbps);
}

} // namespace skarvo
