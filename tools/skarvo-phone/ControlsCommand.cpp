// ControlsCommand.cpp
#include "tools/skarvo-phone/ControlsCommand.hpp"

#include "StreamCore/Controls/LevelThrottle.hpp"
#include "tools/skarvo-phone/ArgumentText.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace skarvo {
namespace {

// Turns the words of a sound command into controls and sends them to the host, or plays out a
// volume sweep. parse refuses bad words with usage errors and yields either ready controls or a
// sweep request, not both; run then sends the controls in one go or paces the sweep through
// LevelThrottle. During the sweep's pauses and the closing wait, run keeps reading from the client
// and passes on the message kinds the command prints. No state outlives a call.
double levelArgument(const std::string& text) {
    char* end = nullptr;
    const double level = std::strtod(text.c_str(), &end);
    // Written so that NaN is refused too: JSON cannot carry it.
    if (text.empty() || end != text.c_str() + text.size() || !(level >= 0 && level <= 1))
        throw usageError("the volume must be a number from 0 to 1, got " + shownArgument(text));
    return level;
}

// Has to run before parse reads rest.front(), because front on an empty vector is undefined.
void expectOne(const std::string& command, const std::vector<std::string>& rest, const char* choices) {
    if (rest.size() != 1)
        throw usageError(command + " takes one argument (" + choices + "), got " + std::to_string(rest.size()));
}

} // namespace

// These names must match the branches of parse, which treats a name other than volume, step or
// mute as media. A new command needs a branch there as well as a name here.
bool ControlsArguments::isCommand(const std::string& name) {
    return name == "volume" || name == "step" || name == "mute" || name == "media";
}

ControlsArguments ControlsArguments::parse(const std::string& command, const std::vector<std::string>& rest, bool sweep) {
    ControlsArguments arguments;
    // Refused up front, since the branches for the other commands do not look at sweep and would
    // drop it silently.
    if (sweep && command != "volume")
        throw usageError("--sweep is only for the volume command");
    if (command == "volume") {
        if (sweep) {
            if (rest.size() > 1)
                throw usageError("volume --sweep takes at most one level, got " + std::to_string(rest.size()));
            arguments.sweep = true;
            // controls stays empty for a sweep, so run sends no batch ahead of it.
            arguments.sweepTo = rest.empty() ? 1.0 : levelArgument(rest.front());
            return arguments;
        }
        expectOne(command, rest, "a level from 0 to 1");
        arguments.controls.push_back(HostControl{HostControl::SetVolume{levelArgument(rest.front())}});
        return arguments;
    }
    if (command == "step") {
        expectOne(command, rest, "up or down");
        if (rest.front() != "up" && rest.front() != "down")
            throw usageError("step goes up or down, got " + shownArgument(rest.front()));
        arguments.controls.push_back(HostControl{HostControl::StepVolume{rest.front() == "up"}});
        return arguments;
    }
    if (command == "mute") {
        expectOne(command, rest, "on or off");
        if (rest.front() != "on" && rest.front() != "off")
            throw usageError("mute is on or off, got " + shownArgument(rest.front()));
        arguments.controls.push_back(HostControl{HostControl::SetMuted{rest.front() == "on"}});
        return arguments;
    }
    expectOne(command, rest, "play, next or previous");
    const std::string& name = rest.front();
    // The word play stands for the playPause key. A word that matches none, such as stop, leaves
    // key empty and ends in the usage error below.
    const std::optional<MediaKey> key = name == "play" ? std::optional(MediaKey::playPause)
                                        : name == "next" ? std::optional(MediaKey::next)
                                        : name == "previous" ? std::optional(MediaKey::previous)
                                                             : std::nullopt;
    if (!key)
        throw usageError("media keys are play, next or previous, got " + shownArgument(name));
    arguments.controls.push_back(HostControl{HostControl::Media{*key}});
    return arguments;
}

