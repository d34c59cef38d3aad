// InputInjector.hpp
//
// Puts the phone's input into the streamed window: pointer, keys, text and shortcuts. One per
// started or restarted capture; when it goes away it releases the modifier keys it still holds.
// Called on the session's strand, where every call returns at once: the injecting itself runs in
// order on the injector's own queue, and answers come back on that queue (hop to the strand).
// The input of one injector is delivered before any of the injector made after it.
#pragma once

#include "HostKit/Core/CaptureGeometry.hpp"
#include "HostKit/Core/ShortcutRoute.hpp"
#include "StreamCore/Messages/InputEvent.hpp"
#include "StreamCore/Shortcuts/KeyCombo.hpp"
#include "StreamCore/Windows/PlaneRect.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace skarvo {

class InputInjector {
public:
    virtual ~InputInjector() = default;

    using RouteAnswer = std::function<void(ShortcutRoute route)>;
    // The layout's ID ("" when there is none) and the combos it cannot deliver.
    using UnavailableAnswer = std::function<void(std::string layoutID, std::vector<KeyCombo> unavailable)>;
    using LayoutAnswer = std::function<void(std::string layoutID)>;

    // Posts a cleaned event (InputEvent::sanitized) to the window, bringing it forward where needed.
    virtual void apply(const InputEvent& event) = 0;
    // Whether apply() would refuse a text of `maxBytes` bytes now for want of room; a text refused
    // here counts as refused there. The session asks before it decodes a text.
    virtual bool refusesText(std::size_t maxBytes) {
        (void)maxBytes;
        return false;
    }
    // Delivers a shortcut by menu item or key stroke; answers the route taken.
    virtual void deliver(const KeyCombo& combo, RouteAnswer answer) = 0;
    // Those combos that cannot be delivered on the current keyboard layout.
    virtual void unavailableShortcuts(const std::vector<KeyCombo>& combos, UnavailableAnswer answer) = 0;
    // The current keyboard layout's ID; empty when there is none.
    virtual void currentKeyboardLayoutID(LayoutAnswer answer) = 0;
    // Re-reads the window's frame and the capture geometry; with force at once.
    virtual void refreshFrame(bool force) = 0;
    // After the stream followed a tab in place: input goes to this window from now on, and its
    // frame is read again at the next event.
    virtual void retarget(std::uint32_t windowID) = 0;
    // The stream stopped with the phone still there: what was queued before is still delivered,
    // in order, to this window once the injector is dropped. Dropped without this, the injector
    // cuts its queue short (the phone has gone).
    virtual void finishQueued() {}
};

class InputInjectorFactory {
public:
    virtual ~InputInjectorFactory() = default;
    // `geometry` reads the stream's capture geometry, through which points are mapped.
    virtual std::shared_ptr<InputInjector> make(std::uint32_t windowID, std::int32_t pid, const PlaneRect& frame,
                                                CaptureGeometryProvider geometry) = 0;
    // The server stops: injectors still delivering what was queued before their stream stopped
    // type no more.
    virtual void stopQueuedInput() {}
};

} // namespace skarvo
