// SessionClipboardCore.hpp
//
// The state and steps of SessionClipboardBridge, shared by the bridge and by the work it has
// under way (a clipboard read on the task thread, a write's answer, the watch timer, chunk
// completions), which hold it weakly. Used only on its strand.
#pragma once

#include "HostKit/Executors/ClosablePoster.hpp"
#include "HostKit/Platform/ClipboardBridge.hpp"
#include "StreamCore/Clipboard/ClipboardReceiver.hpp"
#include "StreamCore/Wire/NanosClock.hpp"

#include <asio/steady_timer.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace skarvo {

class SessionClipboardCore final : public std::enable_shared_from_this<SessionClipboardCore> {
public:
    SessionClipboardCore(asio::any_io_executor strand, asio::any_io_executor reads,
                         std::shared_ptr<HostClipboard> clipboard, std::shared_ptr<const NanosClock> uptime,
                         const ClipboardSettings& settings, ClipboardBridge::Output output,
                         std::stop_token hostStop = {});

    const ClipboardSettings& settings() const { return settings_; }
    void announce();
    void apply(const ClipboardSettings& settings);
    void begin(const ClipboardTransfer& transfer);
    void receive(const ClipboardChunk& chunk);
    void request(bool includeConcealed);
    void setSeenChangeCount(std::int64_t changeCount) { seenChangeCount_ = changeCount; }
    void setCopyDeadline(std::optional<UptimeClock::time_point> deadline) { copyDeadline_ = deadline; }
    void setStreaming(bool isStreaming) { isStreaming_ = isStreaming; }
    void updateWatch();
    void stop();
    bool isWatching() const { return watchTimer_ != nullptr; }
    void continueTransferIDsAfter(std::uint32_t id) { nextTransferID_ = id; }

private:
    using ReadResult = HostClipboard::ReadResult;
    using Continuation = std::function<void(SessionClipboardCore&, const ReadResult&)>;

    UptimeClock::time_point now() const { return uptime_->now(); }
    void armWatch(const std::shared_ptr<asio::steady_timer>& timer);
    void tick();
    void startRead(Continuation continuation);
    void offerHostCopy(const ReadResult& result, ClipboardReason reason);
    void answerRequest(const ReadResult& result, bool includeConcealed);
    void send(const ClipboardContent& content, ClipboardReason reason, bool isConcealed);
    void pumpChunk(std::uint64_t generation);
    void finishSend();
    void store(const ClipboardTransfer& transfer, ClipboardContent content);
    void written(std::uint32_t transferID, ClipboardReason reason, const std::vector<ClipboardFormat>& formats,
                 std::int64_t byteCount, std::optional<std::int64_t> changeCount);
    // After the write (and the paste, when one was asked): the event and the phone's result.
    void finishStore(std::optional<std::uint32_t> transferID, const std::vector<ClipboardFormat>& formats,
                     std::int64_t byteCount, bool pasted);
    void sendResult(std::optional<std::uint32_t> transferID, ClipboardResult::Outcome outcome);
    void forget();

    asio::any_io_executor strand_;
    // How the reading and clipboard threads' answers reach the strand: closed when the session
    // stops the bridge, so that late answers are neither posted to a strand whose context may be
    // going away nor hold a copy of it on those threads.
    ClosablePoster toStrand_;
    asio::any_io_executor reads_;
    std::shared_ptr<HostClipboard> clipboard_;
    std::shared_ptr<const NanosClock> uptime_;
    ClipboardBridge::Output output_;
    ClipboardSettings settings_;
    bool isStreaming_ = false;
    std::uint64_t generation_ = 0;
    ClipboardReceiver receiver_;
    std::int64_t seenChangeCount_ = 0;
    std::optional<UptimeClock::time_point> copyDeadline_;
    std::shared_ptr<asio::steady_timer> watchTimer_;
    std::uint32_t nextTransferID_ = 0;
    bool isBusy_ = false;
    std::deque<ClipboardChunk> outbox_;
    // The outgoing transfer, for its event once the last chunk has left.
    struct Sending {
        std::vector<ClipboardFormat> formats;
        std::int64_t byteCount = 0;
        ClipboardReason reason = ClipboardReason::requested;
        UptimeClock::time_point startedAt;
    };
    std::optional<Sending> sending_;
    // Writes of the phone's contents not yet answered by the clipboard.
    int pendingWrites_ = 0;
    bool isStopped_ = false;
    // Ends a read under way: triggered when this session stops; `hostStop_` when the host does.
    std::stop_source readStop_;
    std::stop_token hostStop_;
};

} // namespace skarvo
