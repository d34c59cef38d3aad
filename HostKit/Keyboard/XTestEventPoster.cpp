// XTestEventPoster.cpp
#include "HostKit/Keyboard/XTestEventPoster.hpp"

#include "HostKit/Keyboard/XkbKeyCodes.hpp"
#include "StreamCore/Text/UnicodeText.hpp"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace skarvo {
namespace {

constexpr unsigned kButtonLeft = 1;
constexpr unsigned kButtonRight = 3;
constexpr unsigned kWheelUp = 4;
constexpr unsigned kWheelDown = 5;
constexpr unsigned kWheelLeft = 6;
constexpr unsigned kWheelRight = 7;
// Host virtual keys of return and tab, which X applications want as keys rather than as
// characters.
constexpr std::uint16_t kReturnKey = 36;
constexpr std::uint16_t kTabKey = 48;

struct XkbMapDeleter {
    void operator()(XkbDescPtr map) const { XkbFreeKeyboard(map, 0, True); }
};

// Where the keymap types a character: its key, and the real modifiers that select the level.
struct Typing {
    unsigned keyCode = 0;
    unsigned mask = 0;
};

} // namespace

std::shared_ptr<XTestEventPoster> XTestEventPoster::open(const std::string& displayName) {
    std::optional<X11Connection> connection = X11Connection::open(displayName);
    if (!connection)
        return nullptr;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(connection->display(), &event, &error, &major, &minor))
        return nullptr;
    return std::make_shared<XTestEventPoster>(std::move(*connection));
}

XTestEventPoster::XTestEventPoster(X11Connection connection) : connection_(std::move(connection)) {
    Display* display = connection_.display();
    shift_ = XKeysymToKeycode(display, XK_Shift_L);
    control_ = XKeysymToKeycode(display, XK_Control_L);
    alt_ = XKeysymToKeycode(display, XK_Alt_L);
    levelThree_ = XKeysymToKeycode(display, XK_ISO_Level3_Shift);
    wmProtocols_ = XInternAtom(display, "WM_PROTOCOLS", False);
    netWMPing_ = XInternAtom(display, "_NET_WM_PING", False);
    // Stamps of this poster's pings start apart from those of other pingers of the same window.
    std::random_device seed;
    pings_ = seed() & 0x3FFFFFFF;
}

XTestEventPoster::~XTestEventPoster() {
    for (unsigned button : buttonsDown_)
        XTestFakeButtonEvent(connection_.display(), button, False, CurrentTime);
    for (unsigned keyCode : keysDown_)
        press(keyCode, KeyDirection::up);
    hold({});
    textEnded();
    XSync(connection_.display(), False);
}

XTestEventPoster::KeyCodes XTestEventPoster::modifierKeys(Modifiers flags, OptionRole option) const {
    KeyCodes keys;
    const auto add = [&](unsigned keyCode) {
        if (keyCode != 0)
            keys.insert(keyCode);
    };
    if (flags.contains(Modifiers::shift))
        add(shift_);
    if (flags.contains(Modifiers::control) || flags.contains(Modifiers::command))
        add(control_);
    if (flags.contains(Modifiers::option))
        add(option == OptionRole::levelThree && levelThree_ != 0 ? levelThree_ : alt_);
    return keys;
}

void XTestEventPoster::press(unsigned keyCode, KeyDirection direction) {
    XTestFakeKeyEvent(connection_.display(), keyCode, direction == KeyDirection::down ? True : False, CurrentTime);
}

XTestEventPoster::KeyCodes XTestEventPoster::hold(const KeyCodes& wanted) {
    const KeyCodes before = down_;
    for (unsigned keyCode : before)
        if (!wanted.count(keyCode))
            press(keyCode, KeyDirection::up);
    for (unsigned keyCode : wanted)
        if (!before.count(keyCode))
            press(keyCode, KeyDirection::down);
    down_ = wanted;
    return before;
}

void XTestEventPoster::moveTo(PlanePoint point) {
    const int x = static_cast<int>(std::lround(point.x)), y = static_cast<int>(std::lround(point.y));
    XTestFakeMotionEvent(connection_.display(), -1, x, y, CurrentTime);
    placed_ = std::make_pair(x, y);
    pressedAt_.reset();
}

