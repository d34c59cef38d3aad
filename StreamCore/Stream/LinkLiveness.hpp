// LinkLiveness.hpp
//
// Tells when a link has fallen silent: every frame received moves "last heard" forward, and the
// link counts as dead once more than the allowed silence has passed. The phone pings every
// second, so a host that hears nothing for six seconds can drop the session; the phone, which
// also hears video, allows three. Times are the caller's uptime nanoseconds.
#pragma once

#include <cstdint>

namespace skarvo {

struct LinkLiveness {
    static constexpr double clientSilenceSeconds = 3.0;
    static constexpr double hostSilenceSeconds = 6.0;

    std::uint64_t silenceNanos = 0;
    std::uint64_t lastHeardNanos = 0;

    // silenceSeconds must be finite, not negative, and its nanoseconds must fit 64 bits; the
    // fraction of a nanosecond is cut off.
    LinkLiveness(double silenceSeconds, std::uint64_t nowNanos);

    // A time before the latest one heard never moves it back.
    void heard(std::uint64_t atNanos) noexcept;
    // Exactly silenceNanos of silence still counts as alive.
    bool isDead(std::uint64_t nowNanos) const noexcept;

    bool operator==(const LinkLiveness&) const = default;
};

} // namespace skarvo
