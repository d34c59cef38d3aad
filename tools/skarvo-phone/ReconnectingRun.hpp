// ReconnectingRun.hpp
//
// `--reconnect`: runs a piece of work on a connected client (printing what arrives, or a
// stream) and, when the link is lost, follows the reconnection machine (Reconnection): waits
// its backoff, reconnects, and runs the work again to resume the stream or the overview, until
// the work ends by itself, the machine stops for good (the host no longer knows the phone,
// another phone took over, a refusal) or gives up a minute after the loss.
#pragma once

#include "StreamCore/Connection/Reconnection.hpp"
#include "tools/skarvo-phone/HostConnector.hpp"
#include "tools/skarvo-phone/PhoneClient.hpp"

#include <functional>
#include <optional>
#include <string>

namespace skarvo {

class ReconnectingRun {
public:
    using Nanos = Reconnection::Nanos;
    // The work: runs on the connected client and returns the exit status when it ends by itself;
    // throws PhoneError (ConnectionLost) when the link is lost. `resumed` is the target after a
    // reconnection (nothing on the first run). It reports an error the host sent through
    // noteHostError.
    using Work = std::function<int(PhoneClient& client, const std::optional<ResumeTarget>& resumed)>;
    using NoteSink = std::function<void(const std::string&)>;
    using Clock = std::function<Nanos()>;
    using Sleep = std::function<void(Reconnection::Seconds)>;

    ReconnectingRun(HostConnector& connector, Clock clock, Sleep sleep, NoteSink onNote);

    // The client is connected already. Gives the work's exit status, or 1 once reconnecting
    // stopped or gave up.
    int run(PhoneClient& client, std::optional<ResumeTarget> target, const Work& work);

    // An error message from the host on the live link; acted on when the link then ends.
    void noteHostError(const HostError& error) { hostError_ = error; }

    const Reconnection& machine() const { return machine_; }

private:
    HostConnector& connector_;
    Clock clock_;
    Sleep sleep_;
    NoteSink onNote_;
    Reconnection machine_;
    std::optional<HostError> hostError_;
};

std::string describe(const Reconnection::Stop& stop);

} // namespace skarvo