std::vector<double> ControlsCommand::sweepLevels(double to) {
    std::vector<double> levels;
    // Both ends are included, so 60 steps make 61 levels: for 0.5 they start at 0, go on with
    // about 0.0083 and end at 30 / 60 = 0.5.
    for (int step = 0; step <= kSweepSteps; ++step)
        levels.push_back(to * step / kSweepSteps);
    return levels;
}

int ControlsCommand::run(PhoneClient& client, const ControlsArguments& arguments, std::chrono::nanoseconds waitFor,
                         const MessageSink& print) {
    const auto sendLevel = [&](double level) { client.send(ControlMessage{ControlMessage::HostControl{HostControl{HostControl::SetVolume{level}}}}); };
    const auto forward = [&](const ControlMessage& message) {
        if (message.kind() == ControlMessage::Kind::macAudio || message.kind() == ControlMessage::Kind::error)
            print(message);
    };
    // Reads what arrives until `until`, passing on what the command prints.
    const auto readUntil = [&](PhoneClient::Clock::time_point until) {
        // Waiting is done by reading, so host messages are printed during a sweep's pauses too.
        while (const std::optional<ControlMessage> message = client.receive(until))
            forward(*message);
    };
    // The controls of one command leave together.
    std::vector<ControlMessage> controls;
    for (const HostControl& control : arguments.controls)
        controls.push_back(ControlMessage{ControlMessage::HostControl{control}});
    if (!controls.empty())
        client.sendTogether(controls);
    if (arguments.sweep) {
        LevelThrottle throttle;
        // When the held level goes out; the far future while nothing is held.
        constexpr PhoneClient::Clock::time_point kNothingHeld = PhoneClient::Clock::time_point::max();
        PhoneClient::Clock::time_point flushAt = kNothingHeld;
        const auto start = PhoneClient::Clock::now();
        int step = 0;
        for (double level : sweepLevels(arguments.sweepTo)) {
            // Due times count from the start, not from the previous level, so one late level does
            // not push back the rest. 1000 / 60 is cut to 16 ms: the first level is due at once,
            // the last, step 60, after 960 ms.
            const auto due = start + kSweepStep * step++;
            while (PhoneClient::Clock::now() < due) {
                // Wakes for whichever comes first. With the next level due in 16 ms and a flush in
                // 5 ms, it reads for 5 ms, flushes, then reads for the other 11.
                readUntil(std::min(flushAt, due));
                if (flushAt != kNothingHeld && PhoneClient::Clock::now() >= flushAt) {
                    // Cleared once reached; otherwise min would keep picking this past time and
                    // the loop would spin until the next level is due.
                    flushAt = kNothingHeld;
                    if (const std::optional<double> held = throttle.flush(PhoneClient::uptime()))
                        sendLevel(*held);
                }
            }
            const LevelThrottle::Decision decision = throttle.changed(level, PhoneClient::uptime());
            switch (decision.kind()) {
            case LevelThrottle::Decision::Kind::send: sendLevel(std::get<LevelThrottle::Decision::Send>(decision.value).level); break;
            case LevelThrottle::Decision::Kind::wait: {
                // The throttle is fed uptime readings while flushAt is a Clock time, so the wait
                // is added to Clock::now(). A wait of zero leaves a flush time set earlier in
                // force.
                const std::chrono::nanoseconds wait = std::get<LevelThrottle::Decision::Wait>(decision.value).wait;
                if (wait > std::chrono::nanoseconds::zero())
                    flushAt = PhoneClient::Clock::now() + std::chrono::duration_cast<PhoneClient::Clock::duration>(wait);
                break;
            }
            }
        }
        // The finger lifts: the held level goes, so the host ends where the sweep ended.
        if (const std::optional<double> last = throttle.finish(PhoneClient::uptime()))
            sendLevel(*last);
    }
    // Counted from the last send, so the time a sweep takes does not use up the wait.
    readUntil(PhoneClient::Clock::now() + waitFor);
    return 0;
}

} // namespace skarvo
