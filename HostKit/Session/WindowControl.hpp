// WindowControl.hpp
//
// The phone fitting the streamed window to its screen: the fit bookkeeping, the fitter that
// carries it out, and every outcome, which reaches the app and, from the version that knows
// fits, the phone. It also keeps the one window command that may run at a time (the stream runs
// the commands). Fits wait on the desktop on the fitter's own thread; its answers come back to
// the session's strand, where they are used only while the session lives.
#pragma once

#include "HostKit/Core/HostEvent.hpp"
#include "HostKit/Platform/WindowFitter.hpp"
#include "HostKit/Session/SessionAnchor.hpp"
#include "StreamCore/Messages/ControlMessage.hpp"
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
    // What window control asks of its session. All run on the strand.
    struct Output {
        std::function<void(const ControlMessage& message)> send;
        std::function<void(HostEvent event)> report;
        std::function<bool()> isClosed;
        std::function<bool()> phoneKnowsFits; // the negotiated version has window fitting
    };

    WindowControl(const SessionAnchor& anchor, std::shared_ptr<WindowFitter> fitter, Output output);
    WindowControl(const WindowControl&) = delete;
    WindowControl& operator=(const WindowControl&) = delete;

    // The phone's fit request, for the streamed window `streamed`.
    void fit(const WindowFitRequest& request, const std::optional<Target>& streamed);
    // Hands `commands` to the fitter; a fit only for the streamed window `streamed`.
    void run(const std::vector<WindowFitting::Command>& commands, RestoreReport audience,
             const std::optional<Target>& streamed);
    // Asks the fitter whether the fitted window `window` was changed on the desktop.
    void checkFitted(std::uint32_t window);

    const WindowFitting& fitting() const noexcept { return fitting_; }
    WindowFitting& fitting() noexcept { return fitting_; }
    bool isFitted(std::uint32_t window) const noexcept { return fitting_.window == window; }

    // One window command at a time, never queued.
    bool isRunningCommand() const noexcept { return isRunningCommand_; }
    void commandStarted() noexcept { isRunningCommand_ = true; }
    void commandFinished() noexcept { isRunningCommand_ = false; }

private:
    // The fitter's answer for a fit: a declined fit counts as acted on for that area.
    void fitFinished(const WindowFitState& state, std::uint32_t window);
    // Only a restore that moved the window back is reported.
    void restoreFinished(std::uint32_t window, RestoreReport audience, bool movedBack);
    // The user changed the fitted window on the desktop: it is left alone from now on.
    void changedOnDesktop(std::uint32_t window);
    void reportFitState(const WindowFitState& state, std::uint32_t window);

    std::shared_ptr<WindowFitter> fitter_;
    Output output_;
    // The fitter's answers, bound to the strand while the session lives.
    std::function<void(WindowFitState state, std::uint32_t window)> fitted_;
    std::function<void(std::uint32_t window, RestoreReport audience, bool movedBack)> restored_;
    std::function<void(std::uint32_t window)> changed_;
    WindowFitting fitting_;
    bool isRunningCommand_ = false;
};

} // namespace skarvo
