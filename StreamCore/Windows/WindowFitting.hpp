// WindowFitting.hpp
//
// A session's fit bookkeeping: what the phone wants, which window is streamed, and whether that
// window may need to be put back. It turns the session's events into commands for the window
// fitter and never touches a window itself, so the order of restores, fits and hand-overs can be
// decided (and tested) without a window server. A window the user changed on the Host is left
// alone until the phone switches fitting off, so the host never fights the user over it.
#pragma once

#include "StreamCore/Windows/FitArea.hpp"
#include "StreamCore/Windows/WindowFitRequest.hpp"

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace skarvo {

// Resize this window for this area.
struct WindowFittingFit {
    std::uint32_t window = 0;
    FitArea area;
    bool operator==(const WindowFittingFit&) const = default;
};

// Put this window back to the frame it had before it was fitted.
struct WindowFittingRestore {
    std::uint32_t window = 0;
    bool operator==(const WindowFittingRestore&) const = default;
};

// The fit of one window number now belongs to another: the stream followed a tab into a new window.
struct WindowFittingMove {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    bool operator==(const WindowFittingMove&) const = default;
};

struct WindowFittingCommand {
    using Fit = WindowFittingFit;
    using Restore = WindowFittingRestore;
    using Move = WindowFittingMove;
    enum class Kind { fit, restore, move };

    std::variant<Fit, Restore, Move> value;

    static WindowFittingCommand fit(std::uint32_t window, const FitArea& area) { return {Fit{window, area}}; }
    static WindowFittingCommand restore(std::uint32_t window) { return {Restore{window}}; }
    static WindowFittingCommand move(std::uint32_t from, std::uint32_t to) { return {Move{from, to}}; }

    Kind kind() const { return static_cast<Kind>(value.index()); }
    bool operator==(const WindowFittingCommand&) const = default;
};

struct WindowFitting {
    using Command = WindowFittingCommand;

    std::optional<FitArea> wanted;       // the latest fit request's area; none after off and at session end
    std::optional<std::uint32_t> window; // the streamed window; none while nothing is streamed
    bool isLeftAlone = false;            // the user changed the fitted window on the Host: no refit
    std::optional<FitArea> fittedArea;   // last acted on for this window (fit issued or declined):
                                         // present means the window may need a restore

    // Fit: remembers the area and fits the streamed window unless it is left alone or was already
    // acted on for that area. Off: forgets the wish, ends leaving alone, restores a fitted window.
    std::vector<Command> request(const WindowFitRequest& request);
    // The same window again acts like a fit request with the wanted area. Another window restores
    // the old one first (when fitted), then fits the new one when an area is wanted.
    std::vector<Command> streamStarted(std::uint32_t windowID);
    // The stream now shows another window number; a fit is handed over, never redone.
    std::vector<Command> streamFollowed(std::uint32_t windowID);
    // Restores a fitted window; forgets the window, the fitted area and leaving alone; keeps the wish.
    std::vector<Command> streamStopped();
    // Forgets the wish, then as streamStopped().
    std::vector<Command> sessionEnded();

    // The fitter declined this window (full screen, tiled, not resizable…): the wanted area counts
    // as acted on, so the same area is not tried again. Ignored for another window.
    void declined(std::uint32_t windowID);
    // The user moved or resized the fitted window on the Host. Ignored for another window.
    void changedOnMac(std::uint32_t windowID);

    bool operator==(const WindowFitting&) const = default;
};

} // namespace skarvo
