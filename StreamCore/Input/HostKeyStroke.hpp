// HostKeyStroke.hpp
//
// One key to post with its modifiers: how a shortcut is typed when no menu item takes it.
// Virtual keys below 64 lie in the main block of letters, digits and punctuation.
#pragma once

#include "StreamCore/Shortcuts/Modifiers.hpp"

#include <cstdint>
#include <functional>

namespace skarvo {

struct HostKeyStroke {
    std::uint16_t virtualKey = 0;
    Modifiers modifiers;

    bool isOutsideMainBlock() const { return virtualKey >= 64; }
    bool operator==(const HostKeyStroke&) const = default;
};

} // namespace skarvo

template <> struct std::hash<skarvo::HostKeyStroke> {
    std::size_t operator()(const skarvo::HostKeyStroke& stroke) const noexcept {
        return std::hash<std::uint32_t>{}((std::uint32_t{stroke.virtualKey} << 8) | stroke.modifiers.rawValue);
    }
};
