// ShortcutRoute.hpp
//
// How a keyboard shortcut from the phone reached the streamed window: through a menu item of
// its application, as a key stroke, or not at all.
#pragma once

#include "StreamCore/Shortcuts/Modifiers.hpp"

#include <cstdint>
#include <string>
#include <variant>

namespace skarvo {

struct ShortcutRouteMenuItem {
    std::string title; // the item's title
    bool operator==(const ShortcutRouteMenuItem&) const = default;
};
struct ShortcutRouteKeyEvent {
    std::uint16_t virtualKey = 0;
    Modifiers modifiers;
    bool operator==(const ShortcutRouteKeyEvent&) const = default;
};
struct ShortcutRouteUnavailable {
    bool operator==(const ShortcutRouteUnavailable&) const = default;
};

struct ShortcutRoute {
    using MenuItem = ShortcutRouteMenuItem;
    using KeyEvent = ShortcutRouteKeyEvent;
    using Unavailable = ShortcutRouteUnavailable;
    enum class Kind { menuItem, keyEvent, unavailable };

    std::variant<MenuItem, KeyEvent, Unavailable> value = Unavailable{};

    static ShortcutRoute menuItem(std::string title) { return {MenuItem{std::move(title)}}; }
    static ShortcutRoute keyEvent(std::uint16_t virtualKey, Modifiers modifiers) {
        return {KeyEvent{virtualKey, modifiers}};
    }
    static ShortcutRoute unavailable() { return {Unavailable{}}; }

    Kind kind() const { return static_cast<Kind>(value.index()); }
    bool operator==(const ShortcutRoute&) const = default;
};

} // namespace skarvo