void XTestEventPoster::moveBeforePress(PlanePoint point) {
    // Where this poster did not leave the pointer, it has to move (someone else putting it on the
    // very pixel meanwhile is the rare case, and a motion before the press, with no button held,
    // is mere hovering): the press goes without waiting for a round trip first. Only a press
    // where the pointer was left (a double tap) asks where it stands.
    const std::pair<int, int> at{static_cast<int>(std::lround(point.x)), static_cast<int>(std::lround(point.y))};
    if (placed_ != at)
        moveTo(point);
    else
        moveUnlessThere(point);
}

void XTestEventPoster::moveUnlessThere(PlanePoint point) {
    Display* display = connection_.display();
    Window root = None, child = None;
    int x = 0, y = 0, windowX = 0, windowY = 0;
    unsigned mask = 0;
    // A move to where the pointer stands still makes the server report motion, which turns a
    // tap into a drag for some toolkits.
    if (XQueryPointer(display, connection_.root(), &root, &child, &x, &y, &windowX, &windowY, &mask) &&
        x == static_cast<int>(std::lround(point.x)) && y == static_cast<int>(std::lround(point.y)))
        return;
    moveTo(point);
}

bool XTestEventPoster::pointer(const PointerPost& event) {
    Display* display = connection_.display();
    const KeyCodes before = hold(modifierKeys(event.flags, OptionRole::alt));
    using Type = PointerPost::Type;
    switch (event.type) {
    case Type::moved:
    case Type::leftDragged:
    case Type::rightDragged: moveTo(event.point); break;
    case Type::leftDown:
    case Type::rightDown: moveBeforePress(event.point); break;
    case Type::leftUp:
    case Type::rightUp:
        // The release of a tap goes at once: the pointer stands where this poster pressed. Asking
        // would cost a round trip between the press and the release, while the window is still
        // taking the press; and should someone have moved the pointer meanwhile, the release
        // goes to the pressed window all the same (it holds the pointer from the press on),
        // where moving back would only add a motion with the button down.
        if (pressedAt_ != std::make_pair(static_cast<int>(std::lround(event.point.x)),
                                         static_cast<int>(std::lround(event.point.y))))
            moveUnlessThere(event.point);
        break;
    }
    switch (event.type) {
    case Type::moved:
    case Type::leftDragged:
    case Type::rightDragged: break;
    case Type::leftDown: XTestFakeButtonEvent(display, kButtonLeft, True, CurrentTime); break;
    case Type::leftUp: XTestFakeButtonEvent(display, kButtonLeft, False, CurrentTime); break;
    case Type::rightDown: XTestFakeButtonEvent(display, kButtonRight, True, CurrentTime); break;
    case Type::rightUp: XTestFakeButtonEvent(display, kButtonRight, False, CurrentTime); break;
    }
    switch (event.type) {
    case Type::leftDown: buttonsDown_.insert(kButtonLeft); break;
    case Type::leftUp: buttonsDown_.erase(kButtonLeft); break;
    case Type::rightDown: buttonsDown_.insert(kButtonRight); break;
    case Type::rightUp: buttonsDown_.erase(kButtonRight); break;
    default: break;
    }
    switch (event.type) {
    case Type::leftDown:
    case Type::rightDown: pressedAt_ = placed_; break;
    case Type::leftUp:
    case Type::rightUp: pressedAt_.reset(); break;
    default: break;
    }
    hold(before);
    XSync(display, False);
    return true;
}

bool XTestEventPoster::scroll(PlanePoint point, std::int64_t dy, std::int64_t dx, Modifiers flags) {
    Display* display = connection_.display();
    const KeyCodes before = hold(modifierKeys(flags, OptionRole::alt));
    moveTo(point);
    const auto notches = [&](std::int64_t& pending, std::int64_t pixels, unsigned positive, unsigned negative) {
        pending += pixels;
        const std::int64_t count = pending / kScrollNotchPixels; // toward zero; the rest waits
        pending -= count * kScrollNotchPixels;
        for (std::int64_t index = 0; index < std::llabs(count); ++index) {
            XTestFakeButtonEvent(display, count > 0 ? positive : negative, True, CurrentTime);
            XTestFakeButtonEvent(display, count > 0 ? positive : negative, False, CurrentTime);
        }
    };
    notches(pendingDy_, dy, kWheelUp, kWheelDown);
    notches(pendingDx_, dx, kWheelLeft, kWheelRight);
    hold(before);
    XSync(display, False);
    return true;
}

