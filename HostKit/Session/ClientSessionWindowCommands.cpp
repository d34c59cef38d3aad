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
    if (!streamedWindow_ || !streamedPID_) {
        send(ControlMessage{ControlMessage::WindowCommandResult{{command, WindowCommandOutcome::notStreaming}}});
        return;
    }
    if (isRunningWindowCommand_) {
        // One at a time, never queued: the phone learns at once that it has to wait.
        send(ControlMessage{ControlMessage::WindowCommandResult{{command, WindowCommandOutcome::busy}}});
        return;
    }
    isRunningWindowCommand_ = true;
    const std::uint32_t window = *streamedWindow_;
    runTask(
        [windows = services_.windows, command, window, pid = *streamedPID_] {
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
    isRunningWindowCommand_ = false;
    if (closed_)
        return;
    const bool hitStream = generation == streamGeneration_ && streamedWindow_ == window;
    auto reply = [this, command](WindowCommandOutcome result) {
        send(ControlMessage{ControlMessage::WindowCommandResult{{command, result}}});
    };

    if (hitStream && command == WindowCommand::close && outcome == WindowCommandOutcome::done) {
        // The closed window may have been one tab of several: the stream then goes on with the
        // tab that came to the front.
        const std::weak_ptr<ClientSession> weak = weak_from_this();
        const auto closedAndEnded = [weak] {
            if (auto self = weak.lock()) {
                self->send(ControlMessage{
                    ControlMessage::WindowCommandResult{{WindowCommand::close, WindowCommandOutcome::done}}});
                self->stopStream(false);
            }
        };
        const bool following = followTab(
            [weak] {
                if (auto self = weak.lock())
                    self->send(ControlMessage{
                        ControlMessage::WindowCommandResult{{WindowCommand::close, WindowCommandOutcome::tabClosed}}});
            },
            [closedAndEnded](bool) { closedAndEnded(); },
            // The stream changed while the follow ran: the phone still gets its answer, and
            // the new stream is left alone.
            [weak] {
                if (auto self = weak.lock())
                    self->send(ControlMessage{
                        ControlMessage::WindowCommandResult{{WindowCommand::close, WindowCommandOutcome::done}}});
            });
        if (!following)
            closedAndEnded();
        return;
    }

    reply(outcome);
    if (!hitStream)
        return; // the stream moved on meanwhile: the reply is all
    const bool tookWindowAway = (outcome == WindowCommandOutcome::done && command != WindowCommand::toggleFullScreen) ||
                                outcome == WindowCommandOutcome::windowGone;
    if (tookWindowAway)
        stopStream(false); // the reply tells the phone why; no streamEnded
}

// --- Window fitting -----------------------------------------------------------------------

void ClientSession::fitWindow(const WindowFitRequest& request) {
    const std::optional<NegotiatedProtocol> version = negotiated();
    if (!version || !version->supports(ProtocolFeature::WindowFit))
        return;
    if (const FitArea* area = request.area(); area && !area->isPlausible())
        return;
    runFitCommands(fitting_.request(request), true);
}

void ClientSession::runFitCommands(const std::vector<WindowFitting::Command>& commands, bool reportsRestore) {
    const std::weak_ptr<ClientSession> weak = weak_from_this();
    for (const WindowFitting::Command& command : commands) {
        switch (command.kind()) {
        case WindowFitting::Command::Kind::fit: {
            const auto& fit = std::get<WindowFitting::Command::Fit>(command.value);
            if (streamedWindow_ != fit.window || !streamedPID_)
                break;
            services_.fitter->fit(fit.window, *streamedPID_, streamedTitle_, fit.area,
                                  [weak, strand = strand_, window = fit.window](WindowFitState state) {
                                      asio::post(strand, [weak, window, state = std::move(state)] {
                                          if (auto self = weak.lock())
                                              self->fitFinished(state, window);
                                      });
                                  });
            break;
        }
        case WindowFitting::Command::Kind::restore: {
            const std::uint32_t window = std::get<WindowFitting::Command::Restore>(command.value).window;
            services_.fitter->restore(window, [weak, strand = strand_, window, reportsRestore] {
                asio::post(strand, [weak, window, reportsRestore] {
                    if (auto self = weak.lock())
                        self->restoreFinished(window, reportsRestore);
                });
            });
            break;
        }
        case WindowFitting::Command::Kind::move: {
            const auto& move = std::get<WindowFitting::Command::Move>(command.value);
            services_.fitter->move(move.from, move.to);
            break;
        }
        }
    }
}

void ClientSession::fitFinished(const WindowFitState& state, std::uint32_t window) {
    using Outcome = WindowFitState::Outcome;
    const Outcome outcome = state.outcome;
    const bool declined = outcome == Outcome::fullScreen || outcome == Outcome::tiled ||
                          outcome == Outcome::notResizable || outcome == Outcome::notPermitted ||
                          outcome == Outcome::failed;
    // Even after close: the same area is not tried on this window again.
    if (declined && fitting_.window == window)
        fitting_.declined(window);
    reportFitState(state, window);
}

void ClientSession::restoreFinished(std::uint32_t window, bool reportsRestore) {
    if (closed_)
        return;
    const WindowFitState state(WindowFitState::Outcome::restored);
    if (reportsRestore) {
        reportFitState(state, window); // the phone asked for it
        return;
    }
    report(HostEvent{HostEvent::WindowFitChanged{state}}); // a side effect of a stop: the app only
}

void ClientSession::fittedWindowChangedOnMac(std::uint32_t window) {
    if (fitting_.window == window)
        fitting_.changedOnMac(window);
    reportFitState(WindowFitState(WindowFitState::Outcome::changedOnMac), window);
}

void ClientSession::reportFitState(const WindowFitState& state, std::uint32_t window) {
    if (closed_ || fitting_.window != window)
        return;
    report(HostEvent{HostEvent::WindowFitChanged{state}});
    const std::optional<NegotiatedProtocol> version = negotiated();
    if (version && version->supports(ProtocolFeature::WindowFit))
        send(ControlMessage{ControlMessage::WindowFitState{state}});
}

} // namespace skarvo
