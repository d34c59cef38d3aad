// DesktopChanges.hpp
//
// Tells when the user switches to another desktop (workspace), so a watching phone's overview
// is reloaded at once rather than at the next tick. The callback runs on the watcher's own
// thread; it must only hand the news on (post to a strand), never block.
#pragma once

#include <functional>
#include <memory>

namespace skarvo {

class DesktopChanges {
public:
    // Ends its observation when destroyed; no callback runs after the destructor returned.
    class Observation {
    public:
        virtual ~Observation() = default;
    };

    virtual ~DesktopChanges() = default;
    virtual std::unique_ptr<Observation> observe(std::function<void()> changed) = 0;
};

} // namespace skarvo