bool XTestEventPoster::key(std::uint16_t virtualKey, KeyDirection direction, Modifiers flags, OptionRole option) {
    const std::optional<std::uint32_t> keyCode = xKeyCode(virtualKey);
    if (!keyCode)
        return false;
    hold(modifierKeys(flags, option));
    press(*keyCode, direction);
    if (direction == KeyDirection::down) {
        keysDown_.insert(*keyCode);
    } else {
        keysDown_.erase(*keyCode);
        // A key's modifiers stay down from its press to its release, as a user's fingers do:
        // only then do the modifiers the phone holds come back.
        if (keysDown_.empty())
            hold(held_);
    }
    XSync(connection_.display(), False);
    return true;
}

bool XTestEventPoster::flagsChanged(std::uint16_t, KeyDirection, Modifiers flags) {
    // The modifiers held from now on; which key of a pair went is of no matter to X clients.
    held_ = modifierKeys(flags, OptionRole::alt);
    hold(held_);
    XSync(connection_.display(), False);
    return true;
}

void XTestEventPoster::textComing(const std::u16string& text) {
    upcoming_ = UnicodeText::scalars(UnicodeText::fromUTF16(text));
    upcomingAt_ = 0;
}

bool XTestEventPoster::text(const std::u16string& chunk) {
    typeScalars(UnicodeText::scalars(UnicodeText::fromUTF16(chunk)));
    return true;
}

