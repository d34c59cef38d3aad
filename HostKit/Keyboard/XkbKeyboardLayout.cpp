// XkbKeyboardLayout.cpp
#include "HostKit/Keyboard/XkbKeyboardLayout.hpp"

#include "HostKit/Keyboard/XkbKeyCodes.hpp"
#include "StreamCore/Text/ControlScalar.hpp"
#include "StreamCore/Text/UnicodeText.hpp"

#include <xcb/xcb.h>
// The XKB protocol header names a member "explicit", which C++ reserves.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#endif
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace skarvo {
namespace {

// Reads the X server's keymap and tells which character a virtual key types and which strokes give
// a character. XkbLayoutSource derives an ID from the layout names and the active group, and
// compiles a new keymap only when that ID differs from the cached one. Each keymap goes to an
// XkbKeyboardLayout, which owns it and answers lookups from prepared states. Reading the ID also
// refreshes group_, so it has to come before a layout is built, under the same lock.
constexpr const char* kRulesNames = "_XKB_RULES_NAMES";
// The virtual keys searched for a shortcut's key, as on the other desktop: the main block and
// the block beyond it.
constexpr std::uint16_t kProbedKeys = 96;
// Where the PC keyboard has Insert (the help key's place) and Delete (forward delete).
constexpr std::uint16_t kInsertKey = 114;
constexpr std::uint16_t kDeleteKey = 117;

// Shift counts 1 and option 2, so shift with option gives 3. The order must match the masks in the
// XkbKeyboardLayout constructor. Command and control don't count, so a key pressed with them
// yields its plain character.
std::size_t stateIndex(Modifiers modifiers) {
    return (modifiers.contains(Modifiers::shift) ? 1u : 0u) | (modifiers.contains(Modifiers::option) ? 2u : 0u);
}

// Turns a modifier's index into its bit: index 7 gives 0x80. A name the keymap lacks gives 0,
// which adds nothing when masks are combined.
xkb_mod_mask_t maskOf(xkb_keymap* keymap, const char* name) {
    const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, name);
    return index == XKB_MOD_INVALID ? 0 : xkb_mod_mask_t{1} << index;
}

} // namespace

// Takes over the caller's reference to the keymap, which the destructor gives up. One state per
// shift and option combination is set up here, with the group locked in, so lookups never have to
// change a state. A state that could not be made stays null, and character() then answers nothing.
XkbKeyboardLayout::XkbKeyboardLayout(xkb_keymap* keymap, std::uint32_t group) : keymap_(keymap), group_(group) {
    const xkb_mod_mask_t shift = maskOf(keymap, XKB_MOD_NAME_SHIFT);
    xkb_mod_mask_t levelThree = maskOf(keymap, "LevelThree");
    // Keymaps that don't name the third-level modifier are tried with Mod5, the real modifier that
    // usually carries it.
    if (levelThree == 0)
        levelThree = maskOf(keymap, "Mod5");
    const std::array<xkb_mod_mask_t, 4> masks{0, shift, levelThree, shift | levelThree};
    for (std::size_t index = 0; index < states_.size(); ++index) {
        states_[index] = xkb_state_new(keymap);
        if (states_[index])
            xkb_state_update_mask(states_[index], masks[index], 0, 0, 0, 0, group);
    }
}

XkbKeyboardLayout::~XkbKeyboardLayout() {
    for (xkb_state* state : states_)
        if (state)
            xkb_state_unref(state);
    xkb_keymap_unref(keymap_);
}

std::optional<std::string> XkbKeyboardLayout::character(std::uint16_t virtualKey, Modifiers modifiers) const {
    const std::optional<std::uint32_t> keyCode = xKeyCode(virtualKey);
    xkb_state* state = states_[stateIndex(modifiers)];
    if (!keyCode || !state)
        return std::nullopt;
    char text[64] = {};
    const int length = xkb_state_key_get_utf8(state, *keyCode, text, sizeof text);
    // The length leaves out the closing NUL and is the full length needed even when the buffer was
    // too small, so a value of 64 or more means the text was cut.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text)
        return std::nullopt;
    std::string typed(text, static_cast<std::size_t>(length));
    // Keys such as Return or Escape yield control characters, which don't count as typed text.
    if (containsControlScalar(typed))
        return std::nullopt;
    return typed;
}

