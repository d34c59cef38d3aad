// Countdown.cpp

#include "Skarvo/App/Views/Countdown.hpp"

#include <algorithm>
#include <cmath>

namespace skarvo {

Countdown countdownText(double secondsLeft) {
    const double clamped = std::isfinite(secondsLeft) && secondsLeft > 0 ? secondsLeft : 0.0;
    // Capped at a day so that a clock far off cannot overflow the whole number.
    const int remaining = static_cast<int>(std::ceil(std::min(clamped, 24.0 * 3600.0)));
    Countdown countdown;
    countdown.remainingSeconds = remaining;
    countdown.text = QStringLiteral("%1:%2").arg(remaining / 60).arg(remaining % 60, 2, 10, QLatin1Char('0'));
    countdown.tint = remaining > 20 ? CountdownTint::accent : CountdownTint::orange;
    return countdown;
}

} // namespace skarvo
