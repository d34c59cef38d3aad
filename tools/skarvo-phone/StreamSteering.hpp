// StreamSteering.hpp
//
// Something that changes a running stream's request while StreamCommand runs it, the way the
// phone's view does when the user zooms. StreamCommand calls it on its own thread only: told
// of every streamStarted, polled on every turn of its loop and woken at the time it asks for.
#pragma once

#include "StreamCore/Messages/StreamInfo.hpp"
#include "StreamCore/Messages/StreamRequest.hpp"
#include "tools/skarvo-phone/PhoneClient.hpp"

#include <optional>

namespace skarvo {

class StreamSteering {
public:
    using Clock = PhoneClient::Clock;

    virtual ~StreamSteering() = default;

    // The host describes the stream it now sends.
    virtual void started(const StreamInfo& info, Clock::time_point now) = 0;
    // A request to send now when the stream should change; nothing otherwise.
    virtual std::optional<StreamRequest> poll(Clock::time_point now) = 0;
    // When it wants to be polled next even if nothing arrives; nothing when it waits for nothing.
    virtual std::optional<Clock::time_point> wakeAt() const = 0;
    // It has nothing more to do: without a time limit the stream command may end.
    virtual bool finished() const = 0;
};

} // namespace skarvo
