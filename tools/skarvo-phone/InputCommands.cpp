// InputCommands.cpp
#include "tools/skarvo-phone/InputCommands.hpp"

#include "tools/skarvo-phone/PhoneError.hpp"

#include <chrono>
#include <cstdio>

namespace skarvo {
namespace {

using Clock = PhoneClient::Clock;

// How long to wait for an answer when the arguments give no wait of their own.
constexpr std::chrono::seconds kDefaultAnswer{10};
// The id sent with run's ping; only a pong that carries it back ends the wait.
constexpr std::uint32_t kHandledPing = 0x1A9E7;

Clock::time_point after(std::chrono::nanoseconds wait) { return Clock::now() + wait; }

// Prints only after client.send has returned, so a message whose sending throws is not shown as
// sent.
void send(PhoneClient& client, const ControlMessage& message, const ShortcutCommands::MessageSink& print) {
    client.send(message);
    print(ShortcutCommands::printable(message));
}

// Prints what arrives until `wanted` takes a message; false on timeout.
bool printUntil(PhoneClient& client, std::chrono::nanoseconds wait, const ShortcutCommands::MessageSink& print,
                const std::function<bool(const ControlMessage&)>& wanted) {
    // Fixed once before the loop, so other messages that keep arriving do not lengthen the wait.
    const Clock::time_point deadline = after(wait);
    while (const std::optional<ControlMessage> message = client.receive(deadline)) {
        // Printed before the test, so the awaited message is shown too.
        print(*message);
        if (wanted(*message))
            return true;
    }
    return false;
}

} // namespace

// Builds the events without sending them; run sends them in this order.
std::vector<InputEvent> InputCommands::events(const InputArguments& input) {
    using Kind = InputArguments::Kind;
    switch (input.kind) {
    case Kind::tap:
        return {InputEvent::mouseDown(input.x, input.y, input.button, 1), InputEvent::mouseUp(input.x, input.y, input.button)};
    case Kind::drag: {
        std::vector<InputEvent> events{InputEvent::mouseDown(input.x, input.y, input.button, 1)};
        for (int step = 1; step <= kDragSteps; ++step) {
            // The cast keeps the division from being done in integers. For a drag from x 0.2 to
            // 0.6, step 2 has f = 0.25 and x = 0.3; step 8 has f = 1 and lands on the end point.
            const double f = double(step) / kDragSteps;
            events.push_back(InputEvent::mouseDrag(input.x + (input.x2 - input.x) * f, input.y + (input.y2 - input.y) * f,
                                                   input.button));
        }
        // With the press and eight moves before it, the release makes ten events, all with the
        // same button.
        events.push_back(InputEvent::mouseUp(input.x2, input.y2, input.button));
        return events;
    }
    case Kind::scroll: return {InputEvent::scroll(input.x, input.y, input.dx, input.dy)};
    case Kind::key:
        return {InputEvent::key(input.usage, true, input.modifiers), InputEvent::key(input.usage, false, input.modifiers)};
    case Kind::type: return {InputEvent::text(input.text)};
    // Needs at least one combo in the list; front() of an empty vector is undefined.
    case Kind::shortcut: return {InputEvent::shortcut(input.combos.front())};
    case Kind::check: return {};
    }
    return {};
}

// Returns 0 once the answer has come and 1 when the wait runs out. The timeout is passed to the
// stream start and then applied afresh to the answer.
int InputCommands::run(PhoneClient& client, const PhoneArguments& arguments, const ShortcutCommands::MessageSink& print) {
    const InputArguments& input = arguments.input;
    const std::chrono::nanoseconds timeout = arguments.wait.value_or(kDefaultAnswer);
    // Comes first because the input and the check are meant for the streamed window.
    if (input.windowID)
        ShortcutCommands::startStream(client, *input.windowID, timeout, print);
    int status = 0;
    if (input.kind == InputArguments::Kind::check) {
        send(client, ControlMessage{ControlMessage::ShortcutCheck{input.combos}}, print);
        if (!printUntil(client, timeout, print, [](const ControlMessage& message) {
                return message.kind() == ControlMessage::Kind::shortcutsUnavailable;
            })) {
            std::fprintf(stderr, "skarvo-phone: no answer within %g s (the host answers while it streams a window: --window ID)\n",
                         std::chrono::duration<double>(timeout).count());
            // Only records the failure instead of returning, so the stream started above is still
            // stopped below.
            status = 1;
        }
    } else {
        // All events go out before the single ping, so one pong answers for the whole command, a
        // drag's ten events included.
        for (const InputEvent& event : events(input))
            send(client, ControlMessage{ControlMessage::Input{event}}, print);
        // The host handles messages in order: its pong says the input has been posted.
        client.send(ControlMessage{ControlMessage::Ping{kHandledPing, UptimeClock::nanosOf(PhoneClient::uptime())}});
        if (!printUntil(client, timeout, print, [](const ControlMessage& message) {
                // get_if gives null for any other kind of message, and a pong with another id is
                // passed over as well.
                const auto* pong = std::get_if<ControlMessage::Pong>(&message.value);
                return pong && pong->id == kHandledPing;
            })) {
            std::fprintf(stderr, "skarvo-phone: the host did not answer within %g s\n",
                         std::chrono::duration<double>(timeout).count());
            status = 1;
        }
    }
    // Stops only a stream that this command started; without --window, a stream already running is
    // left alone.
    if (input.windowID)
        client.send(ControlMessage{ControlMessage::StopStream{}});
    return status;
}

} // namespace skarvo
