// SharedSegments.hpp
//
// Shared memory segments that window captures read pixels into, kept between captures. A
// thumbnail opens a capture of its own for one picture: without these, each one made a segment
// of the window's size (8 MB for 1920 × 1080), and both the X server and the host touched every
// page of it anew. A segment given back stays attached to this process, its pages in place, and
// goes to the next capture that needs as many bytes (up to twice as many); the server attaches
// it again on that capture's connection. At most `kept` segments are kept, the most recently
// given back, and none larger than `largest` bytes (a rare huge window's pixels are not held
// for good); every segment is already marked for removal, so it is gone once the last side
// lets go of it, whatever happens to the process.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace skarvo {

class X11SharedSegments {
public:
    struct Segment {
        int id = -1;
        char* address = nullptr; // attached in this process
        std::size_t bytes = 0;
    };

    // Two windows of 2560 × 1600 at most.
    static constexpr std::size_t kLargestKept = std::size_t{16} << 20;

    explicit X11SharedSegments(std::size_t kept = 2, std::size_t largest = kLargestKept)
        : kept_(kept), largest_(largest) {}
    ~X11SharedSegments();
    X11SharedSegments(const X11SharedSegments&) = delete;
    X11SharedSegments& operator=(const X11SharedSegments&) = delete;

    // A kept segment of at least `bytes` and at most twice that; none when none fits.
    std::optional<Segment> take(std::size_t bytes);
    // Kept for the next capture; the oldest kept one is detached when there are too many, and
    // one too large is detached at once.
    void give(Segment segment);

private:
    std::mutex lock_;
    std::size_t kept_;
    std::size_t largest_;
    std::deque<Segment> segments_; // oldest first
};

} // namespace skarvo
