// AppUpdater.cpp
#include "Skarvo/Model/AppUpdater.hpp"

#include <utility>

namespace skarvo {

AppUpdater::AppUpdater(std::unique_ptr<UpdateDriver> driver) : driver_(std::move(driver)) {}

AppUpdater::~AppUpdater() = default;

void AppUpdater::start() {
    if (started_)
        return;
    started_ = true;
    driver_->start(*this);
}

void AppUpdater::checkForUpdates() {
    if (started_)
        driver_->checkForUpdates();
}

void AppUpdater::canCheckForUpdatesChanged(bool canCheck) {
    observers_.assign(canCheckForUpdates_, canCheck, Property::canCheckForUpdates);
}

void AppUpdater::willShowUpdate(const std::string& displayVersion, UpdateDriver::Initiator initiator) {
    // An update the user asked for is theirs to handle; only one found in the background waits
    // for their attention, with the icon in the Dock to show it.
    if (initiator == UpdateDriver::Initiator::user)
        return;
    observers_.assign(waitingVersion_, std::optional<std::string>(displayVersion), Property::waitingVersion);
    showsInDock_ = driver_->setDockIcon(UpdateDriver::DockIcon::shown);
}

void AppUpdater::didReceiveUserAttention() {
    observers_.assign(waitingVersion_, std::nullopt, Property::waitingVersion);
}

void AppUpdater::willFinishUpdateSession() {
    observers_.assign(waitingVersion_, std::nullopt, Property::waitingVersion);
    if (showsInDock_) {
        showsInDock_ = false;
        driver_->setDockIcon(UpdateDriver::DockIcon::hidden);
    }
}

} // namespace skarvo
