// FakePowerEvents.hpp
//
// Sleep and wake on the test's command: `report` delivers an event synchronously while started.
#pragma once

#include "HostKit/Platform/PowerEvents.hpp"

#include <utility>

namespace skarvo {

struct FakePowerEvents final : PowerEvents {
    int starts = 0;
    int stops = 0;
    Handler onEvent;

    void start(Handler handler) override {
        ++starts;
        onEvent = std::move(handler);
    }

    void stop() override {
        ++stops;
        onEvent = nullptr;
    }

    bool isStarted() const { return static_cast<bool>(onEvent); }

    void report(PowerEvent event) {
        if (onEvent)
            onEvent(event);
    }
};

} // namespace skarvo
