// AppUpdater.hpp
//
// The application's link to the software-update machinery: whether a check may start now, the
// version of an update a background check found that the user has not attended to yet, and
// the Dock icon shown while such an update waits. The machinery itself is an UpdateDriver; the
// one this build ships has no update source, so no check ever starts and nothing is ever
// downloaded or run. Owner's thread only.
#pragma once

#include "Skarvo/Model/ObserverList.hpp"
#include "Skarvo/Model/UpdateDriver.hpp"

#include <memory>
#include <optional>
#include <string>

namespace skarvo {

class AppUpdater final : private UpdateDriver::Listener {
public:
    enum class Property { canCheckForUpdates, waitingVersion };
    using Observers = ObserverList<Property>;

    explicit AppUpdater(std::unique_ptr<UpdateDriver> driver);
    ~AppUpdater() override;

    AppUpdater(const AppUpdater&) = delete;
    AppUpdater& operator=(const AppUpdater&) = delete;

    // Starts the driver once; later calls do nothing.
    void start();
    // The panel's check button: a user-initiated check, or the waiting update brought up.
    // Nothing before start().
    void checkForUpdates();

    bool canCheckForUpdates() const { return canCheckForUpdates_; }
    const std::optional<std::string>& waitingVersion() const { return waitingVersion_; }
    // True while this object has put the application's icon in the Dock.
    bool showsInDock() const { return showsInDock_; }

    Observers::ID addObserver(Observers::Observer observer) { return observers_.add(std::move(observer)); }
    void removeObserver(Observers::ID id) { observers_.remove(id); }

private:
    void canCheckForUpdatesChanged(bool canCheck) override;
    void willShowUpdate(const std::string& displayVersion, UpdateDriver::Initiator initiator) override;
    void didReceiveUserAttention() override;
    void willFinishUpdateSession() override;

    std::unique_ptr<UpdateDriver> driver_;
    bool started_ = false;
    bool canCheckForUpdates_ = false;
    std::optional<std::string> waitingVersion_;
    bool showsInDock_ = false;
    Observers observers_;
};

} // namespace skarvo
