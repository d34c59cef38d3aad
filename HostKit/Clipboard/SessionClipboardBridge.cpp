// SessionClipboardBridge.cpp
#include "HostKit/Clipboard/SessionClipboardBridge.hpp"

#include "HostKit/Clipboard/SessionClipboardCore.hpp"
#include "HostKit/Platform/MonotonicClock.hpp"

#include <utility>

namespace skarvo {

// Passes each call of a session's bridge straight to a shared core, which the work under way can
// refer to weakly after the bridge itself has gone. The factory builds these bridges and gives
// them its single reading thread and its stop token, so one request on its stop source reaches the
// reads of every session.
SessionClipboardBridge::SessionClipboardBridge(asio::any_io_executor strand, asio::any_io_executor reads,
                                               std::shared_ptr<HostClipboard> clipboard,
                                               std::shared_ptr<const NanosClock> uptime,
                                               const ClipboardSettings& settings, Output output,
                                               std::stop_token hostStop)
    : core_(std::make_shared<SessionClipboardCore>(std::move(strand), std::move(reads), std::move(clipboard),
                                                   std::move(uptime), settings, std::move(output),
                                                   std::move(hostStop))) {}

// Dropping core_ alone would not be enough: a callback that has just locked its weak reference can
// keep the core alive a little longer, and stop() leaves it nothing to do.
SessionClipboardBridge::~SessionClipboardBridge() { core_->stop(); }

const ClipboardSettings& SessionClipboardBridge::settings() const { return core_->settings(); }
void SessionClipboardBridge::announce() { core_->announce(); }
void SessionClipboardBridge::apply(const ClipboardSettings& settings) { core_->apply(settings); }
void SessionClipboardBridge::begin(const ClipboardTransfer& transfer) { core_->begin(transfer); }
void SessionClipboardBridge::receive(const ClipboardChunk& chunk) { core_->receive(chunk); }
void SessionClipboardBridge::request(bool includeConcealed) { core_->request(includeConcealed); }
void SessionClipboardBridge::setSeenChangeCount(std::int64_t changeCount) { core_->setSeenChangeCount(changeCount); }
// Like setStreaming(), this only stores the value; the watch timer starts or ends at the next
// updateWatch().
void SessionClipboardBridge::setCopyDeadline(std::optional<UptimeClock::time_point> deadline) {
    core_->setCopyDeadline(deadline);
}
void SessionClipboardBridge::setStreaming(bool isStreaming) { core_->setStreaming(isStreaming); }
void SessionClipboardBridge::updateWatch() { core_->updateWatch(); }
void SessionClipboardBridge::stop() { core_->stop(); }
bool SessionClipboardBridge::isWatching() const { return core_->isWatching(); }
void SessionClipboardBridge::continueTransferIDsAfter(std::uint32_t id) { core_->continueTransferIDsAfter(id); }

SessionClipboardBridgeFactory::SessionClipboardBridgeFactory(std::shared_ptr<const NanosClock> uptime)
    : uptime_(uptime ? std::move(uptime) : std::make_shared<MonotonicClock>()) {}

// A read still running is ended before its thread is joined, so quitting never waits on another
// program.
SessionClipboardBridgeFactory::~SessionClipboardBridgeFactory() {
    // Must come before the join, which also waits for reads still queued: those see the stop and
    // return without touching the clipboard.
    stopping_.request_stop();
    reads_.join();
}

std::unique_ptr<ClipboardBridge> SessionClipboardBridgeFactory::make(asio::any_io_executor strand,
                                                                     std::shared_ptr<HostClipboard> pasteboard,
                                                                     const ClipboardSettings& settings,
                                                                     ClipboardBridge::Output output) {
    // The executor refers to the factory's pool, so a bridge must not start a read once the
    // factory is gone.
    return std::make_unique<SessionClipboardBridge>(std::move(strand), reads_.get_executor(), std::move(pasteboard),
                                                    uptime_, settings, std::move(output), stopping_.get_token());
}

} // namespace skarvo
