// MediaKeyPoster.hpp
//
// Presses the desktop's play/pause, next and previous media keys. Posting may wait on the
// desktop (a keymap change to settle), so callers keep it off a session's strand.
#pragma once

#include "StreamCore/Controls/MediaKey.hpp"

namespace skarvo {

class MediaKeyPoster {
public:
    virtual ~MediaKeyPoster() = default;
    // True when the key's press went out; false when keys may not be posted on this desktop.
    virtual bool press(MediaKey key) = 0;
};

} // namespace skarvo
