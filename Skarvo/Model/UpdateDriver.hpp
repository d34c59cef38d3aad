// UpdateDriver.hpp
//
// The software-update machinery the application's updater keeps its policy over: whether a
// check may start, the check itself, what it reports while it shows an update, and the Dock
// icon the application shows while a found update waits.
#pragma once

#include <string>

namespace skarvo {

class UpdateDriver {
public:
    enum class Initiator { background, user };
    enum class DockIcon { hidden, shown };

    // What the driver tells its updater, on the owner's thread.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void canCheckForUpdatesChanged(bool canCheck) = 0;
        virtual void willShowUpdate(const std::string& displayVersion, Initiator initiator) = 0;
        virtual void didReceiveUserAttention() = 0;
        virtual void willFinishUpdateSession() = 0;
    };

    virtual ~UpdateDriver() = default;

    // Starts the machinery; `listener` outlives the driver. Reports the current
    // canCheckForUpdates at once.
    virtual void start(Listener& listener) = 0;
    // Starts a user-initiated check, or brings up the update that waits.
    virtual void checkForUpdates() = 0;
    // Switches the Dock icon; answers whether the switch happened.
    virtual bool setDockIcon(DockIcon icon) = 0;
};

} // namespace skarvo
