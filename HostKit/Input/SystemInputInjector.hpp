// SystemInputInjector.hpp
//
// The input injector over the desktop's event poster. Points of the streamed picture are mapped
// through the capture's geometry onto the window's content on screen, read afresh at most every
// 250 ms (at once for presses and focusing). Key-downs, modifier presses, text and shortcuts go
// only to the streamed application: synthetic keys follow the keyboard focus, so the window is
// activated first, and when its application still does not own the keyboard after 300 ms (another
// window kept the focus, or a client holds a keyboard grab) they are dropped rather than typed
// into whatever has the focus. Key-ups and modifier releases always go out, so nothing stays
// pressed. Pointer events are positional and always go; a press first brings the window forward
// and waits (as long) for it to become active, so that it does not land on a window in front. A
// release at the picture point of its press, with no drag between, goes where the press went:
// a tap that moved by a pixel on the way reads as a drag to some toolkits. Points on the
// picture's far edges map to the last pixel inside the window. Typed text and shortcuts are
// never logged.
//
// Everything here waits on the desktop (the focus wait sleeps), so it runs on the queue of the
// QueuedInputInjector that owns it, never on a session's strand; it releases its held modifier
// keys when it goes. Once `stopping` answers true its owner has gone with the phone's session:
// the event in hand is cut short (a text ends at its next chunk), and the window is no longer
// activated nor waited for. Once `streamEnded` answers true the stream that made it has ended
// (what it queued still runs): a menu walk in hand ends at its next call, and none is begun, so
// that an application slow to answer holds up neither the injector's queue nor the stream's
// after it; a shortcut whose menus were not read goes as its key stroke.
//
// Asking the desktop all that takes several round trips, which a tap would wait for on its way.
// Once a check has found the window's application owning the keyboard and the window in front,
// and read its frame after, that stands for as long as the keyboard focus can tell that nothing
// changed on the desktop since (focus, the active window, a grab, any window mapped, moved or
// restacked) and the capture's geometry is the same: presses, keys and points then go without
// asking again.
#pragma once

#include "HostKit/Input/ShortcutPlanner.hpp"
#include "HostKit/Platform/EventPoster.hpp"
#include "HostKit/Platform/InputInjector.hpp"
#include "HostKit/Platform/KeyboardFocus.hpp"
#include "HostKit/Platform/WindowCatalog.hpp"
#include "HostKit/Platform/WindowSystem.hpp"
#include "StreamCore/Input/MenuKeyEquivalents.hpp"
#include "StreamCore/Wire/NanosClock.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <set>

namespace skarvo {

struct InjectorBackends {
    std::shared_ptr<WindowCatalog> windows;      // frames and content location
    std::shared_ptr<WindowSystem> windowSystem;  // activation
    std::shared_ptr<ShortcutPlanner> planner;
    std::shared_ptr<MenuSource> menus;
    std::shared_ptr<const NanosClock> clock;     // uptime
    std::function<void(std::chrono::nanoseconds)> sleep;
    // Each injector gets a poster and a focus reader of its own.
    std::function<std::shared_ptr<EventPoster>()> makePoster;
    std::function<std::shared_ptr<KeyboardFocus>()> makeFocus;
};

class SystemInputInjector {
public:
    static constexpr std::chrono::milliseconds kFrameRefresh{250};
    static constexpr std::chrono::milliseconds kFocusWait{300};
    static constexpr std::chrono::milliseconds kFocusPoll{20};
    static constexpr std::size_t kTextChunkUnits = 20;

    SystemInputInjector(const InjectorBackends& backends, std::uint32_t windowID, std::int32_t pid,
                        const PlaneRect& frame, CaptureGeometryProvider geometry,
                        std::function<bool()> stopping = {}, std::function<bool()> streamEnded = {});
    ~SystemInputInjector();

    void apply(const InputEvent& event);
    ShortcutRoute deliver(const KeyCombo& combo);
    std::vector<KeyCombo> unavailableShortcuts(const std::vector<KeyCombo>& combos);
    std::string currentKeyboardLayoutID();
    void refreshFrame(bool force);
    void retarget(std::uint32_t windowID);
    // Nothing came for a while: the poster gives back what typing borrowed.
    void idle();
    // Reads what the desktop told of its changes while nothing came; whether it still watches.
    bool tidy() { return settled(); }

    // The screen point of a picture point.
    PlanePoint screenPoint(double x, double y);
    // The UTF-16 chunks text is posted in: 20 units each, never splitting a surrogate pair.
    static std::vector<std::u16string> chunks(const std::u16string& units);

private:
    // Whether the window was found owning the keyboard and in front, its frame read after, and
    // nothing changed since.
    bool settled();
    // Brings the window forward for a press unless settled, then reads its frame.
    void preparePress();
    // Activates the window unless its application owns the keyboard; answers whether it does.
    bool focusWindow();
    void activate();
    // Polls until the window's application owns the keyboard, for at most kFocusWait.
    bool awaitKeyboard();
    bool ownsKeyboard();
    bool stopping() const { return stopping_ && stopping_(); }
    Modifiers heldFlags() const;
    void pointer(PointerPost::Type type, double x, double y, std::int64_t clickState);
    void pointerAt(PointerPost::Type type, PlanePoint point, std::int64_t clickState);
    void key(const InputEvent::Key& key);

    InjectorBackends backends_;
    std::shared_ptr<EventPoster> poster_;
    std::shared_ptr<KeyboardFocus> focus_;
    MenuKeyEquivalents menus_;
    std::uint32_t windowID_;
    std::int32_t pid_;
    CaptureGeometryProvider geometry_;
    std::function<bool()> stopping_;
    PlaneRect frame_;
    PlaneRect area_;
    PlaneRect content_{0, 0, 1, 1};
    std::optional<UptimeClock::time_point> frameCheckedAt_; // the last refresh; none: never
    // The capture's geometry when the frame was read; whether the window was settled then.
    std::optional<CaptureGeometry> geometryRead_;
    bool settled_ = false;
    std::set<std::uint16_t> heldModifierKeys_;
    std::int64_t clickCount_ = 1;
    // The picture point of the last press and where it went on screen, until a drag or release.
    struct Press {
        double x = 0, y = 0;
        PlanePoint point;
    };
    std::optional<Press> press_;
};

} // namespace skarvo
