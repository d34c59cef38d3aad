// AwayDial.cpp
#include "StreamCore/Connection/AwayDial.hpp"

#include <algorithm>
#include <cmath>

namespace skarvo {

// Keeps a state for each leg that exists; a leg the caller does not have is simply missing from
// the map. poll moves waiting legs to running and names them for the caller to start, while ended
// and connected bring the outcome back. States only move forward, so no leg is started twice.
std::optional<AwayDial> AwayDial::make(bool hasAddresses, bool hasRemote) {
    std::map<Leg, State> legs;
    if (hasAddresses)
        legs[Leg::addresses] = State::waiting;
    if (hasRemote)
        legs[Leg::remote] = State::waiting;
    if (legs.empty())
        return std::nullopt;
    return AwayDial(std::move(legs));
}

void AwayDial::ended(Leg leg) {
    if (const auto found = legs_.find(leg); found != legs_.end())
        found->second = State::ended;
}

std::vector<AwayDial::Leg> AwayDial::connected(Leg leg) {
    std::vector<Leg> others;
    // A leg still waiting is ended too but not returned, as there is nothing to cancel. With every
    // leg ended, the next poll reports the dial over.
    for (auto& [other, state] : legs_) {
        if (other != leg && state == State::running)
            others.push_back(other);
        state = State::ended;
    }
    return others;
}

AwayDial::Poll AwayDial::poll(Seconds now) {
    Poll result;
    // A time that is not a number cannot be trusted to come before the deadline.
    if (std::isnan(now.count()) || now >= deadlineSeconds) {
        for (auto& [leg, state] : legs_)
            state = State::ended;
        result.isOver = true;
        return result;
    }
    const auto addresses = legs_.find(Leg::addresses);
    if (addresses != legs_.end() && addresses->second == State::waiting) {
        addresses->second = State::running;
        result.start.push_back(Leg::addresses);
    }
    const auto remote = legs_.find(Leg::remote);
    if (remote != legs_.end() && remote->second == State::waiting) {
        // The addresses leg was started just above, so with both legs a first poll at 0 holds the
        // remote one back. If the addresses leg ends at 0.4, a poll then starts the remote leg at
        // once with 10 - 0.4 = 9.6 seconds left.
        const bool heldBack =
            addresses != legs_.end() && addresses->second == State::running && now < remoteHeadStartSeconds;
        if (!heldBack) {
            remote->second = State::running;
            result.start.push_back(Leg::remote);
            result.remoteSeconds = deadlineSeconds - now;
        }
    }
    if (std::all_of(legs_.begin(), legs_.end(), [](const auto& leg) { return leg.second == State::ended; })) {
        result.isOver = true;
        return result;
    }
    const bool remoteWaiting = remote != legs_.end() && remote->second == State::waiting;
    // A remote leg still waiting here was held back, which means now is below the head start, so
    // this wake time lies ahead.
    result.wakeAt = remoteWaiting ? remoteHeadStartSeconds : deadlineSeconds;
    return result;
}

} // namespace skarvo
