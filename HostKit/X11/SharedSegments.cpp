// SharedSegments.cpp
#include "HostKit/X11/SharedSegments.hpp"

#include <sys/shm.h>

namespace skarvo {

// Keeps attached memory segments in a queue under a mutex: give() adds at the back and drops from
// the front, take() hands out the newest that fits, and destruction detaches the rest.
X11SharedSegments::~X11SharedSegments() {
    for (const Segment& segment : segments_)
        shmdt(segment.address);
}

std::optional<X11SharedSegments::Segment> X11SharedSegments::take(std::size_t bytes) {
    const std::lock_guard<std::mutex> guard(lock_);
    // A kept 8 MB segment serves requests from 4 to 8 MB.
    for (auto at = segments_.rbegin(); at != segments_.rend(); ++at)
        if (at->bytes >= bytes && at->bytes / 2 <= bytes) {
            const Segment found = *at;
            // A reverse iterator's base() lies one element further on, hence the next().
            segments_.erase(std::next(at).base());
            return found;
        }
    return std::nullopt;
}

void X11SharedSegments::give(Segment segment) {
    if (segment.bytes > largest_ || kept_ == 0) {
        shmdt(segment.address);
        return;
    }
    std::optional<Segment> dropped;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        segments_.push_back(segment);
        if (segments_.size() > kept_) {
            dropped = segments_.front();
            segments_.pop_front();
        }
    }
    // Detached after the lock is released, so other threads need not wait for it.
    if (dropped)
        shmdt(dropped->address);
}

} // namespace skarvo
