// ReconnectingRun.cpp
#include "tools/skarvo-phone/ReconnectingRun.hpp"

#include "tools/skarvo-phone/AddressRaceConnector.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"

#include <cstdio>

namespace skarvo {

// Keeps a piece of work running over a phone connection that may drop. run() calls the work, and
// when that throws ConnectionLost it tells the reconnection machine and carries out the actions
// the machine answers with: wait and connect, resume, or end with status 1. An error stored
// through noteHostError waits in hostError_ until the link ends and is then put to the machine
// before the loss itself.
std::string describe(const Reconnection::Stop& stop) {
    switch (stop.kind()) {
    case Reconnection::Stop::Kind::versionMismatch:
        return "versionMismatch(host: " +
               std::to_string(std::get<Reconnection::Stop::VersionMismatch>(stop.value).host) + ")";
    case Reconnection::Stop::Kind::refused:
        return "refused(" + std::string(caseName(std::get<Reconnection::Stop::Refused>(stop.value).error.kind())) + ")";
    case Reconnection::Stop::Kind::unpaired:
        return "unpaired";
    case Reconnection::Stop::Kind::replaced:
        return "replaced";
    }
    return "refused";
}

// The connector is held by reference, so it must outlive this object.
ReconnectingRun::ReconnectingRun(HostConnector& connector, Clock clock, Sleep sleep, NoteSink onNote)
    : connector_(connector), clock_(std::move(clock)), sleep_(std::move(sleep)), onNote_(std::move(onNote)) {}

int ReconnectingRun::run(PhoneClient& client, std::optional<ResumeTarget> target, const Work& work) {
    using Action = Reconnection::Action;
    // The client arrives connected, so the machine is stepped through connecting and connected
    // without a real attempt; its state then matches the link before a loss is reported.
    machine_.connecting(clock_());
    machine_.connected();
    machine_.setTarget(std::move(target));
    std::optional<ResumeTarget> resumed;
    for (;;) {
        try {
            return work(client, resumed);
        } catch (const PhoneError& error) {
            // Only a lost link leads to reconnecting; other errors end run() and reach the caller.
            if (error.kind() != PhoneError::Kind::ConnectionLost)
                throw;
            onNote_(std::string("link lost: ") + error.what());
        }
        Action action{Action::None{}};
        // The loss counts as an ordinary one only if the machine answers the host's error with
        // none. The stored error is cleared so that it cannot decide a later loss.
        if (hostError_) {
            action = machine_.hostError(*hostError_);
            hostError_.reset();
        }
        if (action.kind() == Action::Kind::none)
            action = machine_.linkLost(clock_());
        for (bool linked = false; !linked;) {
            switch (action.kind()) {
            case Action::Kind::connect: {
                const Reconnection::Seconds delay = std::get<Action::Connect>(action.value).after;
                // Read before attemptStarted moves the machine on, since the pointer looks into
                // its current state. Outside Waiting the note says attempt 0.
                const auto* waiting = std::get_if<Reconnection::State::Waiting>(&machine_.state().value);
                char line[96];
                std::snprintf(line, sizeof line, "reconnecting: attempt %d after %.1f s", waiting ? waiting->attempt : 0,
                              delay.count());
                onNote_(line);
                sleep_(delay);
                machine_.attemptStarted(clock_());
                try {
                    connector_.connect(client, HostConnector::Retries::byCaller);
                    action = machine_.connected();
                } catch (const PhoneError& error) {
                    const std::optional<ClientHandshake::Failure> failure = AddressRaceConnector::failureOf(client, error);
                    onNote_(std::string("attempt failed: ") + error.what());
                    // A failed attempt does not leave the loop: the machine picks the next action,
                    // and an error that maps to no handshake failure counts as unreachable.
                    action = machine_.attemptFailed(failure.value_or(ClientHandshake::Failure::unreachable()), clock_());
                }
                break;
            }
            case Action::Kind::resume:
                // Leaving the inner loop runs the work again, now with this target.
                resumed = std::get<Action::Resume>(action.value).target;
                onNote_("reconnected");
                linked = true;
                break;
            case Action::Kind::stop:
                onNote_("stopped reconnecting: " + describe(std::get<Action::StopReconnecting>(action.value).reason));
                return 1;
            case Action::Kind::giveUp:
                onNote_("gave up reconnecting");
                return 1;
            case Action::Kind::disconnect:
            case Action::Kind::none:
                onNote_("reconnecting ended");
                return 1;
            }
        }
    }
}

} // namespace skarvo
