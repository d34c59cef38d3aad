// HostControlsBackend.hpp
//
// The desktop services behind the phone's sound controls, handed to the engine by the
// application: the default output, the media keys and a way to make a sound capture. The
// server keeps one and gives every session a copy.
#pragma once

#include "HostKit/Platform/AudioOutput.hpp"
#include "HostKit/Platform/MediaKeyPoster.hpp"
#include "HostKit/Platform/SoundCapture.hpp"

#include <functional>
#include <memory>

namespace skarvo {

struct HostControlsBackend {
    std::shared_ptr<AudioOutput> audio;
    std::shared_ptr<MediaKeyPoster> mediaKeys;
    // A new, idle sound capture; throws (SpikeError::audioEncoder) when none can be made.
    std::function<std::shared_ptr<SoundCapture>()> makeSoundCapture;
};

} // namespace skarvo
