// WindowControl.cpp
#include "HostKit/Session/WindowControl.hpp"

#include <variant>

namespace skarvo {

void WindowControl::run(const std::vector<WindowFitting::Command>& commands, RestoreReport audience,
                        const std::optional<Target>& streamed) {
    for (const WindowFitting::Command& command : commands) {
        switch (command.kind()) {
        case WindowFitting::Command::Kind::fit: {
            const auto& fit = std::get<WindowFitting::Command::Fit>(command.value);
            if (!streamed || streamed->window != fit.window)
                break;
            fitter_->fit(fit.window, streamed->pid, streamed->title, fit.area,
                         [fitted = finished_.fitted, window = fit.window](WindowFitState state) {
                             fitted(std::move(state), window);
                         });
            break;
        }
        case WindowFitting::Command::Kind::restore: {
            const std::uint32_t window = std::get<WindowFitting::Command::Restore>(command.value).window;
            fitter_->restore(window, [restored = finished_.restored, window, audience] { restored(window, audience); });
            break;
        }
        case WindowFitting::Command::Kind::move: {
            const auto& move = std::get<WindowFitting::Command::Move>(command.value);
            fitter_->move(move.from, move.to);
            break;
        }
        }
    }
}

void WindowControl::checkFitted(std::uint32_t window) {
    fitter_->check(window, [changed = finished_.changedOnDesktop, window] { changed(window); });
}

void WindowControl::fitFinished(const WindowFitState& state, std::uint32_t window) {
    using Outcome = WindowFitState::Outcome;
    const Outcome outcome = state.outcome;
    const bool declined = outcome == Outcome::fullScreen || outcome == Outcome::tiled ||
                          outcome == Outcome::notResizable || outcome == Outcome::notPermitted ||
                          outcome == Outcome::failed;
    // Even after close: the same area is not tried on this window again.
    if (declined && fitting_.window == window)
        fitting_.declined(window);
}

void WindowControl::changedOnDesktop(std::uint32_t window) {
    if (fitting_.window == window)
        fitting_.changedOnMac(window);
}

} // namespace skarvo
