// StreamCommand.cpp
#include "tools/skarvo-phone/StreamCommand.hpp"

#include "tools/skarvo-phone/PhoneError.hpp"

#include <algorithm>
#include <chrono>

namespace skarvo {

// Drives one video stream from request to stop in a single loop. A turn checks the limits, lets
// the steering ask for a changed stream and then waits for one arrival. Control messages go to the
// caller and move the start and end state; video frames pass the receiver, then the packet sink,
// then the writer. startPending and pictureSinceStart tie the two paths together: they decide
// whether an error is a refusal and whether a finished steering may end the run.
StreamCommand::Outcome StreamCommand::run(PhoneClient& client, const StreamRequest& request, const Limits& limits,
                                          PacketWriter* writer, const MessageSink& onMessage, const NoteSink& onNote,
                                          StreamSteering* steering, const PacketSink& onPacket) {
    using Clock = PhoneClient::Clock;
    Outcome outcome;
    StreamReceiver receiver;
    std::size_t violationsTold = 0;
    bool startPending = true;       // asked for a stream the host has not described yet
    bool pictureSinceStart = false; // a packet arrived after the latest description
    client.send(ControlMessage{ControlMessage::StartStream{request}});
    for (;;) {
        // Counts the packets taken, not the frames received. A limit of 0 stops before the first
        // wait, after the request has been sent.
        if (limits.packets && receiver.tally().packets >= *limits.packets)
            break;
        // Checked before each wait too: a host that keeps sending messages must not hold it open.
        if (limits.until && Clock::now() >= *limits.until)
            break;
        if (steering) {
            if (std::optional<StreamRequest> changed = steering->poll(Clock::now())) {
                client.send(ControlMessage{ControlMessage::StartStream{*changed}});
                // From here an error counts as the refusal of the changed request, and the finish
                // test below waits for a new description.
                startPending = true;
            }
            if (!limits.until && !startPending && pictureSinceStart && steering->finished())
                break;
        }
        // The 24 hours are no limit on the run: when they pass, the loop just goes round again.
        Clock::time_point until = limits.until.value_or(Clock::now() + std::chrono::hours(24));
        if (const std::optional<Clock::time_point> wake = steering ? steering->wakeAt() : std::nullopt)
            until = std::min(until, *wake);
        std::optional<PhoneClient::Arrival> arrival = client.receiveAny(until);
        if (!arrival) {
            // An empty result may only mean that the steering's wake time has come, so the run
            // ends here only at its own time limit.
            if (limits.until && Clock::now() >= *limits.until)
                break;
            continue;
        }
        if (const auto* message = std::get_if<ControlMessage>(&*arrival)) {
            onMessage(*message);
            if (const auto* started = std::get_if<ControlMessage::StreamStarted>(&message->value)) {
                outcome.started = true;
                startPending = false;
                pictureSinceStart = false;
                receiver.restart(); // a new description: a new run of packets begins
                if (steering)
                    steering->started(started->info, Clock::now());
            } else if (message->kind() == ControlMessage::Kind::streamEnded) {
                outcome.endedByHost = true;
                break;
            } else if (const auto* error = std::get_if<ControlMessage::Error>(&message->value); error && startPending) {
                outcome.refusal = error->error;
                break;
            }
            continue;
        }
        const Frame& frame = std::get<Frame>(*arrival);
        if (frame.kind != FrameKind::Video)
            continue;
        const std::optional<VideoPacket> packet = receiver.receiveFrame(frame.payload);
        pictureSinceStart = pictureSinceStart || packet.has_value();
        // A cursor into the growing list, so a violation is told once: with 2 told and 3 in the
        // list, only the third is noted. This comes before the packet test because a rejected
        // frame leaves a violation but no packet.
        for (; violationsTold < receiver.tally().violations.size(); ++violationsTold) {
            const StreamViolation& violation = receiver.tally().violations[violationsTold];
            onNote(std::string("violation (") + toString(violation.kind) + "): " + violation.description);
        }
        if (packet && onPacket)
            onPacket(*packet);
        if (!packet || !writer)
            continue;
        try {
            writer->write(*packet);
        } catch (const PhoneError& error) {
            // A Protocol error concerns this one packet, so the stream goes on. Other kinds, such
            // as Output, would hit later packets too and are passed up.
            if (error.kind() != PhoneError::Kind::Protocol)
                throw;
            ++outcome.unwritten;
            onNote(std::string("not written: ") + error.what());
        }
    }
    // After streamEnded or a refusal there is no stream left to stop.
    if (!outcome.endedByHost && !outcome.refusal)
        client.send(ControlMessage{ControlMessage::StopStream{}});
    outcome.tally = receiver.tally();
    return outcome;
}

} // namespace skarvo
