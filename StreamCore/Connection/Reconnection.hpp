// Reconnection.hpp
//
// Keeps the phone's link to a host alive across network loss, the app going to the background
// and the host reappearing. The connection code feeds it every relevant event with the time of
// its monotonic clock and carries out the action it returns. A lost link is retried with a
// growing backoff until a minute has passed since the loss; failures that retrying cannot mend
// (the host no longer knows the phone, another phone took over, versions that do not meet,
// another refusal) stop reconnecting.
#pragma once

#include "StreamCore/Handshake/ClientHandshake.hpp"
#include "StreamCore/Messages/HostError.hpp"
#include "StreamCore/Messages/StreamRequest.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>

namespace skarvo {

// What to bring back after reconnecting: the stream of a window, or the window overview.
struct ResumeTarget {
    struct Stream {
        StreamRequest request;
        bool operator==(const Stream&) const = default;
    };
    struct Overview {
        bool operator==(const Overview&) const = default;
    };
    std::variant<Stream, Overview> value;
    bool operator==(const ResumeTarget&) const = default;
};

class Reconnection {
public:
    using Nanos = std::chrono::nanoseconds;
    using Seconds = std::chrono::duration<double>;

    // Backoff before reconnection attempt n: delays[min(n - 1, 5)].
    static constexpr std::array<Seconds, 6> delays{Seconds{0}, Seconds{0.5}, Seconds{1},
                                                   Seconds{2}, Seconds{4},   Seconds{8}};
    static constexpr Seconds giveUpSeconds{60};
    static constexpr Seconds attemptTimeoutSeconds{5};
    static constexpr Seconds remoteAttemptTimeoutSeconds{14};
    static constexpr Seconds minimumAttemptSpacingSeconds{1};

    // Why reconnecting stopped for good.
    struct Stop {
        struct VersionMismatch {
            std::int64_t host = 0;
            bool operator==(const VersionMismatch&) const = default;
        };
        struct Refused {
            HostError error;
            bool operator==(const Refused&) const = default;
        };
        struct Unpaired {
            bool operator==(const Unpaired&) const = default;
        };
        struct Replaced {
            bool operator==(const Replaced&) const = default;
        };
        enum class Kind { versionMismatch, refused, unpaired, replaced };
        std::variant<VersionMismatch, Refused, Unpaired, Replaced> value;
        Kind kind() const { return static_cast<Kind>(value.index()); }
        bool operator==(const Stop&) const = default;
    };

    struct State {
        struct Idle {
            bool operator==(const Idle&) const = default;
        };
        struct Connecting { // attempt 0 is the first connection, 1 and above reconnections
            int attempt = 0;
            bool operator==(const Connecting&) const = default;
        };
        struct Waiting { // the backoff before that reconnection attempt
            int attempt = 0;
            bool operator==(const Waiting&) const = default;
        };
        struct Connected {
            bool operator==(const Connected&) const = default;
        };
        struct Suspended {
            bool operator==(const Suspended&) const = default;
        };
        struct Stopped {
            Stop reason;
            bool operator==(const Stopped&) const = default;
        };
        struct GaveUp {
            bool operator==(const GaveUp&) const = default;
        };
        enum class Kind { idle, connecting, waiting, connected, suspended, stopped, gaveUp };
        std::variant<Idle, Connecting, Waiting, Connected, Suspended, Stopped, GaveUp> value;
        Kind kind() const { return static_cast<Kind>(value.index()); }
        bool operator==(const State&) const = default;
    };

    struct Action {
        struct Connect {
            Seconds after{0};
            bool operator==(const Connect&) const = default;
        };
        struct Resume {
            std::optional<ResumeTarget> target;
            bool operator==(const Resume&) const = default;
        };
        struct StopReconnecting {
            Stop reason;
            bool operator==(const StopReconnecting&) const = default;
        };
        struct Disconnect {
            bool operator==(const Disconnect&) const = default;
        };
        struct GiveUp {
            bool operator==(const GiveUp&) const = default;
        };
        struct None {
            bool operator==(const None&) const = default;
        };
        enum class Kind { connect, resume, stop, disconnect, giveUp, none };
        std::variant<Connect, Resume, StopReconnecting, Disconnect, GiveUp, None> value;
        Kind kind() const { return static_cast<Kind>(value.index()); }
        bool operator==(const Action&) const = default;
    };

    const State& state() const { return state_; }
    const std::optional<ResumeTarget>& target() const { return target_; }
    void setTarget(std::optional<ResumeTarget> target) { target_ = std::move(target); }
    Nanos lostAt() const { return lostAt_; }
    std::optional<Nanos> attemptStartedAt() const { return attemptStartedAt_; }
    bool isReconnecting() const;

    // The first connection begins.
    void connecting(Nanos now);
    // A connection (first or later) is up: resume the target after a reconnection, nothing to
    // resume after the first connection.
    Action connected();
    Action linkLost(Nanos now);
    void attemptStarted(Nanos now);
    Action attemptFailed(const ClientHandshake::Failure& failure, Nanos now);
    // An error the host sent on a live link.
    Action hostError(const HostError& error);
    Action backgrounded();
    Action foregrounded(Nanos now);
    Action hostAppeared(Nanos now);
    Action retry(Nanos now);
    void reset();
    // Whether the attempt under way has run for at least `limit`.
    bool attemptTimedOut(Nanos now, Seconds limit) const;

private:
    Action schedule(int attempt, Nanos now);
    Action restart(Nanos now);
    Action stop(Stop reason);

    State state_{State::Idle{}};
    std::optional<ResumeTarget> target_;
    Nanos lostAt_{0};
    std::optional<Nanos> attemptStartedAt_;
    bool wasLinked_ = false;
};

} // namespace skarvo
