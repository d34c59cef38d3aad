// StreamCommand.cpp
#include "tools/skarvo-phone/StreamCommand.hpp"

#include "tools/skarvo-phone/PhoneError.hpp"

#include <chrono>

namespace skarvo {

StreamCommand::Outcome StreamCommand::run(PhoneClient& client, const StreamRequest& request, const Limits& limits,
                                          PacketWriter* writer, const MessageSink& onMessage, const NoteSink& onNote) {
    Outcome outcome;
    StreamReceiver receiver;
    std::size_t violationsTold = 0;
    client.send(ControlMessage{ControlMessage::StartStream{request}});
    for (;;) {
        if (limits.packets && receiver.tally().packets >= *limits.packets)
            break;
        const PhoneClient::Clock::time_point until =
            limits.until.value_or(PhoneClient::Clock::now() + std::chrono::hours(24));
        std::optional<PhoneClient::Arrival> arrival = client.receiveAny(until);
        if (!arrival) {
            if (limits.until)
                break;
            continue;
        }
        if (const auto* message = std::get_if<ControlMessage>(&*arrival)) {
            onMessage(*message);
            if (message->kind() == ControlMessage::Kind::streamStarted) {
                outcome.started = true;
                receiver.restart(); // a new description: a new run of packets begins
            } else if (message->kind() == ControlMessage::Kind::streamEnded) {
                outcome.endedByHost = true;
                break;
            } else if (const auto* error = std::get_if<ControlMessage::Error>(&message->value); error && !outcome.started) {
                outcome.refusal = error->error;
                break;
            }
            continue;
        }
        const Frame& frame = std::get<Frame>(*arrival);
        if (frame.kind != FrameKind::Video)
            continue;
        const std::optional<VideoPacket> packet = receiver.receiveFrame(frame.payload);
        for (; violationsTold < receiver.tally().violations.size(); ++violationsTold) {
            const StreamViolation& violation = receiver.tally().violations[violationsTold];
            onNote(std::string("violation (") + toString(violation.kind) + "): " + violation.description);
        }
        if (!packet || !writer)
            continue;
        try {
            writer->write(*packet);
        } catch (const PhoneError& error) {
            if (error.kind() != PhoneError::Kind::Protocol)
                throw;
            ++outcome.unwritten;
            onNote(std::string("not written: ") + error.what());
        }
    }
    if (!outcome.endedByHost && !outcome.refusal)
        client.send(ControlMessage{ControlMessage::StopStream{}});
    outcome.tally = receiver.tally();
    return outcome;
}

} // namespace skarvo
