// SystemMediaKeys.cpp
#include "HostKit/Services/SystemMediaKeys.hpp"

namespace skarvo {
namespace {

// Key-down first; the key-up goes out even when the key-down did not, so nothing stays down.
bool postPress(MediaKeyEventPoster& events, MediaKey key) {
    const auto [down, up] = MediaKeyEvent::pressOf(key);
    const bool pressed = events.post(down);
    events.post(up);
    return pressed;
}

} // namespace

bool SystemMediaKeys::press(MediaKey key) {
    if (!events_ || !events_->mayPost())
        return false;
    return postPress(*events_, key);
}

bool ProcessMediaKeys::press(MediaKey key) { return events_ && postPress(*events_, key); }

} // namespace skarvo
