// Reconnection.cpp
#include "StreamCore/Connection/Reconnection.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace skarvo {
namespace {

using Action = Reconnection::Action;
using State = Reconnection::State;

// Runs the state machine behind a host link, where an event may change the state and the returned
// Action tells the caller what to do. Events such as linkLost() and retry() act only in the states
// they fit and otherwise return None. A loss goes through restart() to schedule(), which enters
// Waiting with a delay or gives up. After the delay the caller reports attemptStarted(), then
// connected() or attemptFailed(), and a failure may schedule the next attempt. All times passed in
// must come from one clock, because they are subtracted from each other.
Action none() { return Action{Action::None{}}; }

// The attempt number of a connecting or waiting state.
std::optional<int> attemptOf(const State& state) {
    if (const auto* connecting = std::get_if<State::Connecting>(&state.value))
        return connecting->attempt;
    if (const auto* waiting = std::get_if<State::Waiting>(&state.value))
        return waiting->attempt;
    return std::nullopt;
}

// How a host's error ends the link, whenever it comes: no longer paired, or replaced by another
// connection of this phone. Other errors refuse one step (and end only a handshake).
std::optional<Reconnection::Stop> endingStop(const HostError& error) {
    using Stop = Reconnection::Stop;
    switch (error.kind()) {
    case HostError::Kind::notPaired: return Stop{Stop::Unpaired{}};
    case HostError::Kind::replaced: return Stop{Stop::Replaced{}};
    case HostError::Kind::versionMismatch:
    case HostError::Kind::pairing:
    case HostError::Kind::unexpectedMessage:
    case HostError::Kind::windowListFailed:
    case HostError::Kind::windowGone:
    case HostError::Kind::streamFailed:
    case HostError::Kind::mediaKeysNotPermitted: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

bool Reconnection::isReconnecting() const {
    const std::optional<int> attempt = attemptOf(state_);
    return attempt && *attempt >= 1;
}

void Reconnection::connecting(Nanos now) {
    state_ = State{State::Connecting{0}};
    attemptStartedAt_ = now;
}

Action Reconnection::connected() {
    // Has to be read before state_ is replaced, since the attempt number is held in the old state.
    const bool reconnected = isReconnecting();
    state_ = State{State::Connected{}};
    attemptStartedAt_.reset();
    if (reconnected)
        return Action{Action::Resume{target_}};
    return Action{Action::Resume{std::nullopt}};
}

Action Reconnection::linkLost(Nanos now) {
    // A repeated loss report during Waiting or Connecting is ignored, so lostAt_ keeps the time of
    // the first and the give-up limit is not pushed back.
    if (state_.kind() != State::Kind::connected)
        return none();
    return restart(now);
}

void Reconnection::attemptStarted(Nanos now) {
    const auto* waiting = std::get_if<State::Waiting>(&state_.value);
    if (!waiting)
        return;
    // The attempt number is carried over so that attemptFailed() can move on to the next delay. It
    // is read through a pointer into state_, so it must be taken before the assignment.
    state_ = State{State::Connecting{waiting->attempt}};
    attemptStartedAt_ = now;
}

Action Reconnection::attemptFailed(const ClientHandshake::Failure& failure, Nanos now) {
    const auto* connecting = std::get_if<State::Connecting>(&state_.value);
    // A failed first connection (attempt 0) is not retried from here: the result is None and the
    // state stays Connecting.
    if (!connecting || connecting->attempt < 1)
        return none();
    const int attempt = connecting->attempt;
    using Kind = ClientHandshake::Failure::Kind;
    switch (failure.kind()) {
    case Kind::keyRefused:
        return stop(Stop{Stop::Unpaired{}});
    case Kind::hostError: {
        const HostError& error = std::get<ClientHandshake::Failure::HostError>(failure.value).error;
        // During a handshake every host error stops reconnecting; these tests only choose the
        // reason, with Refused for what is left.
        if (std::optional<Stop> ending = endingStop(error))
            return stop(std::move(*ending));
        if (const auto* mismatch = std::get_if<HostError::VersionMismatch>(&error.value))
            return stop(Stop{Stop::VersionMismatch{mismatch->host}});
        return stop(Stop{Stop::Refused{error}});
    }
    case Kind::versionMismatch:
        return stop(Stop{Stop::VersionMismatch{std::get<ClientHandshake::Failure::VersionMismatch>(failure.value).host}});
    case Kind::unexpected:
    case Kind::untrustedHost:
    case Kind::closedBeforeWelcome:
    case Kind::unreachable:
        // The next attempt gets a higher number and so the next delay, but lostAt_ stays, so the
        // limit still runs from the original loss.
        return schedule(attempt + 1, now);
    }
    return schedule(attempt + 1, now);
}

Action Reconnection::hostError(const HostError& error) {
    if (state_.kind() != State::Kind::connected)
        return none();
    if (std::optional<Stop> ending = endingStop(error))
        return stop(std::move(*ending));
    return none(); // a refusal of one request; the link goes on
}

Action Reconnection::backgrounded() {
    const std::optional<int> attempt = attemptOf(state_);
    // Idle, Suspended, Stopped and a first connection are left alone. GaveUp is included, so
    // returning to the foreground starts a new round.
    const bool acts = (state_.kind() == State::Kind::connecting && attempt && *attempt >= 1) ||
                      state_.kind() == State::Kind::waiting || state_.kind() == State::Kind::connected ||
                      state_.kind() == State::Kind::gaveUp;
    if (!acts)
        return none();
    state_ = State{State::Suspended{}};
    attemptStartedAt_.reset();
    wasLinked_ = true;
    return Action{Action::Disconnect{}};
}

Action Reconnection::foregrounded(Nanos now) {
    if (state_.kind() != State::Kind::suspended || !wasLinked_)
        return none();
    wasLinked_ = false;
    // The return counts as the moment of loss, so time spent in the background does not use up the
    // give-up limit.
    return restart(now);
}

Action Reconnection::hostAppeared(Nanos now) {
    if (state_.kind() != State::Kind::waiting && state_.kind() != State::Kind::gaveUp)
        return none();
    // A host announcing itself again and again must not turn into a stream of attempts.
    if (attemptStartedAt_ && *attemptStartedAt_ < now && now - *attemptStartedAt_ < minimumAttemptSpacingSeconds)
        return none();
    // Skips the rest of the backoff but keeps Waiting and its attempt number, so a failure still
    // leads to the next delay. After GaveUp, a new round starts at attempt 1 instead.
    if (state_.kind() == State::Kind::waiting)
        return Action{Action::Connect{Seconds{0}}};
    return restart(now);
}

Action Reconnection::retry(Nanos now) {
    if (state_.kind() != State::Kind::gaveUp)
        return none();
    return restart(now);
}

void Reconnection::reset() {
    state_ = State{State::Idle{}};
    target_.reset();
    attemptStartedAt_.reset();
    wasLinked_ = false;
}

bool Reconnection::attemptTimedOut(Nanos now, Seconds limit) const {
    // The state test is needed because attemptStartedAt_ stays set while waiting after a failed
    // attempt.
    if (state_.kind() != State::Kind::connecting || !attemptStartedAt_ || !(*attemptStartedAt_ < now))
        return false;
    return Seconds(now - *attemptStartedAt_) >= limit;
}

Action Reconnection::schedule(int attempt, Nanos now) {
    const Seconds sinceLoss = now > lostAt_ ? Seconds(now - lostAt_) : Seconds{0};
    // Needs an attempt of at least 1, or the index would be negative. From attempt 6 on, the index
    // stays at 5, which is 8 seconds.
    const Seconds delay = delays[static_cast<std::size_t>(std::min(attempt - 1, 5))];
    // The coming delay counts too: 50 s after the loss, a delay of 8 s makes 58 and is waited for;
    // at 52 s it makes 60 and the phone gives up.
    if (sinceLoss + delay < giveUpSeconds) {
        state_ = State{State::Waiting{attempt}};
        return Action{Action::Connect{delay}};
    }
    state_ = State{State::GaveUp{}};
    return Action{Action::GiveUp{}};
}

// Attempt 1 has a delay of zero, so a new round asks for a connection at once.
Action Reconnection::restart(Nanos now) {
    lostAt_ = now;
    return schedule(1, now);
}

Action Reconnection::stop(Stop reason) {
    // The reason is copied here and moved only into the action below, so both hold it.
    state_ = State{State::Stopped{reason}};
    target_.reset();
    return Action{Action::StopReconnecting{std::move(reason)}};
}

} // namespace skarvo
