// WindowWatch.hpp
//
// The verdicts of the streamed window's periodic check, as plain values. The session asks the
// desktop and passes in what it saw with the time; the watch remembers the visibility the
// application was last told and since when the window has been missing from the window list.
// A window missing for 1.5 s that no tab took the place of ends the stream as closed; one that
// was minimised ends it at once; a hidden application's windows leave the list but still exist.
#pragma once

#include "StreamCore/Common/UptimeClock.hpp"

#include <chrono>
#include <optional>

namespace skarvo {

class WindowWatch {
public:
    // How long a streamed window may be missing from the window list before the stream ends.
    static constexpr std::chrono::milliseconds kMissingLimit{1500};

    // What became of a window missing from the list that no tab took the place of.
    enum class Missing { lookAgain, minimized, closed };

    // The window is in the list, on screen or not: the visibility to tell the application when
    // it changed.
    std::optional<bool> seen(bool onScreen);
    // The window left the list with its hidden application: it still exists, and counts as not
    // on screen.
    std::optional<bool> hiddenWithApplication() { return seen(false); }
    // The window is missing from the list at `now`: since when it has been.
    UptimeClock::time_point missing(UptimeClock::time_point now);
    // The verdict once no tab took its place: minimised ends the stream at once, a window gone
    // for kMissingLimit since `since` is closed, anything shorter is looked at again.
    static Missing stillMissing(bool isMinimized, UptimeClock::time_point since, UptimeClock::time_point now);

    // The application is told the visibility again at the next check (a resize, a new window).
    void forgetVisibility() noexcept { told_.reset(); }
    // The stream shows another window now: nothing seen of it yet.
    void windowChanged() noexcept {
        told_.reset();
        missingSince_.reset();
    }

    std::optional<bool> toldVisibility() const noexcept { return told_; }

private:
    std::optional<bool> told_; // last visibility told to the application
    std::optional<UptimeClock::time_point> missingSince_;
};

} // namespace skarvo
