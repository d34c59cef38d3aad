// WindowFitting.cpp
#include "StreamCore/Windows/WindowFitting.hpp"

namespace skarvo {

// Turns requests and stream events into ordered fitter commands while tracking the wish, the
// window and its fit. The fitted area both blocks a repeated fit and marks that a restore may be
// due, so it is set as a fit is issued and cleared with the restore.
std::vector<WindowFitting::Command> WindowFitting::request(const WindowFitRequest& request) {
    const FitArea* area = request.area();
    if (!area) {
        wanted.reset();
        isLeftAlone = false;
        if (!window || !fittedArea)
            return {};
        fittedArea.reset();
        return {Command::restore(*window)};
    }
    wanted = *area;
    if (!window || isLeftAlone || fittedArea == *area)
        return {};
    fittedArea = *area;
    return {Command::fit(*window, *area)};
}

std::vector<WindowFitting::Command> WindowFitting::streamStarted(std::uint32_t windowID) {
    if (window == windowID) {
        if (!wanted || isLeftAlone || fittedArea == wanted)
            return {};
        fittedArea = wanted;
        return {Command::fit(windowID, *wanted)};
    }
    // The old window is put back before the new one is resized.
    std::vector<Command> commands = streamStopped();
    // Must follow streamStopped(), which restores the window still stored here and then clears the
    // field.
    window = windowID;
    if (wanted) {
        fittedArea = wanted;
        commands.push_back(Command::fit(windowID, *wanted));
    }
    return commands;
}

std::vector<WindowFitting::Command> WindowFitting::streamFollowed(std::uint32_t windowID) {
    if (!window || *window == windowID)
        return {};
    const std::uint32_t old = *window;
    window = windowID;
    if (!fittedArea)
        return {};
    // The fitted area stays set, so following from window 5 to 8 yields move(5, 8) and a later
    // stop restores 8.
    return {Command::move(old, windowID)};
}

std::vector<WindowFitting::Command> WindowFitting::streamStopped() {
    std::vector<Command> commands;
    if (window && fittedArea)
        commands.push_back(Command::restore(*window));
    window.reset();
    fittedArea.reset();
    isLeftAlone = false;
    return commands;
}

std::vector<WindowFitting::Command> WindowFitting::sessionEnded() {
    wanted.reset();
    return streamStopped();
}

void WindowFitting::declined(std::uint32_t windowID) {
    if (window != windowID)
        return;
    // If the wish is already gone, this clears the mark and no restore follows.
    fittedArea = wanted;
}

void WindowFitting::changedOnMac(std::uint32_t windowID) {
    if (window != windowID)
        return;
    isLeftAlone = true;
    // Without the mark, a later off or stop issues no restore, so the user's own frame stays.
    fittedArea.reset();
}

} // namespace skarvo
