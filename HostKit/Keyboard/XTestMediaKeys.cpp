// XTestMediaKeys.cpp
#include "HostKit/Keyboard/XTestMediaKeys.hpp"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>

#include <thread>

namespace skarvo {

// Posts media keys through XTest, using the key code the keymap already has for the keysym, or
// else binding the keysym to an empty one. A key-down may leave boundKey_ set; the matching key-up
// reuses that code and then empties it, so down and up must come in that order. One lock covers
// each post, including its settling sleeps, so other callers wait meanwhile. Without a connection
// nothing is posted.
std::shared_ptr<XTestMediaKeys> XTestMediaKeys::open(const std::string& displayName) {
    std::optional<X11Connection> connection = X11Connection::open(displayName);
    int event = 0, error = 0, major = 0, minor = 0;
    if (connection && !XTestQueryExtension(connection->display(), &event, &error, &major, &minor))
        connection.reset();
    return std::shared_ptr<XTestMediaKeys>(new XTestMediaKeys(std::move(connection)));
}

bool XTestMediaKeys::mayPost() {
    const std::lock_guard<std::mutex> guard(lock_);
    return connection_.has_value();
}

unsigned long XTestMediaKeys::keySymbol(MediaKey key) {
    switch (key) {
    case MediaKey::playPause: return 0x1008FF14; // XF86AudioPlay
    case MediaKey::next: return 0x1008FF17;      // XF86AudioNext
    case MediaKey::previous: return 0x1008FF16;  // XF86AudioPrev
    }
    return 0x1008FF14;
}

unsigned XTestMediaKeys::keyCodeFor(unsigned long symbol) {
    Display* display = connection_->display();
    if (const KeyCode keyCode = XKeysymToKeycode(display, symbol); keyCode != 0)
        return keyCode;
    int low = 0, high = 0;
    XDisplayKeycodes(display, &low, &high);
    int perKey = 0;
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(low), high - low + 1, &perKey);
    if (!map)
        return 0;
    XModifierKeymap* modifiers = XGetModifierMapping(display);
    // A key code without keysyms can still sit in the modifier map, and binding it would make the
    // media key act as a modifier too. The map holds max_keypermod entries for each of the eight
    // modifiers.
    const auto isModifier = [&](int keyCode) {
        for (int index = 0; modifiers && index < 8 * modifiers->max_keypermod; ++index)
            if (modifiers->modifiermap[index] == keyCode)
                return true;
        return false;
    };
    unsigned spare = 0;
    // The map is one flat array with perKey columns per key code, starting at low: with low 8 and
    // perKey 7, key code 10 has entries 14 to 20. The search runs from the top and stops at the
    // first code that is free.
    for (int keyCode = high; keyCode >= low && spare == 0; --keyCode) {
        bool empty = true;
        for (int column = 0; column < perKey && empty; ++column)
            empty = map[(keyCode - low) * perKey + column] == NoSymbol;
        if (empty && !isModifier(keyCode))
            spare = static_cast<unsigned>(keyCode);
    }
    XFree(map);
    if (modifiers)
        XFreeModifiermap(modifiers);
    if (spare == 0)
        return 0;
    KeySym bound = symbol;
    XChangeKeyboardMapping(display, static_cast<int>(spare), 1, &bound, 1);
    XSync(display, False);
    std::this_thread::sleep_for(kMappingSettle); // clients read the new key before it is pressed
    boundKey_ = spare;
    return spare;
}

void XTestMediaKeys::giveBackBoundKey() {
    if (boundKey_ == 0)
        return;
    Display* display = connection_->display();
    // The key-up must reach the server before the wait starts; emptying the key sooner could leave
    // a client translating the press to no symbol.
    XSync(display, False);
    std::this_thread::sleep_for(kMappingSettle); // the press is translated with the bound key
    KeySym none = NoSymbol;
    XChangeKeyboardMapping(display, static_cast<int>(boundKey_), 1, &none, 1);
    XSync(display, False);
    boundKey_ = 0;
}

bool XTestMediaKeys::post(const MediaKeyEvent& event) {
    const std::lock_guard<std::mutex> guard(lock_);
    const std::optional<MediaKey> key = event.key();
    if (!connection_ || !key)
        return false;
    Display* display = connection_->display();
    const bool down = event.isDown();
    // A release must use the code that was pressed, so a bound key is taken directly instead of
    // being looked up again.
    const unsigned keyCode = down || boundKey_ == 0 ? keyCodeFor(keySymbol(*key)) : boundKey_;
    if (keyCode == 0)
        return false;
    const bool sent = XTestFakeKeyEvent(display, keyCode, down ? True : False, CurrentTime) != 0;
    XSync(display, False);
    if (!down)
        giveBackBoundKey();
    return sent;
}

} // namespace skarvo
