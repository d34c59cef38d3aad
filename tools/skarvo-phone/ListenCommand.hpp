// ListenCommand.hpp
//
// The phone's side of listening, as the `listen` command runs it: ask the host for its sound,
// hand every control message on, and for every audio frame check that seq has no gap and that
// the capture time steps by 10 ms, decode the Opus packet (trimming the encoder's delay the
// format's OpusHead names) and let AudioPlayout decide hold, play or drop against a playback
// queue that drains in real time. At the end the phone asks the host to stop and waits briefly
// for its answer.
#pragma once

#include "StreamCore/Audio/AudioPlayout.hpp"
#include "StreamCore/Audio/ListenState.hpp"
#include "tools/skarvo-phone/PhoneClient.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace skarvo {

struct ListenCommand {
    struct Tally {
        std::int64_t packets = 0;
        std::int64_t beforeOn = 0;       // packets that came before a listenState with isOn
        std::int64_t seqGaps = 0;        // packets whose seq did not follow the one before
        std::int64_t stepViolations = 0; // capture times not 10 ms after the packet before
        std::int64_t undecodable = 0;
        std::int64_t holds = 0;
        std::int64_t plays = 0;
        std::int64_t drops = 0;
        std::vector<std::string> violations; // as text for people, the first few
    };
    struct Outcome {
        std::vector<ListenState> states; // every listenState, in order
        Tally tally;
        std::vector<float> sound;        // decoded interleaved stereo, when kept
        std::vector<std::uint64_t> encodeDelays; // encodedNanos - captureNanos per packet
    };
    enum class Keep { nothing, sound };
    using MessageSink = std::function<void(const ControlMessage&)>;

    // Listens for `duration` on a connected client. Throws PhoneError (the client's).
    static Outcome run(PhoneClient& client, bool mutesMac, std::chrono::milliseconds duration, Keep keep,
                       const MessageSink& onMessage);

    // Writes interleaved 48 kHz stereo as 16-bit PCM WAV. Throws PhoneError (Output).
    static void writeWav(const std::string& path, const std::vector<float>& sound);
};

} // namespace skarvo
