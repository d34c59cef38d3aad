// XkbKeyboardLayout.hpp
//
// The X server's keyboard layout, read with xkbcommon from the server's own keymap and active
// group. A virtual key types what its PC key types: option selects the third level (as AltGr
// does), shift the second, and command, which Linux applications do not use to choose
// characters, leaves the base level. Dead keys and control characters type nothing.
//
// For a shortcut on a character the active group types nowhere, the toolkits (GTK, Qt) take the
// key that types it in another group of the layout, the first such group, with the shortcut's
// modifiers: Control on the C key of a Russian group copies when a Latin group follows. Where no
// group types it, the clipboard's own keys stand in for copy, cut and paste (Control+Insert,
// Shift+Delete, Shift+Insert), which the toolkits' text fields take on any layout.
//
// The source reads the rules, layout and variant names the server publishes and the active
// group; these make the layout's identifier, and the keymap is read again only when it changes.
// Callable from any thread.
#pragma once

#include "HostKit/Platform/KeyboardLayoutSource.hpp"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct xcb_connection_t;

namespace skarvo {

class XkbKeyboardLayout final : public KeyboardLayoutTable {
public:
    // Takes the keymap's reference.
    XkbKeyboardLayout(xkb_keymap* keymap, std::uint32_t group);
    ~XkbKeyboardLayout() override;
    XkbKeyboardLayout(const XkbKeyboardLayout&) = delete;
    XkbKeyboardLayout& operator=(const XkbKeyboardLayout&) = delete;

    std::optional<std::string> character(std::uint16_t virtualKey, Modifiers modifiers) const override;
    // The keys the toolkits match for a shortcut on `character`, which the active group does not type.
    std::vector<HostKeyStroke> keyEquivalents(const std::string& character, Modifiers modifiers) const;

private:
    xkb_keymap* keymap_;
    std::uint32_t group_;
    // One state per level chooser: none, shift, level three, both.
    std::array<xkb_state*, 4> states_{};
};

class XkbLayoutSource final : public KeyboardLayoutSource {
public:
    // `displayName` as for XOpenDisplay; empty means DISPLAY.
    explicit XkbLayoutSource(const std::string& displayName = {});
    ~XkbLayoutSource() override;
    XkbLayoutSource(const XkbLayoutSource&) = delete;
    XkbLayoutSource& operator=(const XkbLayoutSource&) = delete;

    std::optional<KeyboardLayoutReading> current() override;
    std::string currentID() override;

private:
    std::string readID(); // under the lock

    std::mutex lock_;
    xcb_connection_t* connection_ = nullptr;
    xkb_context* context_ = nullptr;
    std::int32_t device_ = -1;
    std::uint32_t group_ = 0;
    std::optional<KeyboardLayoutReading> cached_;
};

} // namespace skarvo
