// ClientSessionWindowCommands.cpp
//
// The phone acting on the streamed window: window commands (close, minimise, full screen, quit)
// with their replies and what they do to the stream, and fitting the window to the phone's
// screen, whose every outcome reaches the app and, from the version that knows it, the phone.
//
// Commands and fits wait on the desktop: commands run on the task pool, fits on the fitter's
// own thread, and both hand their results back to the strand.
#include "HostKit/Session/ClientSession.hpp"

#include <exception>

namespace skarvo {

// --- Window commands ----------------------------------------------------------------------

void ClientSession::runWindowCommand(WindowCommand command) {
    if (!stream_) {
        send(ControlMessage{ControlMessage::WindowCommandResult{{command, WindowCommandOutcome::notStreaming}}});
        return;
    }
    if (windowControl_->isRunningCommand()) {
        // One at a time, never queued: the phone learns at once that it has to wait.
        send(ControlMessage{ControlMessage::WindowCommandResult{{command, WindowCommandOutcome::busy}}});
        return;
    }
    windowControl_->commandStarted();
    const std::uint32_t window = stream_->window;
    runTask(
        [windows = with_.services.windows, command, window, pid = stream_->pid] {
            try {
                return command == WindowCommand::quitApp ? windows->quitApp(pid)
                                                         : windows->perform(command, window, pid);
            } catch (const std::exception&) {
                return WindowCommandOutcome::unsupported;
            }
        },
        [command, window, generation = streamGeneration_](ClientSession& self, WindowCommandOutcome outcome) {
            self.windowCommandFinished(command, outcome, window, generation);
        });
}

void ClientSession::windowCommandFinished(WindowCommand command, WindowCommandOutcome outcome, std::uint32_t window,
                                          std::int64_t generation) {
    windowControl_->commandFinished();
    if (closed())
        return;
    const bool hitStream = isCurrent(generation) && stream_ && stream_->window == window;

    if (hitStream && command == WindowCommand::close && outcome == WindowCommandOutcome::done) {
        // The closed window may have been one tab of several: the stream then goes on with the
        // tab that came to the front.
        if (!followTab([](ClientSession& self, TabFollow followed) { self.closedWindowFollowed(followed); }))
            closedWindowFollowed(TabFollow::gone);
        return;
    }

    send(ControlMessage{ControlMessage::WindowCommandResult{{command, outcome}}});
    if (!hitStream)
        return; // the stream moved on meanwhile: the reply is all
    const bool tookWindowAway = (outcome == WindowCommandOutcome::done && command != WindowCommand::toggleFullScreen) ||
                                outcome == WindowCommandOutcome::windowGone;
    if (tookWindowAway)
        stopStream(StreamStop::ending); // the reply tells the phone why; no streamEnded
}

void ClientSession::closedWindowFollowed(TabFollow outcome) {
    const auto reply = [this](WindowCommandOutcome result) {
        send(ControlMessage{ControlMessage::WindowCommandResult{{WindowCommand::close, result}}});
    };
    switch (outcome) {
    case TabFollow::followed: reply(WindowCommandOutcome::tabClosed); return;
    case TabFollow::minimized:
    case TabFollow::gone:
        reply(WindowCommandOutcome::done);
        stopStream(StreamStop::ending);
        return;
    case TabFollow::stale:
        // The stream changed while the follow ran: the phone still gets its answer, and the new
        // stream is left alone.
        reply(WindowCommandOutcome::done);
        return;
    }
}

// --- Window fitting -----------------------------------------------------------------------

WindowControl::Finished ClientSession::windowControlFinished() {
    WindowControl::Finished finished;
    finished.fitted = whileAlive(Arrival::fromElsewhere, [](ClientSession& self, WindowFitState state,
                                                             std::uint32_t window) { self.fitFinished(state, window); });
    finished.restored = whileAlive(Arrival::fromElsewhere, [](ClientSession& self, std::uint32_t window,
                                                               RestoreReport audience) {
        self.restoreFinished(window, audience);
    });
    finished.changedOnDesktop = whileAlive(Arrival::fromElsewhere, [](ClientSession& self, std::uint32_t window) {
        self.fittedWindowChangedOnMac(window);
    });
    return finished;
}

std::optional<WindowControl::Target> ClientSession::fitTarget() const {
    if (!stream_)
        return std::nullopt;
    return WindowControl::Target{stream_->window, stream_->pid, stream_->title};
}

void ClientSession::runFitCommands(const std::vector<WindowFitting::Command>& commands, RestoreReport audience) {
    windowControl_->run(commands, audience, fitTarget());
}

void ClientSession::fitWindow(const WindowFitRequest& request) {
    const std::optional<NegotiatedProtocol> version = negotiated();
    if (!version || !version->supports(ProtocolFeature::WindowFit))
        return;
    if (const FitArea* area = request.area(); area && !area->isPlausible())
        return;
    runFitCommands(windowControl_->fitting().request(request), RestoreReport::toAppAndPhone);
}

void ClientSession::fitFinished(const WindowFitState& state, std::uint32_t window) {
    windowControl_->fitFinished(state, window);
    reportFitState(state, window);
}

void ClientSession::restoreFinished(std::uint32_t window, RestoreReport audience) {
    if (closed())
        return;
    const WindowFitState state(WindowFitState::Outcome::restored);
    switch (audience) {
    case RestoreReport::toAppAndPhone: reportFitState(state, window); return; // the phone asked for it
    case RestoreReport::toAppOnly:
        // A side effect of a stop: the app only.
        report(HostEvent{HostEvent::WindowFitChanged{state}});
        return;
    }
}

void ClientSession::fittedWindowChangedOnMac(std::uint32_t window) {
    windowControl_->changedOnDesktop(window);
    reportFitState(WindowFitState(WindowFitState::Outcome::changedOnMac), window);
}

void ClientSession::reportFitState(const WindowFitState& state, std::uint32_t window) {
    if (closed() || !windowControl_->isFitted(window))
        return;
    report(HostEvent{HostEvent::WindowFitChanged{state}});
    const std::optional<NegotiatedProtocol> version = negotiated();
    if (version && version->supports(ProtocolFeature::WindowFit))
        send(ControlMessage{ControlMessage::WindowFitState{state}});
}

} // namespace skarvo
