// MediaKeyEventPoster.hpp
//
// Where a media key's events go: the whole desktop (whoever grabbed the key, else the focused
// window) or one process's windows. Callable from any thread; a poster serialises its own use of
// the desktop.
#pragma once

#include "StreamCore/Controls/MediaKeyEvent.hpp"

namespace skarvo {

class MediaKeyEventPoster {
public:
    virtual ~MediaKeyEventPoster() = default;
    // Whether this process may post events at all.
    virtual bool mayPost() = 0;
    // Posts one event; false when it could not be made or sent.
    virtual bool post(const MediaKeyEvent& event) = 0;
};

} // namespace skarvo
