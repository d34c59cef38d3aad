// LevelThrottle.hpp
//
// Paces the levels a volume slider produces on the phone: at most one level per 50 ms goes to
// the Host, and the latest held-back level is sent when the interval is over (flush) or the
// finger lifts (finish), so the Host always ends on the level the user let go at. Time is the
// monotonic uptime clock, passed in.
#pragma once

#include "StreamCore/Common/UptimeClock.hpp"

#include <chrono>
#include <optional>
#include <variant>

namespace skarvo {

struct LevelThrottleSend {
    double level = 0;
    bool operator==(const LevelThrottleSend&) const = default;
};

struct LevelThrottleWait {
    std::chrono::nanoseconds wait{0};
    bool operator==(const LevelThrottleWait&) const = default;
};

struct LevelThrottle {
    // Send this level now, or wait this long and then flush. A wait of 0 means a wait is
    // already running and nothing new needs scheduling.
    struct Decision {
        using Send = LevelThrottleSend;
        using Wait = LevelThrottleWait;
        enum class Kind { send, wait };

        std::variant<Send, Wait> value;

        static Decision send(double level) { return {Send{level}}; }
        static Decision wait(std::chrono::nanoseconds wait) { return {Wait{wait}}; }
        Kind kind() const { return static_cast<Kind>(value.index()); }

        bool operator==(const Decision&) const = default;
    };

    static constexpr std::chrono::nanoseconds interval = std::chrono::milliseconds(50);

    std::optional<UptimeClock::time_point> lastSent;
    std::optional<double> pending;

    Decision changed(double level, UptimeClock::time_point now);
    // The held-back level, if any; taking it counts as sending it now.
    std::optional<double> flush(UptimeClock::time_point now);
    std::optional<double> finish(UptimeClock::time_point now) { return flush(now); }

    bool operator==(const LevelThrottle&) const = default;
};

} // namespace skarvo
