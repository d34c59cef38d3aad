// SoundCapture.hpp
//
// A running capture of the desktop's sound, as the listening bridge owns it. What it captures
// and how it encodes is the sound subsystem's business; the bridge only ends it.
#pragma once

namespace skarvo {

class SoundCapture {
public:
    virtual ~SoundCapture() = default;
    virtual void stop() = 0;
};

} // namespace skarvo
