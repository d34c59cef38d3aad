// ConnectionAttempts.hpp
//
// The retry policy for one connection to a host over an ordered list of candidates (whatever
// the caller dials). After each failed attempt the caller hands in the handshake failure and
// is told what to do next: connect to a candidate after a delay, or give up with the failure
// to show. A refusal that retrying cannot mend gives up at once; a connection closed before the
// host's welcome is retried on the same candidate with a doubling delay (a host that is
// starting or restarting); anything else moves on. The failure shown at the end is the most
// telling one met, not the last one. No clock: the caller waits the delay.
#pragma once

#include "StreamCore/Handshake/ClientHandshake.hpp"

#include <chrono>
#include <cmath>
#include <optional>
#include <variant>
#include <vector>

namespace skarvo {

template <class Candidate> class ConnectionAttempts {
public:
    using Seconds = std::chrono::duration<double>;
    using Failure = ClientHandshake::Failure;

    // Retries per candidate after the host closed before its welcome.
    static constexpr int maxRetries = 3;

    struct Connect {
        Candidate candidate;
        Seconds after{0};
        bool operator==(const Connect&) const = default;
    };
    struct GiveUp {
        Failure failure;
        bool operator==(const GiveUp&) const = default;
    };
    using Next = std::variant<Connect, GiveUp>;

    // Nothing for an empty list.
    static std::optional<ConnectionAttempts> make(std::vector<Candidate> candidates) {
        if (candidates.empty())
            return std::nullopt;
        return ConnectionAttempts(std::move(candidates));
    }

    // The candidate of the next (or first) attempt.
    const Candidate& current() const { return candidates_[index_]; }
    int retries() const { return retries_; }

    Next next(const Failure& failure) {
        using Kind = Failure::Kind;
        switch (failure.kind()) {
        case Kind::hostError:
        case Kind::versionMismatch:
        case Kind::unexpected:
        case Kind::keyRefused:
            return GiveUp{failure};
        case Kind::untrustedHost:
            worst_ = Failure::untrustedHost();
            return moveOn();
        case Kind::closedBeforeWelcome:
            if (!worst_ || worst_->kind() == Kind::unreachable)
                worst_ = Failure::closedBeforeWelcome();
            if (retries_ < maxRetries) {
                const Seconds delay{0.5 * std::ldexp(1.0, retries_)};
                ++retries_;
                return Connect{current(), delay};
            }
            return moveOn();
        case Kind::unreachable:
            if (!worst_)
                worst_ = Failure::unreachable();
            return moveOn();
        }
        return GiveUp{failure};
    }

private:
    explicit ConnectionAttempts(std::vector<Candidate> candidates) : candidates_(std::move(candidates)) {}

    Next moveOn() {
        if (index_ + 1 < candidates_.size()) {
            ++index_;
            retries_ = 0;
            return Connect{current(), Seconds{0}};
        }
        return GiveUp{worst_.value_or(Failure::unreachable())};
    }

    std::vector<Candidate> candidates_;
    std::size_t index_ = 0;
    int retries_ = 0;
    std::optional<Failure> worst_;
};

} // namespace skarvo
