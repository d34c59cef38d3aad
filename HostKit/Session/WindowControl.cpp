// WindowControl.cpp
#include "HostKit/Session/WindowControl.hpp"

#include <utility>
#include <variant>

namespace skarvo {

// The handlers capture a bare `this`, so they depend on the anchor's wrapping: the fitter answers
// from its own thread, and the wrapped call is used on the strand only while the session lives.
WindowControl::WindowControl(const SessionAnchor& anchor, std::shared_ptr<WindowFitter> fitter, Output output)
    : fitter_(std::move(fitter)), output_(std::move(output)),
      fitted_(anchor.whileAlive(Arrival::fromElsewhere,
                                [this](WindowFitState state, std::uint32_t window) { fitFinished(state, window); })),
      restored_(anchor.whileAlive(Arrival::fromElsewhere,
                                  [this](std::uint32_t window, RestoreReport audience, bool movedBack) {
                                      restoreFinished(window, audience, movedBack);
                                  })),
      changed_(anchor.whileAlive(Arrival::fromElsewhere, [this](std::uint32_t window) { changedOnDesktop(window); })) {}

// Turns the phone's request into commands through the bookkeeping and runs them at once. A request
// refused by either check below is dropped without an answer and leaves the bookkeeping as it was.
void WindowControl::fit(const WindowFitRequest& request, const std::optional<Target>& streamed) {
    if (!output_.phoneKnowsFits())
        return;
    // A request that carries no area has nothing to check here and goes on to the bookkeeping.
    if (const FitArea* area = request.area(); area && !area->isPlausible())
        return;
    run(fitting_.request(request), RestoreReport::toAppAndPhone, streamed);
}

void WindowControl::run(const std::vector<WindowFitting::Command>& commands, RestoreReport audience,
                        const std::optional<Target>& streamed) {
    // Commands run in the order given. The `break`s leave only the switch, so a skipped fit does
    // not stop the commands after it.
    for (const WindowFitting::Command& command : commands) {
        switch (command.kind()) {
        case WindowFitting::Command::Kind::fit: {
            const auto& fit = std::get<WindowFitting::Command::Fit>(command.value);
            // The process id and title are known only for the streamed window, so a fit for any
            // other window is skipped, with no outcome reported.
            if (!streamed || streamed->window != fit.window)
                break;
            // The callback holds its own copies of the wrapped handler and the window number, not
            // `this`, because the answer may come after this object is gone.
            fitter_->fit(fit.window, streamed->pid, streamed->title, fit.area,
                         [fitted = fitted_, window = fit.window](WindowFitState state) {
                             fitted(std::move(state), window);
                         });
            break;
        }
        case WindowFitting::Command::Kind::restore: {
            const std::uint32_t window = std::get<WindowFitting::Command::Restore>(command.value).window;
            fitter_->restore(window, [restored = restored_, window, audience](bool movedBack) {
                restored(window, audience, movedBack);
            });
            break;
        }
        case WindowFitting::Command::Kind::move: {
            const auto& move = std::get<WindowFitting::Command::Move>(command.value);
            // A move has no completion handler, so no outcome of it is reported from here.
            fitter_->move(move.from, move.to);
            break;
        }
        }
    }
}

void WindowControl::checkFitted(std::uint32_t window) {
    fitter_->check(window, [changed = changed_, window] { changed(window); });
}

// An answer can arrive late: if window 7 was asked for and the bookkeeping now holds 9, the
// refusal is not recorded against 9, and reportFitState drops the outcome.
void WindowControl::fitFinished(const WindowFitState& state, std::uint32_t window) {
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

void WindowControl::restoreFinished(std::uint32_t window, RestoreReport audience, bool movedBack) {
    // A restore that moved nothing (the window was never resized, is gone, or the user moved it)
    // is not news: telling anyone it was put back would be wrong.
    if (!movedBack || output_.isClosed())
        return;
    const WindowFitState state(WindowFitState::Outcome::restored);
    switch (audience) {
    case RestoreReport::toAppAndPhone: reportFitState(state, window); return; // the phone asked for it
    // Bypasses reportFitState and its fitted window check, so the app hears of it even if the
    // bookkeeping has let go of the window.
    case RestoreReport::toAppOnly:
        // A side effect of a stop: the app only.
        output_.report(HostEvent{HostEvent::WindowFitChanged{state}});
        return;
    }
}

void WindowControl::changedOnDesktop(std::uint32_t window) {
    // An answer about an earlier window must not touch the bookkeeping of the current one.
    if (fitting_.window == window)
        fitting_.changedOnMac(window);
    reportFitState(WindowFitState(WindowFitState::Outcome::changedOnMac), window);
}

void WindowControl::reportFitState(const WindowFitState& state, std::uint32_t window) {
    if (output_.isClosed() || !isFitted(window))
        return;
    output_.report(HostEvent{HostEvent::WindowFitChanged{state}});
    if (output_.phoneKnowsFits())
        output_.send(ControlMessage{ControlMessage::WindowFitState{state}});
}

} // namespace skarvo
