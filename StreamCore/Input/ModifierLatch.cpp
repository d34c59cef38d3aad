// ModifierLatch.cpp
#include "StreamCore/Input/ModifierLatch.hpp"

#include "StreamCore/Shortcuts/KeyCombo.hpp"
#include "StreamCore/Text/UnicodeText.hpp"

#include <algorithm>
#include <iterator>

namespace skarvo {
namespace {

// Left and right control, shift, option and command: a modifier key of its own passes as it is.
constexpr std::uint16_t kFirstModifierUsage = 224;
// Inclusive: 231, the usage held for command, still passes as it is.
constexpr std::uint16_t kLastModifierUsage = 231;

// Upper case by the root locale's case mappings: upper-casing leaves the character as it is and
// lower-casing changes it (so digits, punctuation and uncased letters are not upper case).
bool isUpperCase(std::string_view character, std::string_view lowered) {
    // Both tests are needed: "1" equals its lower-cased form and fails the first, while a
    // title-case letter that both mappings change fails the second.
    return !UnicodeText::isCanonicallyEquivalent(lowered, character) &&
           UnicodeText::isCanonicallyEquivalent(UnicodeText::uppercased(character), character);
}

void append(std::vector<InputEvent>& out, std::vector<InputEvent> events) {
    out.insert(out.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
}

} // namespace

// Looks the key up with find, so that reading a state adds no entry to the map.
ModifierLatch::State ModifierLatch::operator[](ModifierKey key) const {
    const auto found = states_.find(key);
    return found == states_.end() ? State::idle : found->second;
}

Modifiers ModifierLatch::active() const {
    Modifiers modifiers;
    for (ModifierKey key : kAllModifierKeys)
        if ((*this)[key] != State::idle)
            modifiers.insert(modifier(key));
    return modifiers;
}

// Latched at 1000 ms, a key locks with a second tap at 1350 ms, since exactly 350 ms still counts
// as quick, and returns to idle with one at 1351 ms.
void ModifierLatch::tap(ModifierKey key, UptimeClock::time_point at) {
    switch ((*this)[key]) {
    case State::idle:
        states_[key] = State::latched;
        latchedAt_[key] = at;
        return;
    case State::latched: {
        const auto latched = latchedAt_.find(key);
        // A time before the latching tap counts as a very long interval.
        const bool quick = latched != latchedAt_.end() && at >= latched->second && at - latched->second <= doubleTap;
        states_[key] = quick ? State::locked : State::idle;
        // The key leaves the latched state on either outcome, and the time is kept only for
        // latched keys.
        latchedAt_.erase(key);
        return;
    }
    case State::locked: states_[key] = State::idle; return;
    }
}

// Records the consumer even when no key was latched, for instance when only locked keys applied.
void ModifierLatch::consume(Consumer consumer) {
    lastConsumer_ = consumer;
    for (ModifierKey key : kAllModifierKeys) {
        if ((*this)[key] == State::latched) {
            states_[key] = State::idle;
            latchedAt_.erase(key);
        }
    }
}

// For control and shift, down gives 228 then 229, and up gives 229 then 228.
std::vector<InputEvent> ModifierLatch::modifierEvents(Modifiers modifiers, Direction direction) {
    std::vector<InputEvent> events;
    for (ModifierKey key : kAllModifierKeys)
        if (modifiers.contains(modifier(key)))
            events.push_back(InputEvent::key(heldUsage(key), direction == Direction::down, Modifiers{}));
    if (direction == Direction::up)
        std::reverse(events.begin(), events.end());
    return events;
}

std::vector<InputEvent> ModifierLatch::endScroll() {
    if (!scrollHold_)
        return {};
    // The releases come from this copy and not from active(), which taps during the gesture may
    // have changed. Once the hold is reset, a second call returns nothing.
    const Modifiers hold = *scrollHold_;
    scrollHold_.reset();
    consume(Consumer::scroll);
    return modifierEvents(hold, Direction::up);
}

std::vector<InputEvent> ModifierLatch::clear() {
    // A click and a scroll can be held at once with the same key in both sets; the union releases
    // it once. It must be gathered before the reset below, which empties both holds.
    Modifiers held;
    if (pointerHold_)
        held.insert(*pointerHold_);
    if (scrollHold_)
        held.insert(*scrollHold_);
    *this = ModifierLatch();
    return modifierEvents(held, Direction::up);
}

// Clicks and scrolls get the active modifiers as real key presses ahead of them, keys and
// shortcuts get them as flags, and text is either typed or turned into a shortcut. Moves and drags
// go out unchanged and use up no latch of their own, though like other events they end a scroll.
std::vector<InputEvent> ModifierLatch::route(const InputEvent& event) {
    std::vector<InputEvent> out;
    // Any other event ends a scroll gesture, and the keys held for it come up first.
    if (event.kind() != InputEvent::Kind::scroll)
        append(out, endScroll());

    // Read after endScroll, which may just have used up the latches: a key latched for a scroll no
    // longer applies to the event that ends it, while a locked one does.
    const Modifiers modifiers = active();
    switch (event.kind()) {
    case InputEvent::Kind::mouseMove:
    case InputEvent::Kind::mouseDrag: out.push_back(event); break;
    case InputEvent::Kind::mouseDown:
        // A further press while the hold is set adds no second round of key presses.
        if (!pointerHold_ && !modifiers.isEmpty()) {
            pointerHold_ = modifiers;
            append(out, modifierEvents(modifiers, Direction::down));
        }
        out.push_back(event);
        break;
    case InputEvent::Kind::mouseUp:
        // The button comes up before the keys, so the whole click happens with them held. With
        // command latched the host gets 231 down, button down, button up, 231 up.
        out.push_back(event);
        if (pointerHold_) {
            append(out, modifierEvents(*pointerHold_, Direction::up));
            pointerHold_.reset();
            consume(Consumer::pointer);
        }
        break;
    case InputEvent::Kind::scroll:
        // The keys go down once, ahead of the gesture's first scroll event, and later scroll
        // events find the hold set and pass alone.
        if (!scrollHold_ && !modifiers.isEmpty()) {
            scrollHold_ = modifiers;
            append(out, modifierEvents(modifiers, Direction::down));
        }
        out.push_back(event);
        break;
    case InputEvent::Kind::key: {
        InputEvent::Key key = std::get<InputEvent::Key>(event.value);
        if (key.usage >= kFirstModifierUsage && key.usage <= kLastModifierUsage) {
            out.push_back(event);
            break;
        }
        if (key.down) {
            // Kept also when empty, so that a release sees what its press carried.
            keyHolds_[key.usage] = modifiers;
            // Added to the flags the event already carries, which are kept.
            key.modifiers.insert(modifiers);
            out.push_back(InputEvent{key});
            if (!modifiers.isEmpty())
                consume(Consumer::key);
        } else {
            // The press has already used up the latch, so active() can no longer tell which flags
            // to repeat. Extracting the entry also forgets it, and a release without a recorded
            // press goes out with its own flags.
            if (const auto hold = keyHolds_.extract(key.usage))
                key.modifiers.insert(hold.mapped());
            out.push_back(InputEvent{key});
        }
        break;
    }
    case InputEvent::Kind::text: routeText(std::get<InputEvent::Text>(event.value), out); break;
    case InputEvent::Kind::shortcut:
        if (modifiers.isEmpty()) {
            out.push_back(event);
        } else {
            KeyCombo combo = std::get<InputEvent::Shortcut>(event.value).combo;
            combo.modifiers.insert(modifiers);
            out.push_back(InputEvent::shortcut(std::move(combo)));
            consume(Consumer::key);
        }
        break;
    }
    return out;
}

void ModifierLatch::routeText(const InputEvent::Text& text, std::vector<InputEvent>& out) {
    const Modifiers modifiers = active();
    // Only one typed character can become a shortcut; anything else is typed as it is.
    if (modifiers.isEmpty() || UnicodeText::characterCount(text.text) != 1) {
        // Returns without consume, so a latched key outlasts text of several characters and waits
        // for the next event that can use it.
        out.push_back(InputEvent{text});
        return;
    }
    const std::string lowered = UnicodeText::lowercased(text.text);
    Modifiers comboModifiers = modifiers;
    // "A" with command is command-shift-a, as the same keys on a keyboard would give.
    if (isUpperCase(text.text, lowered))
        comboModifiers.insert(Modifiers::shift);
    KeyCombo combo{KeyCombo::Key::character(lowered), comboModifiers};
    // Here too the character is typed and the latch stays.
    if (!combo.isWellFormed()) {
        out.push_back(InputEvent{text});
        return;
    }
    out.push_back(InputEvent::shortcut(std::move(combo)));
    consume(Consumer::key);
}

const char* toString(ModifierLatch::State state) {
    switch (state) {
    case ModifierLatch::State::idle: return "idle";
    case ModifierLatch::State::latched: return "latched";
    case ModifierLatch::State::locked: return "locked";
    }
    return "unknown";
}

} // namespace skarvo
