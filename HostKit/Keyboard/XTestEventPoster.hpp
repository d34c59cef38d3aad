// XTestEventPoster.hpp
//
// Posts input through the XTest extension on a connection of its own. XTest events go where the
// pointer and the keyboard focus are, like a real device's, and carry no modifier flags, no
// click count and no marker: so
// - points are root coordinates (one pixel per point), the pointer moved before each press;
// - pixel scrolls are summed per axis and sent as wheel notches of kScrollNotchPixels (buttons
//   4/5 for up/down, 6/7 for left/right), the remainder kept for the next scroll;
// - an event's flags are made real by pressing and releasing modifier keys around it, relative
//   to the modifiers this poster holds down: shift → Shift, control and command → Control
//   (Linux applications take Control where others take command), option → Alt, or the layout's
//   third-level key where option only selects a character; caps lock is left alone, since a
//   synthetic Caps_Lock press would toggle the lock rather than hold it;
// - a press or release goes where the pointer already is without moving it, so that a tap
//   (pointer moved, then pressed and released at one point) shows no motion between; the
//   release at the point of this poster's press goes without asking where the pointer is;
// - text is typed with the keys of the server's keymap where it has them, "\n" and "\t" as
//   Return and Tab, and every other character through key codes the keymap leaves empty. Each
//   keymap change makes every XKB client (the window manager first) reload its keymap, so the
//   empty keys are bound as a set: as many of the text's characters as they hold (two a key,
//   plain and with shift) in one change, each typed as often as it comes, then the next set in
//   one change. Two a key, since those are the levels a client without XKB reads: the core
//   protocol knows shift and the Mode_switch group, not the third level, and where the third-
//   level key also carries Mode_switch (as on most layouts) such a client reads levels three
//   and four as one and two. The set stays bound across texts and goes back to empty in one
//   change at textEnded() (after a short idle) or when the poster goes.
// - a client translates a key when it reads it, with the keymap it holds then, which it fetches
//   afresh when told of a change: so the keys typed through a set must all have been read before
//   the set changes. XSync tells only that the server has sent them. Before each change the
//   window that has the keyboard is sent a _NET_WM_PING after the last key, and the change waits
//   for its answer (at most kPingWait), which it sends once it has read everything before; a
//   window that takes no part in that protocol gets the pause kReaderPause. Clients need
//   kMappingSettle to pick up a change after it, and changes come at most one per
//   kMappingInterval.
// A key's modifiers stay pressed until the key comes up. Every post waits until the server has
// taken the events in, so that a later request on another connection (the focus check's
// momentary keyboard grab) cannot overtake them and swallow them.
// Used from one strand at a time; releases the keys and buttons it holds when it goes. Once
// stopped (stopWhen), a text under way ends at its next character and nothing waits for a window.
#pragma once

#include "HostKit/X11/Connection.hpp"
#include "HostKit/Platform/EventPoster.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace skarvo {

class XTestEventPoster final : public EventPoster {
public:
    static constexpr std::int64_t kScrollNotchPixels = 40;
    static constexpr std::chrono::milliseconds kMappingSettle{50};
    static constexpr std::chrono::milliseconds kMappingInterval{200};
    static constexpr std::chrono::milliseconds kPingWait{2000};
    static constexpr std::chrono::milliseconds kReaderPause{250};

    // Nothing when the display does not answer or offers no XTest.
    static std::shared_ptr<XTestEventPoster> open(const std::string& displayName);
    explicit XTestEventPoster(X11Connection connection);
    ~XTestEventPoster() override;

    bool pointer(const PointerPost& event) override;
    bool scroll(PlanePoint point, std::int64_t dy, std::int64_t dx, Modifiers flags) override;
    bool key(std::uint16_t virtualKey, KeyDirection direction, Modifiers flags, OptionRole option) override;
    bool flagsChanged(std::uint16_t virtualKey, KeyDirection direction, Modifiers flags) override;
    void textComing(const std::u16string& text) override;
    bool text(const std::u16string& chunk) override;
    void textEnded() override;
    void stopWhen(std::function<bool()> stopped) override { stopped_ = std::move(stopped); }

private:
    using KeyCodes = std::set<unsigned>;

    KeyCodes modifierKeys(Modifiers flags, OptionRole option) const;
    // Presses and releases modifier keys until exactly `wanted` are down; answers what was down.
    KeyCodes hold(const KeyCodes& wanted);
    void press(unsigned keyCode, KeyDirection direction);
    void moveTo(PlanePoint point);
    void moveUnlessThere(PlanePoint point);
    void moveBeforePress(PlanePoint point);
    void typeScalars(const std::u32string& scalars);
    // Binds `characters` (as many as the spare keys hold) in one keymap change.
    void bindSpareKeys(const std::vector<char32_t>& characters);
    // Writes the spare keys: each slot of `assignment` carries its character, the rest nothing.
    void writeSpareKeys(const std::map<char32_t, unsigned>& assignment);
    // Waits until the window with the keyboard has read the keys typed through the bound set.
    void settleTyping();
    // The client window that has the keyboard focus, when it lists _NET_WM_PING.
    std::optional<Window> pingableFocus();
    // Pings `window` and waits at most kPingWait for its answer; whether it came.
    bool ping(Window window);
    // Sleeps `time`, or less once stopped.
    void pause(std::chrono::milliseconds time);
    bool stopped() const { return stopped_ && stopped_(); }
    static unsigned long keySymbol(char32_t scalar);

    X11Connection connection_;
    KeyCodes down_;     // modifier keys this poster holds now
    KeyCodes held_;     // the modifier keys the phone holds (its modifier key presses)
    KeyCodes keysDown_; // other keys pressed and not yet released
    std::set<unsigned> buttonsDown_;
    std::optional<std::pair<int, int>> placed_; // where this poster last moved the pointer
    // Where this poster's last press went, until the pointer moves or a release goes.
    std::optional<std::pair<int, int>> pressedAt_;
    std::function<bool()> stopped_;
    Atom wmProtocols_ = None, netWMPing_ = None;
    unsigned long pings_ = 0; // the stamp of the last ping sent
    unsigned shift_ = 0, control_ = 0, alt_ = 0, levelThree_ = 0;
    std::int64_t pendingDy_ = 0;
    std::int64_t pendingDx_ = 0;
    // A slot is one level of a spare key: key code × kSlotsPerKey + level.
    static constexpr unsigned kSlotsPerKey = 2;

    // Key codes the keymap leaves empty (or that carry this poster's characters), read with each
    // text; their slots on the levels a bound key gets; the characters bound now, by slot;
    // whether keys were typed through them since the last change.
    std::vector<unsigned> spareKeys_;
    std::vector<unsigned> spareSlots_;
    unsigned slotLevels_ = 1;
    int slotType_ = 0; // the key type of a bound key
    std::map<char32_t, unsigned> bound_;
    // The text whose chunks come now, and how far they have come: a set binds the characters of
    // the chunks ahead too, not only those of the chunk in hand.
    std::u32string upcoming_;
    std::size_t upcomingAt_ = 0;
    std::optional<std::chrono::steady_clock::time_point> lastMappingChange_;
    bool typedOnBound_ = false;
};

} // namespace skarvo
