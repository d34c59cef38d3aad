// FitAreaSettling.hpp
//
// The phone's side of fitting: holds back changes of its usable area (a rotation, a keyboard or
// a split view coming and going) until they have settled, so that an area still on the move does
// not send the host a stream of fit requests that each resize a window. An area is sent once it
// has stayed within 4 points of itself for half a second; a change smaller than 4 points from the
// area sent is no change. Time is the caller's monotonic clock, passed in.
#pragma once

#include "StreamCore/Common/UptimeClock.hpp"
#include "StreamCore/Windows/FitArea.hpp"

#include <chrono>
#include <optional>
#include <variant>

namespace skarvo {

struct FitAreaSettling {
    static constexpr std::chrono::milliseconds settleTime{500};
    static constexpr double minimumChange = 4.0; // phone points

    struct CheckAgain {
        std::chrono::nanoseconds after; // call update again after this long
        bool operator==(const CheckAgain&) const = default;
    };
    struct Send {
        FitArea area; // send this area to the host now
        bool operator==(const Send&) const = default;
    };
    struct Stay {
        bool operator==(const Stay&) const = default;
    };
    struct Decision {
        enum class Kind { checkAgain, send, stay };
        std::variant<CheckAgain, Send, Stay> value;
        Kind kind() const { return static_cast<Kind>(value.index()); }
        bool operator==(const Decision&) const = default;
    };

    std::optional<FitArea> sent;    // the area last sent
    std::optional<FitArea> pending; // a changed area waiting to settle
    UptimeClock::time_point pendingSince;

    // The current usable area (none when unknown) at `now`.
    Decision update(const std::optional<FitArea>& area, UptimeClock::time_point now);
    // Forgets what was sent and what waits: the next area counts as new.
    void reset();

    bool operator==(const FitAreaSettling&) const = default;
};

} // namespace skarvo
