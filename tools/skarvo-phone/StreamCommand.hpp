// StreamCommand.hpp
//
// The phone's side of one window stream, as the `stream` command runs it: ask for the stream,
// hand every control message the host sends on to the caller, check every video packet with a
// StreamReceiver and append the ones in order to a PacketWriter, until the host ends the stream,
// enough packets have arrived or the time is up; then ask the host to stop. A packet the writer
// refuses is counted and reported, and the stream goes on.
#pragma once

#include "StreamCore/Messages/StreamRequest.hpp"
#include "tools/skarvo-phone/PacketWriter.hpp"
#include "tools/skarvo-phone/PhoneClient.hpp"
#include "tools/skarvo-phone/StreamReceiver.hpp"
#include "tools/skarvo-phone/StreamSteering.hpp"

#include <functional>
#include <optional>
#include <string>

namespace skarvo {

struct StreamCommand {
    struct Limits {
        std::optional<std::int64_t> packets;               // stop once this many were taken
        std::optional<PhoneClient::Clock::time_point> until; // stop at this time
    };
    struct Outcome {
        bool started = false;         // the host said the stream runs
        std::optional<HostError> refusal; // the host's error before it did
        bool endedByHost = false;     // streamEnded arrived
        StreamTally tally;
        int unwritten = 0;            // packets the writer refused
    };
    using MessageSink = std::function<void(const ControlMessage&)>;
    // Shown every packet that passed the order checks, before it is written.
    using PacketSink = std::function<void(const VideoPacket&)>;
    // Told each violation and each packet not written, as text for people.
    using NoteSink = std::function<void(const std::string&)>;

    // Runs the stream on a connected client. `writer` and `steering` may be null. A steering
    // may ask for the stream again with another request; an error answering that counts as a
    // refusal and ends the run. Without a time limit the run also ends once the steering has
    // finished and a packet of the last stream it asked for has arrived. Throws PhoneError: the
    // client's (ConnectionLost, Protocol) and the writer's Output.
    static Outcome run(PhoneClient& client, const StreamRequest& request, const Limits& limits, PacketWriter* writer,
                       const MessageSink& onMessage, const NoteSink& onNote, StreamSteering* steering = nullptr,
                       const PacketSink& onPacket = {});
};

} // namespace skarvo
