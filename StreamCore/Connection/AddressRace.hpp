// AddressRace.hpp
//
// The schedule of a staggered race over a host's addresses: a new attempt every quarter second
// while fewer than four run, each attempt given two and a half seconds, the whole race over
// after four. It knows only candidate indices (best first) and the race time the caller gives
// it, measured from the race's start on the caller's monotonic clock; each poll says what to
// open, what to abandon and when to poll again.
#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <vector>

namespace skarvo {

class AddressRace {
public:
    using Seconds = std::chrono::duration<double>;

    static constexpr Seconds staggerSeconds{0.25};
    static constexpr int maxInFlight = 4;
    static constexpr Seconds perAddressSeconds{2.5};
    static constexpr Seconds deadlineSeconds{4.0};

    struct Poll {
        std::vector<int> open;        // at most one index
        std::vector<int> abandon;     // ascending
        std::optional<Seconds> wakeAt; // absent only when the race is over
        bool isOver = false;
        bool operator==(const Poll&) const = default;
    };

    // Nothing for a count below 1.
    static std::optional<AddressRace> make(int count);

    int count() const { return static_cast<int>(startedAt_.size()); }

    // The attempt at `index` failed.
    void ended(int index);
    Poll poll(Seconds now);

private:
    explicit AddressRace(int count) : startedAt_(static_cast<std::size_t>(count)) {}
    std::vector<int> running() const;

    std::vector<std::optional<Seconds>> startedAt_;
    std::set<int> ended_;
    std::optional<Seconds> lastStart_;
};

} // namespace skarvo
