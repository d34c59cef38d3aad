// StayAwakeWhilePluggedIn.cpp
#include "Skarvo/Model/StayAwakeWhilePluggedIn.hpp"

#include <utility>

namespace skarvo {

// Joins two inputs, the owner's wish and the power source, into one hold. setEnabled() records the
// wish and starts or stops the power watch; it and the watch's callback both end in update(),
// which compares what is wanted with hold_ and acts only on a difference.
StayAwakeWhilePluggedIn::StayAwakeWhilePluggedIn(std::shared_ptr<PowerSupply> power,
                                                 std::shared_ptr<SleepInhibitor> inhibitor)
    : power_(std::move(power)), inhibitor_(std::move(inhibitor)),
      self_(std::make_shared<StayAwakeWhilePluggedIn*>(this)) {}

StayAwakeWhilePluggedIn::~StayAwakeWhilePluggedIn() {
    // Expires the callback's weak pointer first, so a late power change finds nothing to call
    // during teardown.
    self_.reset();
    if (watching_)
        power_->stopWatching();
    hold_.reset();
}

void StayAwakeWhilePluggedIn::setEnabled(Wanted wanted) {
    const bool enabled = wanted == Wanted::on;
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    if (!enabled && watching_) {
        power_->stopWatching();
        watching_ = false;
    }
    if (enabled)
        watching_ = power_->watch([self = std::weak_ptr<StayAwakeWhilePluggedIn*>(self_)] {
            if (const auto alive = self.lock())
                (*alive)->update();
        });
    update();
}

void StayAwakeWhilePluggedIn::update() {
    const bool wanted = enabled_ && power_->providingSource() != PowerSupply::Source::battery;
    if (wanted && !hold_)
        hold_ = inhibitor_->acquire(kReason);
    else if (!wanted && hold_)
        hold_.reset();
}

} // namespace skarvo
