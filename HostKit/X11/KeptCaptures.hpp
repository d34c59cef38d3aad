// KeptCaptures.hpp
//
// Window captures for one picture each (thumbnails), which keep what is costly to make between
// pictures: the display connection, with its extensions queried; the shared memory segment the
// server already reads into, attached on that connection (its pages touched on both sides); and
// the window last read, still redirected, so that its next thumbnail reads its pixmap again
// without redirecting it and waiting for its client to repaint what was covered. A window that
// nothing covers, wholly on the screen, is read from the screen and not redirected at all (nor
// followed: the next thumbnail asks again whether it is uncovered). A capture made
// here goes back to the shelf when it goes; the next open takes the idle one that follows the
// same window, else the most recently used one (which lets go of its window first), else a new
// one. Several may run at once, on any threads, each on one thread at a time. At most `kept` sit
// idle (more are closed as they come back), none holding pixels of more than `largest` bytes
// (those are freed first), and each idle one is closed after `idle` unused (its window let go),
// so that a phone that stopped watching the overview leaves no connection, segment or
// redirection behind for long.
#pragma once

#include "HostKit/Platform/WindowCaptureSource.hpp"
#include "StreamCore/Wire/NanosClock.hpp"

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace skarvo {

class X11KeptCaptures final : public WindowCaptureSourceFactory {
public:
    // Two windows of 2560 × 1600 at most.
    static constexpr std::size_t kLargestKept = std::size_t{16} << 20;
    static constexpr std::chrono::milliseconds kIdle{10'000};

    X11KeptCaptures(std::string displayName, std::shared_ptr<const NanosClock> clock, std::size_t kept = 2,
                    std::size_t largest = kLargestKept, std::chrono::milliseconds idle = kIdle);
    ~X11KeptCaptures() override;
    X11KeptCaptures(const X11KeptCaptures&) = delete;
    X11KeptCaptures& operator=(const X11KeptCaptures&) = delete;

    std::unique_ptr<WindowCaptureSource> make() override;
    // How many captures sit idle now.
    std::size_t idle() const;

    class Shelf; // shared with the captures out, which may outlive this factory

private:
    std::shared_ptr<Shelf> shelf_;
};

} // namespace skarvo
