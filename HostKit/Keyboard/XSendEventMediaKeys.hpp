// XSendEventMediaKeys.hpp
//
// Media-key events for one process: synthetic KeyPress and KeyRelease events of the key's keysym
// (XSendEvent) to each top-level window the process owns (its owner told by the server's client
// ids, else by _NET_WM_PID). XTest cannot aim at a process, and many toolkits ignore synthetic
// key events, so this reaches only programs that take them. The key must be on the keymap.
//
// A lock keeps one post at a time on the connection.
#pragma once

#include "HostKit/X11/Connection.hpp"
#include "HostKit/Platform/MediaKeyEventPoster.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace skarvo {

class XSendEventMediaKeys final : public MediaKeyEventPoster {
public:
    static std::shared_ptr<XSendEventMediaKeys> open(const std::string& displayName, std::int32_t pid);

    bool mayPost() override;
    // False when the key is not on the keymap or the process has no window.
    bool post(const MediaKeyEvent& event) override;

private:
    XSendEventMediaKeys(std::optional<X11Connection> connection, std::int32_t pid)
        : connection_(std::move(connection)), pid_(pid) {}

    std::mutex lock_;
    std::optional<X11Connection> connection_;
    std::int32_t pid_;
};

} // namespace skarvo
