// SessionClipboardBridge.hpp
//
// One session's clipboard sharing with its phone, under the user's settings.
// - Phone to desktop: a `clipboard` header and its chunks are collected by a ClipboardReceiver;
//   the complete content is written to the desktop clipboard and, for `paste`, pasted into the
//   streamed window once the clipboard holds it; the phone hears `clipboardResult`.
// - Desktop to phone: while wanted, a 0.2 s watch compares the clipboard's change count with the
//   last one accounted for. A change within the copy window opened by the phone's copy or cut is
//   `copied`, any other `changed`; the phone may also ask (`clipboardRequest`). The clipboard is
//   read on a task thread, the settings and marks decide whether the content may go, and it
//   goes as a header and 64 KiB chunks with one chunk in flight at a time.
//
// Bound to the session's strand: every call, the watch, read results, write answers and chunk
// completions run there. Reads and chunk completions carry a generation that a new transfer,
// sharing switched off and stop() move on, so late ones do nothing. While a write of the phone's
// content is on its way, the watch waits for its answer, which names the change count of that
// write: the phone's own content is never offered back to it. Contents are never logged; events
// carry formats and byte counts only.
#pragma once

#include "HostKit/Platform/ClipboardBridge.hpp"
#include "StreamCore/Wire/NanosClock.hpp"

#include <asio/thread_pool.hpp>

#include <chrono>
#include <memory>
#include <stop_token>

namespace skarvo {

class SessionClipboardCore;

class SessionClipboardBridge final : public ClipboardBridge {
public:
    static constexpr std::chrono::milliseconds kWatchPeriod{200};

    // `reads` runs the clipboard reads, which wait on other programs; a read ends early when
    // the bridge stops or `hostStop` is triggered.
    SessionClipboardBridge(asio::any_io_executor strand, asio::any_io_executor reads,
                           std::shared_ptr<HostClipboard> clipboard, std::shared_ptr<const NanosClock> uptime,
                           const ClipboardSettings& settings, Output output, std::stop_token hostStop = {});
    // Stops first, so nothing of it runs afterwards.
    ~SessionClipboardBridge() override;

    const ClipboardSettings& settings() const override;
    void announce() override;
    void apply(const ClipboardSettings& settings) override;
    void begin(const ClipboardTransfer& transfer) override;
    void receive(const ClipboardChunk& chunk) override;
    void request(bool includeConcealed) override;
    void setSeenChangeCount(std::int64_t changeCount) override;
    void setCopyDeadline(std::optional<UptimeClock::time_point> deadline) override;
    void setStreaming(bool isStreaming) override;
    void updateWatch() override;
    void stop() override;

    // Whether the watch timer runs.
    bool isWatching() const;
    // The next outgoing transfer takes the ID after `id`; a session starts after 0. For tests of
    // the wrap, which a session reaches only after 4,294,967,295 transfers.
    void continueTransferIDsAfter(std::uint32_t id);

private:
    std::shared_ptr<SessionClipboardCore> core_;
};

// Makes the bridges of a desktop: one reading thread shared by every session, since the
// clipboard answers one read at a time anyway, and a hung owner then holds up only reads.
// Going away, it first ends the read under way and then waits for its thread.
class SessionClipboardBridgeFactory final : public ClipboardBridgeFactory {
public:
    // `uptime` times the copy window; the system's monotonic clock when null.
    explicit SessionClipboardBridgeFactory(std::shared_ptr<const NanosClock> uptime = nullptr);
    ~SessionClipboardBridgeFactory() override;

    std::unique_ptr<ClipboardBridge> make(asio::any_io_executor strand, std::shared_ptr<HostClipboard> pasteboard,
                                          const ClipboardSettings& settings, ClipboardBridge::Output output) override;

private:
    std::shared_ptr<const NanosClock> uptime_;
    std::stop_source stopping_;
    asio::thread_pool reads_{1};
};

} // namespace skarvo
