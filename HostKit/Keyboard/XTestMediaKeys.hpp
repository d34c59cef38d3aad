// XTestMediaKeys.hpp
//
// Media-key events posted through XTest on a connection of its own, as a keyboard's media keys
// would make them: the key-down and key-up of XF86AudioPlay, XF86AudioNext or XF86AudioPrev.
// Whoever grabbed the key (a desktop's media-key handler) gets it, else the focused window.
// Posting is allowed when the server offers XTest. When no key code carries the keysym, a key
// code the keymap leaves empty is bound to it for the press, with kMappingSettle for clients to
// see each change, and given back after the key-up.
//
// Shared by every session; a lock keeps one press at a time on the connection.
#pragma once

#include "HostKit/X11/Connection.hpp"
#include "HostKit/Platform/MediaKeyEventPoster.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace skarvo {

class XTestMediaKeys final : public MediaKeyEventPoster {
public:
    static constexpr std::chrono::milliseconds kMappingSettle{50};

    // A poster that may not post when the display does not answer or offers no XTest.
    static std::shared_ptr<XTestMediaKeys> open(const std::string& displayName);

    bool mayPost() override;
    bool post(const MediaKeyEvent& event) override;

    // The keysym of a key: XF86AudioPlay, XF86AudioNext, XF86AudioPrev.
    static unsigned long keySymbol(MediaKey key);

private:
    explicit XTestMediaKeys(std::optional<X11Connection> connection) : connection_(std::move(connection)) {}
    unsigned keyCodeFor(unsigned long symbol);
    void giveBackBoundKey();

    std::mutex lock_;
    std::optional<X11Connection> connection_; // none when posting is not possible
    unsigned boundKey_ = 0;                    // a spare key code bound for the press under way
};

} // namespace skarvo