void XTestEventPoster::typeScalars(const std::u32string& scalars) {
    Display* display = connection_.display();
    // Read afresh: the layout may have changed since the last text, and this connection reads
    // no events that would tell.
    const std::unique_ptr<XkbDescRec, XkbMapDeleter> map(
        XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd));
    if (!map)
        return;
    XkbStateRec state{};
    XkbGetState(display, XkbUseCoreKbd, &state);
    const int group = state.group;
    const unsigned levelThreeMask = levelThree_ ? map->map->modmap[levelThree_] : 0;
    const unsigned usable = ShiftMask | levelThreeMask;

    // Each spare key holds two characters, plain and with shift, so one keymap change binds
    // twice as many.
    slotLevels_ = 1;
    slotType_ = XkbOneLevelIndex;
    // The type is told by what it does (the client's map carries no type names): shift selects
    // the second of two levels, as TWO_LEVEL has it.
    const auto levelOf = [](const XkbKeyTypeRec& type, unsigned mask) {
        for (int entry = 0; entry < type.map_count; ++entry)
            if (type.map[entry].active && type.map[entry].mods.mask == mask)
                return static_cast<int>(type.map[entry].level);
        return -1;
    };
    for (int index = 0; index < map->map->num_types; ++index) {
        const XkbKeyTypeRec& type = map->map->types[index];
        if (type.num_levels == 2 && type.mods.mask == ShiftMask && levelOf(type, ShiftMask) == 1) {
            slotLevels_ = 2;
            slotType_ = index;
            break;
        }
    }
    // Characters bound earlier are still there unless a new keymap replaced them.
    std::erase_if(bound_, [&](const auto& entry) {
        const int keyCode = static_cast<int>(entry.second / kSlotsPerKey);
        const int level = static_cast<int>(entry.second % kSlotsPerKey);
        return XkbKeyNumGroups(map.get(), keyCode) < 1 || XkbKeyGroupWidth(map.get(), keyCode, 0) <= level ||
               XkbKeySymEntry(map.get(), keyCode, level, 0) != keySymbol(entry.first);
    });
    std::set<unsigned> ours;
    for (const auto& entry : bound_)
        ours.insert(entry.second / kSlotsPerKey);

    std::map<char32_t, Typing> typed;
    spareKeys_.clear();
    spareSlots_.clear();
    for (int keyCode = map->min_key_code; keyCode <= map->max_key_code; ++keyCode) {
        if (ours.count(static_cast<unsigned>(keyCode))) {
            spareKeys_.push_back(static_cast<unsigned>(keyCode));
            continue;
        }
        if (XkbKeyNumSyms(map.get(), keyCode) == 0) {
            // The lowest key code stands for evdev's reserved key, which clients do not translate.
            if (map->map->modmap[keyCode] == 0 && keyCode > map->min_key_code)
                spareKeys_.push_back(static_cast<unsigned>(keyCode));
            continue;
        }
        const int groups = XkbKeyNumGroups(map.get(), keyCode);
        if (groups == 0 || IsKeypadKey(XkbKeySymEntry(map.get(), keyCode, 0, 0)))
            continue;
        const int keyGroup = group < groups ? group : 0;
        XkbKeyTypePtr type = XkbKeyKeyType(map.get(), keyCode, keyGroup);
        for (int level = 0; level < XkbKeyGroupWidth(map.get(), keyCode, keyGroup); ++level) {
            unsigned mask = 0;
            bool reachable = level == 0;
            for (int entry = 0; entry < type->map_count && !reachable; ++entry)
                if (type->map[entry].active && type->map[entry].level == level) {
                    mask = type->map[entry].mods.mask;
                    reachable = (mask & ~usable) == 0;
                }
            if (!reachable)
                continue;
            const KeySym symbol = XkbKeySymEntry(map.get(), keyCode, level, keyGroup);
            const std::uint32_t scalar = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(symbol));
            if (scalar != 0 && !typed.count(scalar))
                typed[scalar] = Typing{static_cast<unsigned>(keyCode), mask};
        }
    }

    const KeyCodes before = hold({});
    const auto strike = [&](unsigned keyCode, unsigned mask) {
        KeyCodes wanted;
        if (mask & ShiftMask)
            wanted.insert(shift_);
        if (mask & levelThreeMask & ~static_cast<unsigned>(ShiftMask))
            wanted.insert(levelThree_);
        hold(wanted);
        press(keyCode, KeyDirection::down);
        press(keyCode, KeyDirection::up);
    };
    // Level by level: a few characters go on the first level of keys and need no modifier.
    for (unsigned level = 0; level < slotLevels_; ++level)
        for (unsigned keyCode : spareKeys_)
            spareSlots_.push_back(keyCode * kSlotsPerKey + level);
    const auto slotMask = [&](unsigned slot) { return (slot % kSlotsPerKey) == 1 ? static_cast<unsigned>(ShiftMask) : 0u; };
    // What comes from here on: the rest of the announced text when this chunk is its next part.
    const bool announced = upcomingAt_ + scalars.size() <= upcoming_.size() &&
                           upcoming_.compare(upcomingAt_, scalars.size(), scalars) == 0;
    const std::u32string_view ahead = announced ? std::u32string_view(upcoming_).substr(upcomingAt_)
                                                : std::u32string_view(scalars);
    if (announced)
        upcomingAt_ += scalars.size();
    else
        upcoming_.clear();
    const auto lacking = [&](char32_t scalar) { return scalar != U'\n' && scalar != U'\t' && !typed.count(scalar); };
    // The next set: the characters the keymap lacks from `at` on, as many as the spare keys hold.
    const auto bindFrom = [&](std::size_t at) {
        std::vector<char32_t> wanted;
        for (std::size_t next = at; next < ahead.size() && wanted.size() < spareSlots_.size(); ++next)
            if (lacking(ahead[next]) && std::find(wanted.begin(), wanted.end(), ahead[next]) == wanted.end())
                wanted.push_back(ahead[next]);
        bindSpareKeys(wanted);
    };
    // The first set is bound before the chunk's first key: a client that reads its keymap only
    // at its first key event can miss a change that comes after that event. Later sets are bound
    // where a character needs them, once the window has read what the set before typed, so each
    // change brings as many new characters as the spare keys hold.
    if (!spareSlots_.empty() && bound_.empty() &&
        std::any_of(scalars.begin(), scalars.end(), [&](char32_t c) { return lacking(c) && !bound_.count(c); }))
        bindFrom(0);
    for (std::size_t at = 0; at < scalars.size() && !stopped(); ++at) {
        const char32_t scalar = scalars[at];
        if (scalar == U'\n' || scalar == U'\t') {
            if (const std::optional<std::uint32_t> keyCode = xKeyCode(scalar == U'\n' ? kReturnKey : kTabKey))
                strike(*keyCode, 0);
            continue;
        }
        if (const auto found = typed.find(scalar); found != typed.end()) {
            strike(found->second.keyCode, found->second.mask);
            continue;
        }
        if (!bound_.count(scalar)) {
            if (spareSlots_.empty())
                continue; // not one key to bind it to: the character cannot be typed
            bindFrom(at);
        }
        if (const auto slot = bound_.find(scalar); slot != bound_.end()) {
            strike(slot->second / kSlotsPerKey, slotMask(slot->second));
            typedOnBound_ = true;
        }
    }
    hold(before);
    XSync(display, False);
}

