// Countdown.hpp
//
// The pairing code's countdown: whole seconds left, rounded up so the display reaches 0:00 only
// when the code has run out, and the bar's tint, which turns orange for the last 20 seconds.
#pragma once

#include "StreamCore/Handshake/PairingWindow.hpp"

#include <QString>

#include <chrono>

namespace skarvo {

enum class CountdownTint { accent, orange };

struct Countdown {
    int remainingSeconds = 0; // never negative
    QString text;             // minutes without a leading zero, a colon, two-digit seconds
    CountdownTint tint = CountdownTint::accent;

    bool operator==(const Countdown&) const = default;
};

// `secondsLeft` is the time until the code expires; a past expiry counts as 0.
Countdown countdownText(double secondsLeft);

// The total the countdown bar is drawn against: a code's life as the server opens it.
inline constexpr double kPairingCountdownTotal = std::chrono::duration<double>(PairingWindow::kLifetime).count();

} // namespace skarvo
