// NullUpdateDriver.hpp
//
// The update machinery of a build without an update source: a check can never start, asking
// for one does nothing, and the Dock icon is never switched.
#pragma once

#include "Skarvo/Model/UpdateDriver.hpp"

namespace skarvo {

class NullUpdateDriver final : public UpdateDriver {
public:
    void start(Listener& listener) override { listener.canCheckForUpdatesChanged(false); }
    void checkForUpdates() override {}
    bool setDockIcon(DockIcon) override { return false; }
};

} // namespace skarvo