unsigned long XTestEventPoster::keySymbol(char32_t scalar) {
    const KeySym symbol = xkb_utf32_to_keysym(scalar);
    return symbol != NoSymbol ? symbol : (0x01000000 | scalar);
}

void XTestEventPoster::settleTyping() {
    if (!typedOnBound_)
        return;
    typedOnBound_ = false;
    if (stopped())
        return; // the typing was cut short: nobody waits for what it left
    XSync(connection_.display(), False);
    if (const std::optional<Window> window = pingableFocus())
        ping(*window);
    else
        pause(kReaderPause);
}

std::optional<Window> XTestEventPoster::pingableFocus() {
    Display* display = connection_.display();
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // Keys go to the focus window or one inside it; the client's top-level window (which carries
    // WM_STATE) says which protocols it takes part in.
    for (Window window = focus; window != None && window != PointerRoot && window != connection_.root();) {
        Atom* protocols = nullptr;
        int count = 0;
        if (XGetWMProtocols(display, window, &protocols, &count)) {
            const bool pings = std::find(protocols, protocols + count, netWMPing_) != protocols + count;
            XFree(protocols);
            if (pings)
                return window;
        }
        if (connection_.cardinals(window, connection_.atoms().wmState, connection_.atoms().wmState))
            return std::nullopt;
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned childCount = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &childCount))
            return std::nullopt;
        if (children)
            XFree(children);
        window = parent;
    }
    return std::nullopt;
}

bool XTestEventPoster::ping(Window window) {
    Display* display = connection_.display();
    // The answer goes to the root window; it is seen while this connection watches the root.
    XSelectInput(display, connection_.root(), SubstructureNotifyMask);
    pings_ = (pings_ + 1) & 0x3FFFFFFF;
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = wmProtocols_;
    message.xclient.format = 32;
    message.xclient.data.l[0] = static_cast<long>(netWMPing_);
    message.xclient.data.l[1] = static_cast<long>(pings_);
    message.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(display, window, False, NoEventMask, &message);
    XFlush(display);
    const auto deadline = std::chrono::steady_clock::now() + kPingWait;
    bool answered = false;
    while (!answered && !stopped()) {
        while (!answered && XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            answered = event.type == ClientMessage && event.xclient.message_type == wmProtocols_ &&
                       static_cast<Atom>(event.xclient.data.l[0]) == netWMPing_ &&
                       (static_cast<unsigned long>(event.xclient.data.l[1]) & 0xFFFFFFFF) == pings_;
        }
        const auto now = std::chrono::steady_clock::now();
        if (answered || now >= deadline)
            break;
        pollfd wait{ConnectionNumber(display), POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        ::poll(&wait, 1, static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count() + 1, 20)));
    }
    XSelectInput(display, connection_.root(), NoEventMask);
    XSync(display, True); // and what the watch brought meanwhile goes
    return answered;
}

void XTestEventPoster::pause(std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (!stopped()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            return;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(20)));
    }
}

