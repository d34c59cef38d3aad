// Modifiers.hpp
//
// The modifier keys held with a key, a shortcut or a click, as one byte of bits. Bits without
// a name (0x20, 0x40, 0x80) are kept as they arrive and mean nothing, so a newer phone's bits
// survive a round trip through this host.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

namespace skarvo {

struct Modifiers {
    std::uint8_t rawValue = 0;

    constexpr Modifiers() = default;
    // Any byte, unnamed bits included.
    constexpr explicit Modifiers(std::uint8_t raw) : rawValue(raw) {}
    // The union of the listed members: Modifiers{Modifiers::shift, Modifiers::command}.
    constexpr Modifiers(std::initializer_list<Modifiers> members) {
        for (Modifiers member : members)
            rawValue |= member.rawValue;
    }

    static const Modifiers shift;    // 0x01
    static const Modifiers control;  // 0x02
    static const Modifiers option;   // 0x04
    static const Modifiers command;  // 0x08
    static const Modifiers capsLock; // 0x10

    constexpr bool isEmpty() const { return rawValue == 0; }
    // True when every bit of `members` is set here (vacuously true for the empty set).
    constexpr bool contains(Modifiers members) const { return (rawValue & members.rawValue) == members.rawValue; }

    constexpr Modifiers unionWith(Modifiers other) const { return Modifiers(static_cast<std::uint8_t>(rawValue | other.rawValue)); }
    constexpr Modifiers intersection(Modifiers other) const { return Modifiers(static_cast<std::uint8_t>(rawValue & other.rawValue)); }
    constexpr Modifiers subtracting(Modifiers other) const { return Modifiers(static_cast<std::uint8_t>(rawValue & ~other.rawValue)); }
    constexpr void insert(Modifiers members) { rawValue |= members.rawValue; }
    constexpr void remove(Modifiers members) { rawValue = static_cast<std::uint8_t>(rawValue & ~members.rawValue); }

    constexpr Modifiers operator|(Modifiers other) const { return unionWith(other); }
    constexpr Modifiers operator&(Modifiers other) const { return intersection(other); }

    // ⌃ ⌥ ⇧ ⌘ for the members present, always in this order; caps lock and unnamed bits show nothing.
    std::string symbols() const;

    bool operator==(const Modifiers&) const = default;
};

inline constexpr Modifiers Modifiers::shift{0x01};
inline constexpr Modifiers Modifiers::control{0x02};
inline constexpr Modifiers Modifiers::option{0x04};
inline constexpr Modifiers Modifiers::command{0x08};
inline constexpr Modifiers Modifiers::capsLock{0x10};

// JSON: the raw byte as a number, 0…255.
void toJson(JsonOut& out, Modifiers modifiers);
void fromJson(const JsonIn& in, Modifiers& modifiers);

} // namespace skarvo

template <> struct std::hash<skarvo::Modifiers> {
    std::size_t operator()(skarvo::Modifiers modifiers) const noexcept { return std::hash<std::uint8_t>{}(modifiers.rawValue); }
};
