// MouseButton.cpp
#include "StreamCore/Messages/MouseButton.hpp"

#include <string>

namespace skarvo {

// Maps buttons to and from one byte, and JSON reading goes through the same check as a raw byte,
// so an unknown number never becomes a button: 0 gives left, 1 gives right, 2 gives nothing.
std::optional<MouseButton> mouseButtonFromRawValue(std::uint8_t raw) {
    switch (raw) {
    case rawValue(MouseButton::left): return MouseButton::left;
    case rawValue(MouseButton::right): return MouseButton::right;
    default: return std::nullopt; // a byte, not an enumeration: other values are expected
    }
}

void toJson(JsonOut& out, MouseButton button) { out.set(rawValue(button)); }

void fromJson(const JsonIn& in, MouseButton& button) {
    const auto raw = in.as<std::uint8_t>();
    const std::optional<MouseButton> known = mouseButtonFromRawValue(raw);
    // The dereference below needs a value, so fail has to leave the function here.
    if (!known)
        in.fail(DecodingError::Category::DataCorrupted,
                "Cannot initialize MouseButton from invalid UInt8 value " + std::to_string(raw));
    button = *known;
}

} // namespace skarvo
