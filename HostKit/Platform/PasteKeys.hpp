// PasteKeys.hpp
//
// How the clipboard is pasted into a given window. Most applications paste with Control+V;
// terminal emulators take Control+V as a literal character and paste with Control+Shift+V, and
// the xterm family has no key for the clipboard at all: Shift+Insert pastes the primary
// selection there. Where the host cannot tell, nothing is pressed and the phone hears that its
// content was stored, not pasted.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace skarvo {

enum class PasteKey {
    controlV,
    controlShiftV,
    shiftInsert, // pastes the primary selection, which must hold the content first
};

class PasteKeys {
public:
    virtual ~PasteKeys() = default;
    // The key that pastes into the window; none when the host cannot know it. Cheap enough for
    // a strand (one property read).
    virtual std::optional<PasteKey> keyFor(std::uint32_t windowID) = 0;
    // Presses Shift+Insert in the window, bringing it forward first, off the caller's thread;
    // `done` hears whether the keys went to it (on another thread).
    virtual void pressShiftInsert(std::uint32_t windowID, std::function<void(bool pressed)> done) = 0;
};

} // namespace skarvo
