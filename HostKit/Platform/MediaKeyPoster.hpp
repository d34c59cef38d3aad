// MediaKeyPoster.hpp
//
// Presses the desktop's play/pause, next and previous media keys.
#pragma once

#include "StreamCore/Controls/MediaKey.hpp"

namespace skarvo {

class MediaKeyPoster {
public:
    virtual ~MediaKeyPoster() = default;
    // False when keys may not be posted on this desktop.
    virtual bool post(MediaKey key) = 0;
};

} // namespace skarvo
