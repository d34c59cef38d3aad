// PowerEvents.hpp
//
// Tells the engine when the machine is about to sleep and when it has woken up: the server
// closes an open pairing window before sleep and restarts its listener after waking, because the
// network under it may have changed while it slept.
#pragma once

#include <functional>

namespace skarvo {

enum class PowerEvent { WillSleep, DidWake };

class PowerEvents {
public:
    using Handler = std::function<void(PowerEvent)>;

    virtual ~PowerEvents() = default;

    // Starts reporting; events run on the engine's executor. Starting again replaces the handler.
    virtual void start(Handler onEvent) = 0;

    // Stops reporting. Once this returns no event is delivered.
    virtual void stop() = 0;
};

// For machines that never say when they sleep: starting and stopping work, nothing is reported.
class SilentPowerEvents final : public PowerEvents {
public:
    void start(Handler) override {}
    void stop() override {}
};

} // namespace skarvo
