// ControlsCommand.hpp
//
// The phone's sound controls: `volume <0…1>`, `volume --sweep [to]` (levels from 0 to `to`,
// default 1, at 60 a second through the phone's level throttle, as a dragged slider sends them),
// `step up|down`, `mute on|off` and `media play|next|previous`. Each sends its controls and then
// prints every `macAudio` and `error` that arrives within the wait (--wait, default 1 s).
#pragma once

#include "StreamCore/Controls/HostControl.hpp"
#include "tools/skarvo-phone/PhoneClient.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace skarvo {

struct ControlsArguments {
    std::vector<HostControl> controls; // what one command sends (a sweep: nothing, it paces itself)
    bool sweep = false;                 // volume --sweep
    double sweepTo = 1;

    static bool isCommand(const std::string& name);
    // The arguments after the command's name; --sweep is passed as `sweep`. Throws PhoneError (Usage).
    static ControlsArguments parse(const std::string& command, const std::vector<std::string>& rest, bool sweep);
};

class ControlsCommand {
public:
    static constexpr int kSweepSteps = 60;
    static constexpr std::chrono::milliseconds kSweepStep{1000 / kSweepSteps};

    using MessageSink = std::function<void(const ControlMessage&)>;

    // The levels of a sweep, in the order they are made.
    static std::vector<double> sweepLevels(double to);
    // Sends the controls, then passes every macAudio and error arriving within `waitFor` to
    // `print`. Throws PhoneError.
    static int run(PhoneClient& client, const ControlsArguments& arguments, std::chrono::nanoseconds waitFor,
                   const MessageSink& print);
};

} // namespace skarvo
