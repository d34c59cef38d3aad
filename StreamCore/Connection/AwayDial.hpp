// AwayDial.hpp
//
// The schedule of reaching a host from away over two legs at once: the addresses leg dials the
// remembered addresses at once, the remote leg follows a second later unless the addresses leg
// has already ended, and the whole dial ends after ten seconds. The caller passes the time in
// seconds since the dial began and carries the legs out.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <vector>

namespace skarvo {

class AwayDial {
public:
    using Seconds = std::chrono::duration<double>;

    enum class Leg { addresses, remote };

    static constexpr Seconds remoteHeadStartSeconds{1.0};
    static constexpr Seconds deadlineSeconds{10.0};

    struct Poll {
        std::vector<Leg> start;                 // addresses before remote
        std::optional<Seconds> remoteSeconds;   // time left for a remote leg started now
        std::optional<Seconds> wakeAt;          // absent once over
        bool isOver = false;
        bool operator==(const Poll&) const = default;
    };

    // Nothing when there is neither leg.
    static std::optional<AwayDial> make(bool hasAddresses, bool hasRemote);

    bool hasRemote() const { return legs_.contains(Leg::remote); }

    // A leg failed or stopped.
    void ended(Leg leg);
    // A leg connected: the other legs still running (to be cancelled); every leg ends.
    std::vector<Leg> connected(Leg leg);
    Poll poll(Seconds now);

    bool operator==(const AwayDial&) const = default;

private:
    enum class State { waiting, running, ended };
    explicit AwayDial(std::map<Leg, State> legs) : legs_(std::move(legs)) {}

    std::map<Leg, State> legs_;
};

} // namespace skarvo
