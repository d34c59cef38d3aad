// StayAwakeWhilePluggedIn.hpp
//
// Keeps the machine from sleeping on its own while its owner wants it reachable from away, but
// only while it runs on mains power: the hold is taken when it is plugged in and let go on
// battery, following the power supply's changes.
//
// After every operation the hold exists exactly when the owner wants it, the supply is mains (or
// unknown) and taking the hold succeeded. A failed hold is tried again at the next power change
// or switch-on. Owner's thread only; the destructor lets the hold and the power watch go.
#pragma once

#include "Skarvo/Model/PowerSupply.hpp"
#include "Skarvo/Model/SleepInhibitor.hpp"
#include "Skarvo/Model/StayAwake.hpp"

#include <memory>

namespace skarvo {

class StayAwakeWhilePluggedIn final : public StayAwake {
public:
    // The reason the system shows in its list of holds.
    static constexpr const char* kReason = "Reach this computer away from home";

    StayAwakeWhilePluggedIn(std::shared_ptr<PowerSupply> power, std::shared_ptr<SleepInhibitor> inhibitor);
    ~StayAwakeWhilePluggedIn() override;

    StayAwakeWhilePluggedIn(const StayAwakeWhilePluggedIn&) = delete;
    StayAwakeWhilePluggedIn& operator=(const StayAwakeWhilePluggedIn&) = delete;

    void setEnabled(Wanted wanted) override;
    // Takes or lets go of the hold as the wish and the power supply say; also run on every
    // power change.
    void update();

    bool isEnabled() const { return enabled_; }
    bool holdsAssertion() const { return hold_ != nullptr; }
    bool watchesPower() const { return watching_; }

private:
    std::shared_ptr<PowerSupply> power_;
    std::shared_ptr<SleepInhibitor> inhibitor_;
    bool enabled_ = false;
    bool watching_ = false;
    std::unique_ptr<SleepInhibitor::Hold> hold_;
    // The power watch's callback holds this weakly.
    std::shared_ptr<StayAwakeWhilePluggedIn*> self_;
};

} // namespace skarvo
