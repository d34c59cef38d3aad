// AddressRace.cpp
#include "StreamCore/Connection/AddressRace.hpp"

#include <algorithm>

namespace skarvo {

// Plans the race from a start time per index, the set of ended indices and the time of the latest
// start. An index is running once it has a start time and is not in the ended set; start times are
// never cleared, so an index is opened at most once. The caller carries out what each poll
// returns, reports failures through ended and polls again at wakeAt.
std::optional<AddressRace> AddressRace::make(int count) {
    if (count <= 0)
        return std::nullopt;
    return AddressRace(count);
}

void AddressRace::ended(int index) { ended_.insert(index); }

std::vector<int> AddressRace::running() const {
    std::vector<int> out;
    for (int index = 0; index < count(); ++index)
        if (startedAt_[static_cast<std::size_t>(index)] && !ended_.contains(index))
            out.push_back(index);
    return out;
}

AddressRace::Poll AddressRace::poll(Seconds now) {
    Poll result;
    if (now >= deadlineSeconds) {
        result.abandon = running();
        result.isOver = true;
        return result;
    }

    // Timeouts are settled before the start decision, so a place freed here can be filled in the
    // same poll. The loop walks a copy, so adding to ended_ does not disturb it.
    for (int index : running()) {
        if (now - *startedAt_[static_cast<std::size_t>(index)] >= perAddressSeconds) {
            ended_.insert(index);
            result.abandon.push_back(index);
        }
    }

    const auto notStarted = std::find(startedAt_.begin(), startedAt_.end(), std::nullopt);
    const std::size_t runningCount = running().size();
    if (notStarted != startedAt_.end()) {
        // With nothing running the stagger is skipped: if index 0 starts at 0 and fails at 0.1, a
        // poll at 0.1 opens index 1 without waiting for 0.25.
        const bool mayStart =
            runningCount == 0 ||
            (runningCount < static_cast<std::size_t>(maxInFlight) && (!lastStart_ || now >= *lastStart_ + staggerSeconds));
        if (mayStart) {
            *notStarted = now;
            lastStart_ = now;
            result.open.push_back(static_cast<int>(notStarted - startedAt_.begin()));
        }
    }

    const std::vector<int> stillRunning = running();
    const bool allStarted = std::find(startedAt_.begin(), startedAt_.end(), std::nullopt) == startedAt_.end();
    if (allStarted && stillRunning.empty()) {
        result.isOver = true;
        return result;
    }
    // The earliest event that could change the plan wins. With two candidates and index 0 just
    // started at 0, the wake time is the least of 4.0, 0.25 and 2.5, so 0.25.
    Seconds wake = deadlineSeconds;
    if (!allStarted && stillRunning.size() < static_cast<std::size_t>(maxInFlight) && lastStart_)
        wake = std::min(wake, *lastStart_ + staggerSeconds);
    for (int index : stillRunning)
        wake = std::min(wake, *startedAt_[static_cast<std::size_t>(index)] + perAddressSeconds);
    result.wakeAt = wake;
    return result;
}

} // namespace skarvo
