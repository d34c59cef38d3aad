// InputEvent.hpp
//
// The phone's input for the streamed window: pointer moves, presses, drags and releases,
// scrolls, hardware-style keys, typed text and keyboard shortcuts. Pointer positions are
// fractions of the streamed picture's width and height from its top-left corner. The type
// accepts any values; the host validates and bounds each event before injecting it.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"
#include "StreamCore/Shortcuts/Modifiers.hpp"
#include "StreamCore/Messages/MouseButton.hpp"
#include "StreamCore/Shortcuts/KeyCombo.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace skarvo {

struct InputEventMouseMove {
    double x = 0;
    double y = 0;
    bool operator==(const InputEventMouseMove&) const = default;
};

struct InputEventMouseDown {
    double x = 0;
    double y = 0;
    MouseButton button = MouseButton::left;
    std::int64_t clickCount = 1; // 2 for the second press of a double click, 3 for a triple
    bool operator==(const InputEventMouseDown&) const = default;
};

struct InputEventMouseDrag {
    double x = 0;
    double y = 0;
    MouseButton button = MouseButton::left;
    bool operator==(const InputEventMouseDrag&) const = default;
};

struct InputEventMouseUp {
    double x = 0;
    double y = 0;
    MouseButton button = MouseButton::left;
    bool operator==(const InputEventMouseUp&) const = default;
};

struct InputEventScroll {
    double x = 0;
    double y = 0;
    double dx = 0; // pixels
    double dy = 0;
    bool operator==(const InputEventScroll&) const = default;
};

struct InputEventKey {
    std::uint16_t usage = 0; // USB HID usage on the keyboard page
    bool down = false;
    Modifiers modifiers;
    bool operator==(const InputEventKey&) const = default;
};

struct InputEventText {
    std::string text; // typed character for character
    // Canonically equivalent texts are the same input.
    bool operator==(const InputEventText& other) const;
};

struct InputEventShortcut {
    KeyCombo combo;
    bool operator==(const InputEventShortcut&) const = default;
};

struct InputEvent {
    using MouseMove = InputEventMouseMove;
    using MouseDown = InputEventMouseDown;
    using MouseDrag = InputEventMouseDrag;
    using MouseUp = InputEventMouseUp;
    using Scroll = InputEventScroll;
    using Key = InputEventKey;
    using Text = InputEventText;
    using Shortcut = InputEventShortcut;
    enum class Kind { mouseMove, mouseDown, mouseDrag, mouseUp, scroll, key, text, shortcut };

    std::variant<MouseMove, MouseDown, MouseDrag, MouseUp, Scroll, Key, Text, Shortcut> value;

    static InputEvent mouseMove(double x, double y) { return {MouseMove{x, y}}; }
    static InputEvent mouseDown(double x, double y, MouseButton button, std::int64_t clickCount) {
        return {MouseDown{x, y, button, clickCount}};
    }
    static InputEvent mouseDrag(double x, double y, MouseButton button) { return {MouseDrag{x, y, button}}; }
    static InputEvent mouseUp(double x, double y, MouseButton button) { return {MouseUp{x, y, button}}; }
    static InputEvent scroll(double x, double y, double dx, double dy) { return {Scroll{x, y, dx, dy}}; }
    static InputEvent key(std::uint16_t usage, bool down, Modifiers modifiers) { return {Key{usage, down, modifiers}}; }
    static InputEvent text(std::string text) { return {Text{std::move(text)}}; }
    static InputEvent shortcut(KeyCombo combo) { return {Shortcut{std::move(combo)}}; }

    Kind kind() const { return static_cast<Kind>(value.index()); }
    // The kind whose name in JSON is `name` ("mouseDown", "text"), or nothing.
    static std::optional<Kind> kindNamed(std::string_view name);

    // The event as the host may inject it, or nothing when it must be dropped: non-finite
    // positions and scroll distances drop the event; positions are clamped to 0...1, click counts
    // to 1...3 and scroll distances to -10000...10000; text is cut to 4096 UTF-16 units at a
    // scalar boundary; a shortcut that is not well formed is dropped; keys pass unchanged.
    std::optional<InputEvent> sanitized() const;

    // Same case and equal payloads; doubles compare as IEEE values, so an event holding a NaN
    // equals nothing, itself included.
    bool operator==(const InputEvent&) const = default;
};

// JSON: one member named after the case holding the case's labelled values, or "_0" for the
// text and the shortcut. Encoding fails for a coordinate or distance that is not finite.
void toJson(JsonOut& out, const InputEvent& event);
void fromJson(const JsonIn& in, InputEvent& event);

} // namespace skarvo
