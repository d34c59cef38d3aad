// ListenCommand.cpp
#include "tools/skarvo-phone/ListenCommand.hpp"

#include "StreamCore/Audio/AudioPacket.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"

#include <opus/opus.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <memory>
#include <optional>

namespace skarvo {
namespace {

using Clock = PhoneClient::Clock;
// Limits the texts only; the tally's counters go on rising after the list is full.
constexpr std::size_t kMaxViolationsKept = 20;
// The expected distance between the capture times of neighbouring packets: 10 ms.
constexpr std::uint64_t kStepNanos = 10'000'000;
constexpr int kMaxFrames = 5760; // the longest Opus frame at 48 kHz

// Opus allocates the decoder itself, so it must be released by opus_decoder_destroy and not by
// delete.
struct DecoderDeleter {
    void operator()(OpusDecoder* decoder) const { opus_decoder_destroy(decoder); }
};

// The pre-skip of an OpusHead cookie: bytes 10 and 11, little-endian; 0 when it is no OpusHead.
int preSkipOf(const Bytes& cookie) {
    static constexpr std::array<std::uint8_t, 8> magic = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd'};
    // The size test comes first, so the comparison and the reads of bytes 10 and 11 stay inside
    // the cookie.
    if (cookie.size() < 19 || !std::equal(magic.begin(), magic.end(), cookie.begin()))
        return 0;
    // The low byte comes first: 0x38 and 0x01 give 0x0138, which is 312 frames.
    return cookie[10] | (cookie[11] << 8);
}

// Follows one listening session: state() starts the decoder, and frame() checks each packet
// against the one before, models a player's queue and decodes. Calls must come in arrival order,
// since sequence, timing and decoder state all depend on it.
class Listener {
public:
    Listener(ListenCommand::Keep keep) : keep_(keep) {}

    void state(const ListenState& state) {
        if (!state.isOn) {
            // The decoder is kept, so packets still in flight are decoded, though they count as
            // outside the on state.
            on_ = false;
            return;
        }
        // A repeated "on" with the same format leaves the decoder alone; a restart would lose its
        // history and cut the pre-skip a second time.
        if (!on_ || !(state.format == format_))
            startDecoder(state.format ? *state.format : AudioFormat{});
        on_ = true;
    }

    void frame(ByteView payload, ListenCommand::Outcome& outcome) {
        ListenCommand::Tally& tally = outcome.tally;
        AudioPacket packet;
        try {
            packet = AudioPacket::fromPayload(payload);
        } catch (const std::exception& error) {
            // An unreadable frame is not counted in packets and leaves last_ untouched, so the
            // next good packet is compared with the last good one.
            ++tally.undecodable;
            note(tally, std::string("unreadable audio frame: ") + error.what());
            return;
        }
        ++tally.packets;
        if (!on_) {
            ++tally.beforeOn;
            note(tally, "a packet before listenState said on");
        }
        if (last_) {
            // The cast makes the expected number wrap: after 4294967295 comes 0, which is no gap.
            // Several packets missing in a row count as one gap.
            if (packet.seq != static_cast<std::uint32_t>(last_->seq + 1)) {
                ++tally.seqGaps;
                note(tally, "seq " + std::to_string(packet.seq) + " after " + std::to_string(last_->seq));
            }
            // Tested apart from seq: one lost packet makes a step of 20 ms and counts as both a
            // gap and a step violation.
            if (packet.captureNanos != last_->captureNanos + kStepNanos) {
                ++tally.stepViolations;
                note(tally, "captureNanos stepped by " +
                                std::to_string(static_cast<std::int64_t>(packet.captureNanos - last_->captureNanos)) +
                                " ns at seq " + std::to_string(packet.seq));
            }
        }
        // Updated even after a violation, so one jump is noted once and not again for every packet
        // that follows.
        last_ = packet;
        // A packet stamped as encoded before it was captured adds no delay.
        if (packet.encodedNanos >= packet.captureNanos)
            outcome.encodeDelays.push_back(packet.encodedNanos - packet.captureNanos);
        playout(packet, tally);
        decode(packet, outcome);
    }

private:
    void startDecoder(const AudioFormat& format) {
        format_ = format;
        int status = OPUS_OK;
        // 48 kHz and two channels, the layout that decode's buffer and writeWav's header assume.
        decoder_.reset(opus_decoder_create(48000, 2, &status));
        if (status != OPUS_OK)
            decoder_.reset();
        skip_ = preSkipOf(format.cookie);
        // The first packet after a start has no predecessor, so it cannot count as a gap.
        last_.reset();
    }

    void playout(const AudioPacket& packet, ListenCommand::Tally& tally) {
        // A player draining in real time: what was queued at the last arrival, less the time since.
        const auto now = Clock::now();
        if (lastArrival_) {
            const AudioPlayout::Seconds elapsed = now - *lastArrival_;
            // With 30 ms queued, a packet 10 ms later finds 20 ms left; one 30 ms or more later
            // finds the queue empty, and the playout is told that it ran dry. While it is not
            // playing, nothing drains.
            if (playout_.isPlaying() && elapsed >= queued_) {
                queued_ = AudioPlayout::Seconds::zero();
                playout_.ranDry();
            } else if (playout_.isPlaying()) {
                queued_ -= elapsed;
            }
        }
        lastArrival_ = now;
        const AudioPlayout::Seconds length{static_cast<double>(packet.frameCount) / 48000.0};
        // The decision uses the queue as it stood before this packet. A held or played packet
        // lengthens it (480 frames add 10 ms); a dropped one does not.
        switch (playout_.arrived(length, queued_)) {
        case AudioPlayout::Action::hold: ++tally.holds; queued_ += length; break;
        case AudioPlayout::Action::play: ++tally.plays; queued_ += length; break;
        case AudioPlayout::Action::drop: ++tally.drops; break;
        }
    }

