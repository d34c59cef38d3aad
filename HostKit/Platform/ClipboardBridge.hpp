// ClipboardBridge.hpp
//
// A session's clipboard sharing with the phone: transfers in both directions, the settings the
// phone is told, and the watch that sends the desktop clipboard after a copy. Made on the
// session's strand at first use and used only there.
#pragma once

#include "HostKit/Core/HostEvent.hpp"
#include "HostKit/Platform/HostClipboard.hpp"
#include "StreamCore/Clipboard/ClipboardChunk.hpp"
#include "StreamCore/Clipboard/ClipboardSettings.hpp"
#include "StreamCore/Clipboard/ClipboardTransfer.hpp"
#include "StreamCore/Common/UptimeClock.hpp"
#include "StreamCore/Messages/ControlMessage.hpp"

#include <asio/any_io_executor.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace skarvo {

class ClipboardBridge {
public:
    struct Output {
        std::function<void(ControlMessage message)> send;
        // The completion runs once the chunk has left; never after a failed send.
        std::function<void(ClipboardChunk chunk, std::function<void()> completion)> sendChunk;
        // Pastes into the streamed window and answers, on the strand, whether it was delivered (false
        // without a stream); the answer may never come once the session has closed.
        std::function<void(std::function<void(bool pasted)> done)> paste;
        std::function<bool()> isStillPaired;
        std::function<void(HostEvent event)> report;
    };

    virtual ~ClipboardBridge() = default;

    virtual const ClipboardSettings& settings() const = 0;
    // At authorisation: notes the clipboard's current change count as seen, tells the phone the
    // settings (`clipboardSettings`) and re-evaluates the watch.
    virtual void announce() = 0;
    // Nothing when equal; otherwise stores them, tells the phone and re-evaluates the watch.
    virtual void apply(const ClipboardSettings& settings) = 0;
    virtual void begin(const ClipboardTransfer& transfer) = 0;
    virtual void receive(const ClipboardChunk& chunk) = 0;
    virtual void request(bool includeConcealed) = 0;

    virtual void setSeenChangeCount(std::int64_t changeCount) = 0;
    // The end of the copy window on the uptime clock: a change seen before it was caused by the
    // phone's copy. None closes the window.
    virtual void setCopyDeadline(std::optional<UptimeClock::time_point> deadline) = 0;
    virtual void setStreaming(bool isStreaming) = 0;
    // Starts or stops the clipboard watch after the fields above changed.
    virtual void updateWatch() = 0;
    // Ends transfers, the outbox and the watch.
    virtual void stop() = 0;
};

class ClipboardBridgeFactory {
public:
    virtual ~ClipboardBridgeFactory() = default;
    virtual std::unique_ptr<ClipboardBridge> make(asio::any_io_executor strand, std::shared_ptr<HostClipboard> pasteboard,
                                                  const ClipboardSettings& settings, ClipboardBridge::Output output) = 0;
};

} // namespace skarvo