void XTestEventPoster::bindSpareKeys(const std::vector<char32_t>& characters) {
    // Characters bound already keep their keys; the others take keys bound to characters not
    // wanted now, empty keys first. What is not wanted stays bound while its key is not needed,
    // for a later text that has it again.
    std::map<char32_t, unsigned> next;
    std::set<unsigned> taken;
    for (char32_t character : characters)
        if (const auto found = bound_.find(character); found != bound_.end()) {
            next[character] = found->second;
            taken.insert(found->second);
        }
    std::set<unsigned> boundSlots;
    for (const auto& entry : bound_)
        boundSlots.insert(entry.second);
    std::vector<unsigned> free;
    for (unsigned slot : spareSlots_)
        if (!boundSlots.count(slot))
            free.push_back(slot);
    for (const auto& entry : bound_)
        if (!taken.count(entry.second) &&
            std::find(characters.begin(), characters.end(), entry.first) == characters.end())
            free.push_back(entry.second);
    std::size_t nextFree = 0;
    for (char32_t character : characters)
        if (!next.count(character) && nextFree < free.size()) {
            next[character] = free[nextFree];
            taken.insert(free[nextFree++]);
        }
    for (const auto& entry : bound_)
        if (!next.count(entry.first) && !taken.count(entry.second))
            next[entry.first] = entry.second;
    settleTyping();
    writeSpareKeys(next);
    XSync(connection_.display(), False);
    std::this_thread::sleep_for(kMappingSettle);
}

void XTestEventPoster::writeSpareKeys(const std::map<char32_t, unsigned>& assignment) {
    Display* display = connection_.display();
    const std::unique_ptr<XkbDescRec, XkbMapDeleter> map(XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd));
    if (!map || spareKeys_.empty())
        return;
    // Per key, the character of each level (none where the level stays empty).
    std::map<unsigned, std::vector<KeySym>> symbols;
    for (const auto& [character, slot] : assignment) {
        std::vector<KeySym>& levels = symbols[slot / kSlotsPerKey];
        levels.resize(slotLevels_, NoSymbol);
        if (slot % kSlotsPerKey < slotLevels_)
            levels[slot % kSlotsPerKey] = keySymbol(character);
    }
    // One request for all the spare keys: the keys between them go along as the server has them.
    // Every XKB client reloads its keymap at each change (the window manager takes about a tenth
    // of a second for it): new sets are spaced so that changes never pile up behind one another.
    // Giving the keys back waits for nothing more.
    if (lastMappingChange_ && !assignment.empty())
        std::this_thread::sleep_until(*lastMappingChange_ + kMappingInterval);
    XkbMapChangesRec changes{};
    std::set<unsigned> written;
    for (unsigned keyCode : spareKeys_) {
        const auto levels = symbols.find(keyCode);
        if (levels == symbols.end()) {
            XkbChangeTypesOfKey(map.get(), static_cast<int>(keyCode), 0, XkbGroup1Mask, nullptr, &changes);
            continue;
        }
        int types[XkbNumKbdGroups] = {slotType_};
        if (XkbChangeTypesOfKey(map.get(), static_cast<int>(keyCode), 1, XkbGroup1Mask, types, &changes) != Success)
            continue;
        KeySym* syms = XkbResizeKeySyms(map.get(), static_cast<int>(keyCode), static_cast<int>(slotLevels_));
        if (!syms)
            continue;
        std::copy(levels->second.begin(), levels->second.end(), syms);
        written.insert(keyCode);
    }
    const auto [low, high] = std::minmax_element(spareKeys_.begin(), spareKeys_.end());
    changes.changed |= XkbKeySymsMask;
    changes.first_key_sym = static_cast<KeyCode>(*low);
    changes.num_key_syms = static_cast<unsigned char>(*high - *low + 1);
    XkbChangeMap(display, map.get(), &changes);
    lastMappingChange_ = std::chrono::steady_clock::now();
    bound_.clear();
    for (const auto& [character, slot] : assignment)
        if (written.count(slot / kSlotsPerKey))
            bound_[character] = slot;
}

void XTestEventPoster::textEnded() {
    if (bound_.empty())
        return;
    settleTyping();
    writeSpareKeys({});
    XSync(connection_.display(), False);
}

} // namespace skarvo
