// WindowFitter.hpp
//
// The engine's one window fitter: resizes a streamed window to the phone's screen and puts it
// back. It runs its work on its own thread and answers through completions, which the session
// hops back to its strand.
#pragma once

#include "StreamCore/Windows/FitArea.hpp"
#include "StreamCore/Windows/WindowFitState.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace skarvo {

class WindowFitter {
public:
    virtual ~WindowFitter() = default;

    virtual void fit(std::uint32_t windowID, std::int32_t pid, const std::string& title, const FitArea& area,
                     std::function<void(WindowFitState state)> completion) = 0;
    // Moves a fitted window back to its frame from before the fit and forgets it. The
    // completion hears whether the window was moved back: false when the fitter held no fit of
    // it, the window is gone, or the user has moved it since.
    virtual void restore(std::uint32_t windowID, std::function<void(bool movedBack)> completion) = 0;
    // The fit entry follows the stream to another window.
    virtual void move(std::uint32_t from, std::uint32_t to) = 0;
    // When the user changed the fitted window on the desktop: forgets it and runs the completion.
    virtual void check(std::uint32_t windowID, std::function<void()> completion) = 0;
    // Puts back windows a previous run left fitted; returns at once.
    virtual void restoreAfterPreviousRun() = 0;
    // Puts back every fitted window, after the fits already asked for; no fit moves a window
    // after it. Blocks.
    virtual void restoreAll() = 0;
};

} // namespace skarvo
