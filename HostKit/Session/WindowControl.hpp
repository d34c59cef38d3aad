// WindowControl.hpp
//
// The phone acting on the streamed window: the one window command that may run at a time, and
// the fit bookkeeping with the fitter that carries it out. Commands wait on the desktop on the
// task pool, fits on the fitter's own thread; the fitter's answers come back through `Finished`,
// which the session binds to its strand.
#pragma once

#include "HostKit/Platform/WindowFitter.hpp"
#include "StreamCore/Windows/WindowFitState.hpp"
#include "StreamCore/Windows/WindowFitting.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace skarvo {

// Who hears of a restore: the phone only when it asked for it (fitting switched off); a restore
// that a stopped stream or a closed session caused is for the application alone.
enum class RestoreReport { toAppAndPhone, toAppOnly };

class WindowControl {
public:
    // The streamed window as the fitter needs it.
    struct Target {
        std::uint32_t window = 0;
        std::int32_t pid = 0;
        std::string title;
    };
    struct Finished {
        std::function<void(WindowFitState state, std::uint32_t window)> fitted;
        std::function<void(std::uint32_t window, RestoreReport audience)> restored;
        std::function<void(std::uint32_t window)> changedOnDesktop;
    };

    WindowControl(std::shared_ptr<WindowFitter> fitter, Finished finished)
        : fitter_(std::move(fitter)), finished_(std::move(finished)) {}

    // Hands `commands` to the fitter; a fit only for the streamed window `streamed`.
    void run(const std::vector<WindowFitting::Command>& commands, RestoreReport audience,
             const std::optional<Target>& streamed);
    // Asks the fitter whether the fitted window `window` was changed on the desktop.
    void checkFitted(std::uint32_t window);

    // The fitter's answer for a fit: a declined fit counts as acted on for that area.
    void fitFinished(const WindowFitState& state, std::uint32_t window);
    // The user changed the fitted window on the desktop: it is left alone from now on.
    void changedOnDesktop(std::uint32_t window);

    WindowFitting& fitting() noexcept { return fitting_; }
    const WindowFitting& fitting() const noexcept { return fitting_; }
    bool isFitted(std::uint32_t window) const noexcept { return fitting_.window == window; }

    // One window command at a time, never queued.
    bool isRunningCommand() const noexcept { return isRunningCommand_; }
    void commandStarted() noexcept { isRunningCommand_ = true; }
    void commandFinished() noexcept { isRunningCommand_ = false; }

private:
    std::shared_ptr<WindowFitter> fitter_;
    Finished finished_;
    WindowFitting fitting_;
    bool isRunningCommand_ = false;
};

} // namespace skarvo
