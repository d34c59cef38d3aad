// AccessibilityBusStatus.hpp
//
// Whether the desktop's accessibility bus runs and assistive technologies are turned on: the
// session bus's org.a11y.Bus answers, and its org.a11y.Status property IsEnabled is true. Only
// then do applications expose their menus to the host. The launcher is never started by asking
// (no activation): a desktop without it stays without it.
//
// Each reading opens a short private connection to the session bus on the calling thread; every
// call waits at most 0.25 s.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace skarvo {

class AccessibilityBusStatus {
public:
    enum class State { unreachable, off, on };
    static constexpr std::chrono::milliseconds kCallTimeout{250};

    // `sessionBusAddress` empty: the session bus of the environment (DBUS_SESSION_BUS_ADDRESS).
    explicit AccessibilityBusStatus(std::string sessionBusAddress = {});

    State read() const;
    // The accessibility bus's address as org.a11y.Bus tells it; nothing when it does not answer.
    std::optional<std::string> busAddress() const;
    // Turns assistive technologies on (IsEnabled true), as the desktop's accessibility settings
    // do; answers whether the bus then reads as on.
    bool turnOn() const;

private:
    std::string address_;
};

} // namespace skarvo
