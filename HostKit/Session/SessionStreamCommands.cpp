// SessionStreamCommands.cpp
//
// The phone acting on the streamed window: window commands (close, minimise, full screen, quit)
// with their replies and what they do to the stream. Commands wait on the desktop, so they run
// on the task pool and hand their results back to the strand; one runs at a time.
#include "HostKit/Session/SessionStream.hpp"

#include <exception>

namespace skarvo {

void SessionStream::runCommand(WindowCommand command) {
    if (!running_) {
        output_.send(ControlMessage{ControlMessage::WindowCommandResult{{command, WindowCommandOutcome::notStreaming}}});
        return;
    }
    if (windowControl_.isRunningCommand()) {
        // One at a time, never queued: the phone learns at once that it has to wait.
        output_.send(ControlMessage{ControlMessage::WindowCommandResult{{command, WindowCommandOutcome::busy}}});
        return;
    }
    windowControl_.commandStarted();
    const std::uint32_t window = running_->window;
    anchor_.runTask(
        [windows = services_.windows, command, window, pid = running_->pid] {
            try {
                return command == WindowCommand::quitApp ? windows->quitApp(pid)
                                                         : windows->perform(command, window, pid);
            } catch (const std::exception&) {
                return WindowCommandOutcome::unsupported;
            }
        },
        [this, command, window, generation = generation_](WindowCommandOutcome outcome) {
            commandFinished(command, outcome, window, generation);
        });
}

void SessionStream::commandFinished(WindowCommand command, WindowCommandOutcome outcome, std::uint32_t window,
                                    std::int64_t generation) {
    windowControl_.commandFinished();
    if (isClosed())
        return;
    const bool hitStream = isCurrent(generation) && running_ && running_->window == window;

    if (hitStream && command == WindowCommand::close && outcome == WindowCommandOutcome::done) {
        // The closed window may have been one tab of several: the stream then goes on with the
        // tab that came to the front.
        if (!followTab([this](TabFollow followed) { closedWindowFollowed(followed); }))
            closedWindowFollowed(TabFollow::gone);
        return;
    }

    output_.send(ControlMessage{ControlMessage::WindowCommandResult{{command, outcome}}});
    if (!hitStream)
        return; // the stream moved on meanwhile: the reply is all
    const bool tookWindowAway = (outcome == WindowCommandOutcome::done && command != WindowCommand::toggleFullScreen) ||
                                outcome == WindowCommandOutcome::windowGone;
    if (tookWindowAway)
        stop(StreamStop::ending); // the reply tells the phone why; no streamEnded
}

void SessionStream::closedWindowFollowed(TabFollow outcome) {
    const auto reply = [this](WindowCommandOutcome result) {
        output_.send(ControlMessage{ControlMessage::WindowCommandResult{{WindowCommand::close, result}}});
    };
    switch (outcome) {
    case TabFollow::followed: reply(WindowCommandOutcome::tabClosed); return;
    case TabFollow::minimized:
    case TabFollow::gone:
        reply(WindowCommandOutcome::done);
        stop(StreamStop::ending);
        return;
    case TabFollow::stale:
        // The stream changed while the follow ran: the phone still gets its answer, and the new
        // stream is left alone.
        reply(WindowCommandOutcome::done);
        return;
    }
}

} // namespace skarvo
