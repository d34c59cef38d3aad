// SoundCapture.hpp
//
// A capture of the desktop's sound as 10 ms Opus packets, as the listening bridge drives it. One
// object serves one listening run: started once, maybe moved to another source, stopped once.
// Start and change answer through a completion, on the capture's own thread, so the caller's
// thread never waits for the sound server.
#pragma once

#include "StreamCore/Audio/AudioFormat.hpp"
#include "StreamCore/Audio/AudioPacket.hpp"
#include "StreamCore/Audio/ListenSource.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <variant>

namespace skarvo {

// What to capture: everything the desktop plays, or one process's sound.
struct SoundSource {
    std::optional<std::int32_t> pid; // absent: the whole desktop

    static SoundSource wholeMac() { return {}; }
    static SoundSource app(std::int32_t processID) { return SoundSource{processID}; }
    bool isWholeMac() const noexcept { return !pid; }
    bool operator==(const SoundSource&) const = default;
};

class SoundCapture {
public:
    using PacketSink = std::function<void(AudioPacket packet)>;
    using StopSink = std::function<void(std::exception_ptr error)>;
    // What is captured now, or why the start or change failed (SpikeError::soundSourceGone, a
    // cancellation by stop(), or the sound server's refusal).
    using Result = std::variant<ListenSource, std::exception_ptr>;
    using Completion = std::function<void(Result result)>;

    virtual ~SoundCapture() = default;

    // The format of the packets, with the encoder's cookie.
    virtual AudioFormat format() const = 0;
    // Begins capturing `source`. Packets go to onPacket, an unexpected end to onStop; both and
    // the completion may be called on any thread. Called once.
    virtual void start(SoundSource source, PacketSink onPacket, StopSink onStop, Completion completion) = 0;
    // Moves a running capture to another source; packet numbering goes on. On failure the
    // capture keeps its previous source.
    virtual void change(SoundSource source, Completion completion) = 0;
    // Ends capturing; no callback comes after it returns. A start still under way completes
    // with a cancellation.
    virtual void stop() = 0;
};

// The error a start or change stopped by stop() completes with.
struct SoundCaptureCancelled : std::exception {
    const char* what() const noexcept override { return "sound capture cancelled"; }
};

} // namespace skarvo