    void decode(const AudioPacket& packet, ListenCommand::Outcome& outcome) {
        if (!decoder_)
            return;
        // Room for the longest frame, with two interleaved samples for each of its frames.
        std::vector<float> pcm(2 * kMaxFrames);
        const int frames = opus_decode_float(decoder_.get(), packet.payload.data(),
                                             static_cast<opus_int32>(packet.payload.size()), pcm.data(), kMaxFrames, 0);
        if (frames < 0) {
            ++outcome.tally.undecodable;
            note(outcome.tally, "Opus refused packet " + std::to_string(packet.seq));
            return;
        }
        // Tested after decoding, so refused packets are counted even when no sound is kept.
        if (keep_ != ListenCommand::Keep::sound)
            return;
        // The pre-skip can span packets: with 600 to skip and 480 frames a packet, the first is
        // dropped whole and the second loses 120.
        const int skipped = std::min(skip_, frames);
        skip_ -= skipped;
        // Frames are doubled into sample positions because left and right alternate.
        outcome.sound.insert(outcome.sound.end(), pcm.begin() + 2 * skipped, pcm.begin() + 2 * frames);
    }

    static void note(ListenCommand::Tally& tally, std::string text) {
        if (tally.violations.size() < kMaxViolationsKept)
            tally.violations.push_back(std::move(text));
    }

    ListenCommand::Keep keep_;
    bool on_ = false;
    AudioFormat format_;
    // Null until a start succeeds; decode then returns without doing anything.
    std::unique_ptr<OpusDecoder, DecoderDeleter> decoder_;
    int skip_ = 0;
    std::optional<AudioPacket> last_;
    AudioPlayout playout_;
    // Sound the modelled player still holds, as of lastArrival_.
    AudioPlayout::Seconds queued_{0};
    std::optional<Clock::time_point> lastArrival_;
};

} // namespace

// Asks for sound, collects arrivals for the duration, then asks for the end and goes on collecting
// until the host confirms. Both loops share take, so late packets and states enter the same
// outcome.
ListenCommand::Outcome ListenCommand::run(PhoneClient& client, bool mutesMac, std::chrono::milliseconds duration,
                                          Keep keep, const MessageSink& onMessage) {
    Outcome outcome;
    Listener listener(keep);
    client.send(ControlMessage{ControlMessage::Listen{ListenRequest{true, mutesMac}}});
    const auto until = Clock::now() + duration;
    bool off = false;
    auto take = [&](const PhoneClient::Arrival& arrival) {
        if (const auto* message = std::get_if<ControlMessage>(&arrival)) {
            if (onMessage)
                onMessage(*message);
            if (const auto* listen = std::get_if<ControlMessage::ListenState>(&message->value)) {
                outcome.states.push_back(listen->state);
                listener.state(listen->state);
                // Follows the newest state, so a later "on" clears it again.
                off = !listen->state.isOn;
            }
            return;
        }
        const Frame& frame = std::get<Frame>(arrival);
        if (frame.kind == FrameKind::Audio)
            listener.frame(frame.payload, outcome);
    };
    while (Clock::now() < until) {
        std::optional<PhoneClient::Arrival> arrival = client.receiveAny(until);
        if (!arrival)
            break;
        take(*arrival);
    }
    // Ask for the end and read until the host confirms it (packets in flight still count).
    client.send(ControlMessage{ControlMessage::Listen{ListenRequest{false, false}}});
    // An "off" received while listening must not pass for the confirmation, or the loop below
    // would not run at all.
    off = false;
    // Without a confirmation the wait ends after at most 3 seconds, and what was collected is
    // returned all the same.
    const auto confirmBy = Clock::now() + std::chrono::seconds(3);
    while (!off && Clock::now() < confirmBy) {
        std::optional<PhoneClient::Arrival> arrival = client.receiveAny(confirmBy);
        if (!arrival)
            break;
        take(*arrival);
    }
    return outcome;
}

// Writes interleaved stereo floats as 16-bit PCM, replacing an existing file.
void ListenCommand::writeWav(const std::string& path, const std::vector<float>& sound) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw PhoneError(PhoneError::Kind::Output, "cannot write " + path);
    // Writes the low byte first whatever the machine's own byte order: 48000 in 4 bytes becomes 80
    // BB 00 00.
    auto word = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    const auto dataBytes = static_cast<std::uint32_t>(sound.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36.
    word(36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    word(16, 4);
    word(1, 2);             // PCM
    word(2, 2);             // channels
    word(48000, 4);         // rate
    word(48000 * 2 * 2, 4); // bytes per second
    word(4, 2);             // bytes per frame
    word(16, 2);            // bits per sample
    out.write("data", 4);
    word(dataBytes, 4);
    for (const float sample : sound) {
        // Clamping comes before scaling so the result fits 16 bits: 1.0 gives 32767, -1.0 gives
        // -32767, and 1.5 is written as 1.0.
        const auto value = static_cast<std::int16_t>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
        word(static_cast<std::uint16_t>(value), 2);
    }
    if (!out)
        throw PhoneError(PhoneError::Kind::Output, "cannot write " + path);
}

} // namespace skarvo
