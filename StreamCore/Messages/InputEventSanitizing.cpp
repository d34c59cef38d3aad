// InputEventSanitizing.cpp
//
// The host's check of each input event from the phone before it is injected. The phone is
// outside the host's trust for values: a NaN or infinite position cannot be mapped to a screen
// point, a huge scroll or click count would post events no user could make, and an endless text
// would tie up the session typing it. Bad positions drop the event; everything else is bounded.
#include "StreamCore/Messages/InputEvent.hpp"

#include "StreamCore/Text/UnicodeText.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace skarvo {
namespace {

constexpr double kMaxScrollDistance = 10000;
constexpr std::int64_t kMaxClickCount = 3;
constexpr std::size_t kMaxTextUnits = 4096;

bool finite(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

// Positions are fractions of the streamed picture.
double unit(double value) { return std::clamp(value, 0.0, 1.0); }

} // namespace

std::optional<InputEvent> InputEvent::sanitized() const {
    return std::visit(
        [](const auto& event) -> std::optional<InputEvent> {
            using Event = std::decay_t<decltype(event)>;
            if constexpr (std::is_same_v<Event, MouseMove>) {
                if (!finite(event.x, event.y))
                    return std::nullopt;
                return InputEvent::mouseMove(unit(event.x), unit(event.y));
            } else if constexpr (std::is_same_v<Event, MouseDown>) {
                if (!finite(event.x, event.y))
                    return std::nullopt;
                return InputEvent::mouseDown(unit(event.x), unit(event.y), event.button,
                                             std::clamp<std::int64_t>(event.clickCount, 1, kMaxClickCount));
            } else if constexpr (std::is_same_v<Event, MouseDrag>) {
                if (!finite(event.x, event.y))
                    return std::nullopt;
                return InputEvent::mouseDrag(unit(event.x), unit(event.y), event.button);
            } else if constexpr (std::is_same_v<Event, MouseUp>) {
                if (!finite(event.x, event.y))
                    return std::nullopt;
                return InputEvent::mouseUp(unit(event.x), unit(event.y), event.button);
            } else if constexpr (std::is_same_v<Event, Scroll>) {
                if (!finite(event.x, event.y) || !finite(event.dx, event.dy))
                    return std::nullopt;
                return InputEvent::scroll(unit(event.x), unit(event.y),
                                          std::clamp(event.dx, -kMaxScrollDistance, kMaxScrollDistance),
                                          std::clamp(event.dy, -kMaxScrollDistance, kMaxScrollDistance));
            } else if constexpr (std::is_same_v<Event, Key>) {
                return InputEvent{event};
            } else if constexpr (std::is_same_v<Event, Text>) {
                if (UnicodeText::utf16Length(event.text) <= kMaxTextUnits)
                    return InputEvent{event};
                return InputEvent::text(UnicodeText::prefixFittingUTF16Units(event.text, kMaxTextUnits));
            } else {
                static_assert(std::is_same_v<Event, Shortcut>);
                if (!event.combo.isWellFormed())
                    return std::nullopt;
                return InputEvent{event};
            }
        },
        value);
}

} // namespace skarvo
