// LinkLiveness.hpp
//
// Tells when a link has fallen silent: every frame received moves "last heard" forward, and the
// link counts as dead once more than the allowed silence has passed. The phone pings every
// second, so a host that hears nothing for six seconds can drop the session; the phone, which
// also hears video, allows three. Times are the caller's uptime.
#pragma once

#include "StreamCore/Common/UptimeClock.hpp"

#include <chrono>

namespace skarvo {

struct LinkLiveness {
    static constexpr std::chrono::seconds clientSilence{3};
    static constexpr std::chrono::seconds hostSilence{6};

    UptimeClock::duration silence{};
    UptimeClock::time_point lastHeard{};

    // The fraction of a nanosecond of `allowedSilence` is cut off.
    template <class Rep, class Period>
    LinkLiveness(std::chrono::duration<Rep, Period> allowedSilence, UptimeClock::time_point now)
        : silence(std::chrono::duration_cast<UptimeClock::duration>(allowedSilence)), lastHeard(now) {}

    // A time before the latest one heard never moves it back.
    void heard(UptimeClock::time_point at) noexcept;
    // Exactly `silence` of silence still counts as alive.
    bool isDead(UptimeClock::time_point now) const noexcept;

    bool operator==(const LinkLiveness&) const = default;
};

} // namespace skarvo