// Looks for the character on the unshifted level of the groups other than the active one. With
// Russian active beside a US group, "c" is found at virtual key 8, which is evdev 46 and X key
// code 54. Case is ignored, and the given modifiers are passed on unchanged in each stroke.
std::vector<HostKeyStroke> XkbKeyboardLayout::keyEquivalents(const std::string& character, Modifiers modifiers) const {
    const std::string target = UnicodeText::lowercased(character);
    std::vector<HostKeyStroke> found;
    const xkb_layout_index_t groups = xkb_keymap_num_layouts(keymap_);
    // The first group with a match ends the search, but every matching key within that group is
    // collected.
    for (xkb_layout_index_t group = 0; group < groups && found.empty(); ++group) {
        if (group == group_)
            continue;
        for (std::uint16_t virtualKey = 0; virtualKey < kProbedKeys; ++virtualKey) {
            const std::optional<std::uint32_t> keyCode = xKeyCode(virtualKey);
            const xkb_keysym_t* symbols = nullptr;
            if (!keyCode || xkb_keymap_key_get_syms_by_level(keymap_, *keyCode, group, 0, &symbols) != 1)
                continue;
            char text[16] = {};
            // Unlike the state lookup above, this length includes the closing NUL: "c" gives 2,
            // and 1 or less means there is no text.
            const int length = xkb_keysym_to_utf8(symbols[0], text, sizeof text);
            if (length > 1 && UnicodeText::lowercased(std::string(text, static_cast<std::size_t>(length - 1))) == target)
                found.push_back(HostKeyStroke{virtualKey, modifiers});
        }
    }
    // With command alone, copy, paste and cut still have strokes that need no letter key:
    // Control+Insert, Shift+Insert and Shift+Delete. They serve when no other group has the
    // letter.
    if (!found.empty() || modifiers != Modifiers::command)
        return found;
    if (target == "c")
        found.push_back(HostKeyStroke{kInsertKey, Modifiers::command});
    else if (target == "v")
        found.push_back(HostKeyStroke{kInsertKey, Modifiers::shift});
    else if (target == "x")
        found.push_back(HostKeyStroke{kDeleteKey, Modifiers::shift});
    return found;
}

XkbLayoutSource::XkbLayoutSource(const std::string& displayName) {
    // xcb_connect returns an object even on failure, so the error has to be asked for separately,
    // and the object still needs the disconnect in the destructor.
    connection_ = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr);
    if (xcb_connection_has_error(connection_))
        return;
    if (!xkb_x11_setup_xkb_extension(connection_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
        return;
    device_ = xkb_x11_get_core_keyboard_device_id(connection_);
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
}

XkbLayoutSource::~XkbLayoutSource() {
    cached_.reset();
    if (context_)
        xkb_context_unref(context_);
    if (connection_)
        xcb_disconnect(connection_);
}

// Answers an empty string when the keyboard state can't be read. The caller must hold lock_, since
// group_ is written here.
std::string XkbLayoutSource::readID() {
    if (!context_ || device_ < 0)
        return {};
    std::string names;
    // Both requests go out before either reply is awaited, which saves a round trip. The 1 asks
    // only for an existing atom, so none is created on a server without the property.
    const xcb_intern_atom_cookie_t atomCookie = xcb_intern_atom(connection_, 1, 16, kRulesNames);
    const xcb_xkb_get_state_cookie_t stateCookie = xcb_xkb_get_state(connection_, static_cast<xcb_xkb_device_spec_t>(device_));
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(xcb_intern_atom_reply(connection_, atomCookie, nullptr),
                                                                      &std::free);
    std::unique_ptr<xcb_xkb_get_state_reply_t, decltype(&std::free)> state(
        xcb_xkb_get_state_reply(connection_, stateCookie, nullptr), &std::free);
    if (!state)
        return {};
    group_ = state->group;
    if (atom && atom->atom != XCB_ATOM_NONE) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const xcb_get_property_cookie_t cookie =
            xcb_get_property(connection_, 0, screen->root, atom->atom, XCB_ATOM_STRING, 0, 1024);
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
            xcb_get_property_reply(connection_, cookie, nullptr), &std::free);
        if (property && property->format == 8)
            names.assign(static_cast<const char*>(xcb_get_property_value(property.get())),
                         static_cast<std::size_t>(xcb_get_property_value_length(property.get())));
    }
    // rules, model, layout, variant, options, each ended by a NUL.
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Cuts the property at its NULs: "evdev", "pc105", "us,ru", "," with group 1 becomes
    // "evdev/us,ru/,/1". A missing property leaves five empty fields and the ID "///0", which is
    // still a valid ID.
    while (fields.size() < 5) {
        const std::size_t end = names.find('\0', start);
        fields.push_back(names.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    fields.resize(5);
    return fields[0] + "/" + fields[2] + "/" + fields[3] + "/" + std::to_string(group_);
}

std::string XkbLayoutSource::currentID() {
    const std::lock_guard<std::mutex> guard(lock_);
    return readID();
}

std::optional<KeyboardLayoutReading> XkbLayoutSource::current() {
    const std::lock_guard<std::mutex> guard(lock_);
    const std::string id = readID();
    if (id.empty())
        return std::nullopt;
    // A group switch changes the ID as well, so a cached layout never answers for a group other
    // than the one it was built with.
    if (cached_ && cached_->id == id)
        return cached_;
    xkb_keymap* keymap = xkb_x11_keymap_new_from_device(context_, connection_, device_, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap)
        return std::nullopt;
    auto layout = std::make_shared<XkbKeyboardLayout>(keymap, group_);
    // The lookup function holds a share of the layout, so it stays usable for a caller after the
    // cache has moved on to another keymap.
    cached_ = KeyboardLayoutReading{id, layout, [layout](const std::string& character, Modifiers modifiers) {
                                        return layout->keyEquivalents(character, modifiers);
                                    }};
    return cached_;
}

} // namespace skarvo
