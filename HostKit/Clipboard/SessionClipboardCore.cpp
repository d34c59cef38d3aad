// SessionClipboardCore.cpp
#include "HostKit/Clipboard/SessionClipboardCore.hpp"

#include "HostKit/Clipboard/SessionClipboardBridge.hpp"

#include <asio/post.hpp>

#include <utility>

namespace skarvo {
namespace {

// Carries clipboard contents both ways as a chain of callbacks that return to the strand. Going
// out, tick() or request() starts a read, its continuation sends or refuses the content, and
// pumpChunk() lets the queued chunks go one by one. Coming in, begin() and receive() fill the
// receiver, store() hands the content to the clipboard, and written() pastes or reports it. A read
// or chunk completion older than the current generation_ is ignored, while isBusy_ and
// pendingWrites_ hold the watch back.
constexpr std::chrono::nanoseconds kWatchPeriod = SessionClipboardBridge::kWatchPeriod;

// The reasons a phone may give for its transfer; begin() refuses the others as invalid. The switch
// has no default, so a compiler can warn when a reason is added, and the last return covers a
// value outside the enumeration.
bool isPhoneReason(ClipboardReason reason) {
    switch (reason) {
    case ClipboardReason::paste:
    case ClipboardReason::store: return true;
    case ClipboardReason::copied:
    case ClipboardReason::changed:
    case ClipboardReason::requested: return false;
    }
    return false;
}

} // namespace

// toStrand_ is built from the member strand_, which is declared before it and so already holds the
// executor moved out of the parameter.
SessionClipboardCore::SessionClipboardCore(asio::any_io_executor strand, asio::any_io_executor reads,
                                           std::shared_ptr<HostClipboard> clipboard,
                                           std::shared_ptr<const NanosClock> uptime, const ClipboardSettings& settings,
                                           ClipboardBridge::Output output, std::stop_token hostStop)
    : strand_(std::move(strand)), toStrand_(strand_), reads_(std::move(reads)), clipboard_(std::move(clipboard)),
      uptime_(std::move(uptime)), output_(std::move(output)), settings_(settings), hostStop_(std::move(hostStop)) {}

void SessionClipboardCore::announce() {
    if (isStopped_ || !output_.send)
        return;
    output_.send(ControlMessage{ControlMessage::ClipboardSettings{settings_}});
}

void SessionClipboardCore::apply(const ClipboardSettings& settings) {
    if (isStopped_ || settings == settings_)
        return;
    settings_ = settings;
    if (!settings_.isEnabled) {
        // Everything under way ends here; a chunk already with the session still leaves.
        receiver_.reset();
        // Moves the generation on, so a read under way or a chunk's completion finds itself
        // outdated.
        forget();
        copyDeadline_.reset();
    }
    // Whatever was copied under the old settings counts as seen. If sharing is switched on at
    // count 12, the watch first offers the change to 13, not what was copied while sharing was
    // off.
    seenChangeCount_ = clipboard_->changeCount();
    announce();
    updateWatch();
}

// --- The watch ------------------------------------------------------------------------------

void SessionClipboardCore::updateWatch() {
    // An open copy window needs the watch even when nothing is streamed; without a window it runs
    // only while streaming with every copy shared.
    const bool wanted =
        !isStopped_ && settings_.isEnabled &&
        (copyDeadline_.has_value() ||
         (isStreaming_ && settings_.macToPhone == ClipboardSettings::HostToPhone::everyCopy));
    // The timer's existence is the record of whether the watch runs, so repeated calls leave a
    // running period undisturbed.
    if (wanted == (watchTimer_ != nullptr))
        return;
    if (!wanted) {
        watchTimer_->cancel();
        watchTimer_.reset();
        return;
    }
    // Each start makes a new timer, so that armWatch() can tell a leftover completion of the
    // previous one by its pointer.
    watchTimer_ = std::make_shared<asio::steady_timer>(strand_);
    watchTimer_->expires_after(kWatchPeriod);
    armWatch(watchTimer_);
}

void SessionClipboardCore::armWatch(const std::shared_ptr<asio::steady_timer>& timer) {
    timer->async_wait([weak = weak_from_this(), timer](std::error_code error) {
        const std::shared_ptr<SessionClipboardCore> self = weak.lock();
        // A completion queued before a cancel still reports success: only the timer in use ticks.
        if (error || !self || self->watchTimer_ != timer)
            return;
        // The next tick is due a period after this one was, whatever the tick itself costs.
        timer->expires_at(timer->expiry() + kWatchPeriod);
        // Armed before tick(), so that a tick that ends the watch through updateWatch() cancels
        // this wait too.
        self->armWatch(timer);
        self->tick();
    });
}

void SessionClipboardCore::tick() {
    const std::int64_t changeCount = clipboard_->changeCount();
    const UptimeClock::time_point at = now();
    if (changeCount == seenChangeCount_) {
        // The window is closed here only when nothing has changed; a change found after the
        // deadline is handled below as an ordinary one.
        if (copyDeadline_ && at >= *copyDeadline_) {
            copyDeadline_.reset();
            updateWatch();
        }
        return;
    }
    // A change while the phone's content is being written may be that write: its answer names
    // the count to account for, and a later tick sees any other program's change after it.
    if (pendingWrites_ > 0 || isBusy_)
        return;
    // Marked as seen before the read starts: a copy made during the read has another count, so a
    // watch still running picks it up later.
    seenChangeCount_ = changeCount;
    // The first change uses the window up, so one copy on the phone labels at most one change as
    // its own. If only the window wanted the watch, the next call ends it.
    const std::optional<UptimeClock::time_point> deadline = std::exchange(copyDeadline_, std::nullopt);
    updateWatch();
    // The tick's time decides, not the moment of the copy. With a deadline at 10.0 s, a change
    // seen at 9.9 s is `copied`, and one seen at exactly 10.0 s is `changed`.
    const ClipboardReason reason = deadline && at < *deadline ? ClipboardReason::copied : ClipboardReason::changed;
    isBusy_ = true;
    startRead([reason](SessionClipboardCore& self, const ReadResult& result) { self.offerHostCopy(result, reason); });
}

// Reads on the task thread and runs the continuation back on the strand. The caller sets isBusy_
// first; it is cleared when the answer arrives, or by forget() if the read is outdated.
void SessionClipboardCore::startRead(Continuation continuation) {
    const std::uint64_t generation = generation_;
    // The read holds the clipboard, never this core: a session that has stopped is not kept by
    // a read that waits on another program, and its stop (or the host's) ends that wait.
    asio::post(reads_, [weak = weak_from_this(), clipboard = clipboard_, toStrand = toStrand_,
                        sessionStop = readStop_.get_token(), hostStop = hostStop_, generation,
                        continuation = std::move(continuation)]() mutable {
        // Joins the session's and the host's stop into the one token that read() takes. A callback
        // registered on a token already triggered runs at once, so a read that was still queued at
        // the stop is skipped below. `stop` is declared first because both callbacks refer to it
        // until they are destroyed.
        std::stop_source stop;
        const std::stop_callback sessionStopped(sessionStop, [&stop] { stop.request_stop(); });
        const std::stop_callback hostStopped(hostStop, [&stop] { stop.request_stop(); });
        ReadResult result{ReadResult::Empty{}};
        if (!stop.stop_requested()) {
            try {
                result = clipboard->read(stop.get_token());
            } catch (const std::exception&) {
                // A clipboard that cannot be read holds nothing the phone could get.
            }
        }
        if (stop.stop_requested())
            return; // given up: nothing was read
        toStrand.post([weak, generation, continuation = std::move(continuation), result = std::move(result)] {
            const std::shared_ptr<SessionClipboardCore> self = weak.lock();
            if (!self || generation != self->generation_)
                return;
            // Cleared only after the generation check, since a newer read or transfer may own the
            // flag by now, and before the continuation, since send() sets it again.
            self->isBusy_ = false;
            if (self->settings_.isEnabled)
                continuation(*self, result);
        });
    });
}

// Handles a change the watch found. The phone hears of a refusal only when its own copy prompted
// the change; other changes are dropped silently, and so are empty and unsupported contents in
// either case.
void SessionClipboardCore::offerHostCopy(const ReadResult& result, ClipboardReason reason) {
    const bool afterPhoneCopy = reason == ClipboardReason::copied;
    switch (result.kind()) {
    case ReadResult::Kind::tooLarge:
        if (afterPhoneCopy)
            sendResult(std::nullopt, ClipboardResult::Outcome::tooLarge);
        return;
    case ReadResult::Kind::invalid:
        if (afterPhoneCopy)
            sendResult(std::nullopt, ClipboardResult::Outcome::invalid);
        return;
    case ReadResult::Kind::empty:
    case ReadResult::Kind::unsupported: return;
    case ReadResult::Kind::content: {
        const auto& read = std::get<ReadResult::Content>(result.value);
        // Any mark stops an automatic offer, even after the phone's copy. answerRequest() is more
        // lenient: it holds back only concealed content, and only when the phone did not ask for
        // it.
        if (!read.marks.isEmpty()) {
            if (afterPhoneCopy)
                sendResult(std::nullopt, ClipboardResult::Outcome::concealed);
            return;
        }
        if (settings_.sendsAutomatically(reason, read.marks))
            send(read.content, reason, false);
        return;
    }
    }
}

// --- Requests -------------------------------------------------------------------------------

void SessionClipboardCore::request(bool includeConcealed) {
    if (isStopped_)
        return;
    if (!settings_.isEnabled) {
        sendResult(std::nullopt, ClipboardResult::Outcome::disabled);
        return;
    }
    // A request is refused, not queued, while a read or an outgoing transfer is under way.
    if (isBusy_) {
        sendResult(std::nullopt, ClipboardResult::Outcome::busy);
        return;
    }
    seenChangeCount_ = clipboard_->changeCount(); // the watch does not send this state again
    isBusy_ = true;
    startRead([includeConcealed](SessionClipboardCore& self, const ReadResult& result) {
        self.answerRequest(result, includeConcealed);
    });
}

// Unlike offerHostCopy(), this answers in every case, with either the content or a result that
// says why there is none.
void SessionClipboardCore::answerRequest(const ReadResult& result, bool includeConcealed) {
    switch (result.kind()) {
    case ReadResult::Kind::tooLarge: sendResult(std::nullopt, ClipboardResult::Outcome::tooLarge); return;
    case ReadResult::Kind::invalid: sendResult(std::nullopt, ClipboardResult::Outcome::invalid); return;
    case ReadResult::Kind::empty: sendResult(std::nullopt, ClipboardResult::Outcome::empty); return;
    case ReadResult::Kind::unsupported: sendResult(std::nullopt, ClipboardResult::Outcome::unsupported); return;
    case ReadResult::Kind::content: {
        const auto& read = std::get<ReadResult::Content>(result.value);
        const bool isConcealed = read.marks.contains(ClipboardMarks::concealed);
        if (isConcealed && !includeConcealed) {
            sendResult(std::nullopt, ClipboardResult::Outcome::concealed);
            return;
        }
        // Transient and generated contents were asked for: they go.
        send(read.content, ClipboardReason::requested, isConcealed);
        return;
    }
    }
}

// --- Sending --------------------------------------------------------------------------------

void SessionClipboardCore::send(const ClipboardContent& content, ClipboardReason reason, bool isConcealed) {
    // Has to come before generation_ is passed to pumpChunk() below; a completion of the abandoned
    // transfer then carries an older number and cannot pull chunks from the new queue.
    forget(); // chunks of an earlier transfer still under way are abandoned
    const std::uint32_t id = ++nextTransferID_; // wraps to 0 after 4,294,967,295
    if (output_.send)
        output_.send(ControlMessage{
            ControlMessage::Clipboard{ClipboardTransfer::forContent(id, reason, content, isConcealed)}});
    const std::vector<ClipboardChunk> chunks = ClipboardTransfer::chunks(content, id);
    outbox_.assign(chunks.begin(), chunks.end());
    sending_ = Sending{content.formats(), content.byteCount(), reason, now()};
    // forget() has just cleared the flag; it stays set until the last chunk's completion, which
    // keeps the watch and further requests from starting a read.
    isBusy_ = true;
    pumpChunk(generation_);
}

// Sends one chunk and is called again by its completion. Three chunks therefore take four calls:
// three send, and the fourth finds the queue empty and ends the transfer.
void SessionClipboardCore::pumpChunk(std::uint64_t generation) {
    if (generation != generation_ || isStopped_)
        return;
    if (outbox_.empty()) {
        isBusy_ = false;
        finishSend();
        return;
    }
    ClipboardChunk chunk = std::move(outbox_.front());
    outbox_.pop_front();
    if (!output_.sendChunk)
        return;
    // The completion may run inside sendChunk (a closed session); going round the strand keeps
    // a long transfer from growing the stack.
    output_.sendChunk(std::move(chunk), [weak = weak_from_this(), strand = strand_, generation] {
        asio::post(strand, [weak, generation] {
            if (const std::shared_ptr<SessionClipboardCore> self = weak.lock())
                self->pumpChunk(generation);
        });
    });
}

void SessionClipboardCore::finishSend() {
    const std::optional<Sending> sent = std::exchange(sending_, std::nullopt);
    if (!sent || !output_.report)
        return;
    // Counted in nanoseconds and divided as a double to keep fractions of a millisecond:
    // 12,500,000 ns is reported as 12.5.
    const double millis = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                  now() - sent->startedAt)
                                                  .count()) /
                          1'000'000.0;
    output_.report(HostEvent{HostEvent::ClipboardSent{sent->formats, sent->byteCount, sent->reason, millis}});
}

// Abandons the outgoing side only: the receiver, the copy window and pending writes are left
// alone, so a new outgoing transfer does not disturb one coming in. A read started at generation 4
// finds 5 and returns without clearing isBusy_, which is why the flag is cleared here.
void SessionClipboardCore::forget() {
    ++generation_;
    outbox_.clear();
    sending_.reset();
    isBusy_ = false;
}

// --- Receiving ------------------------------------------------------------------------------

void SessionClipboardCore::begin(const ClipboardTransfer& transfer) {
    if (isStopped_)
        return;
    if (!settings_.isEnabled) {
        // Chunks collected for an earlier header are dropped as well.
        receiver_.reset();
        sendResult(transfer.id, ClipboardResult::Outcome::disabled);
        return;
    }
    // A header of another reason leaves a transfer in progress alone; one that reaches the
    // receiver replaces it.
    if (isPhoneReason(transfer.reason) && receiver_.begin(transfer))
        return;
    sendResult(transfer.id, ClipboardResult::Outcome::invalid);
}

void SessionClipboardCore::receive(const ClipboardChunk& chunk) {
    if (isStopped_)
        return;
    ClipboardReceiver::Event event = receiver_.receive(chunk);
    switch (event.kind()) {
    case ClipboardReceiver::Event::Kind::pending: return;
    case ClipboardReceiver::Event::Kind::failed:
        sendResult(std::get<ClipboardReceiver::Event::Failed>(event.value).transfer.id,
                   ClipboardResult::Outcome::invalid);
        return;
    case ClipboardReceiver::Event::Kind::complete: {
        auto& complete = std::get<ClipboardReceiver::Event::Complete>(event.value);
        // Asked again once the content is complete, as sharing or the pairing may have ended while
        // the chunks came in. Without a pairing check to call, the content is refused.
        if (!settings_.isEnabled || !output_.isStillPaired || !output_.isStillPaired()) {
            sendResult(complete.transfer.id, ClipboardResult::Outcome::disabled);
            return;
        }
        store(complete.transfer, std::move(complete.content));
        return;
    }
    }
}

void SessionClipboardCore::store(const ClipboardTransfer& transfer, ClipboardContent content) {
    // A count and not a flag, since a second transfer can complete before the first write is
    // answered; tick() holds back until both answers are in.
    ++pendingWrites_;
    // The answer comes on the clipboard's thread; the paste waits for it, since Ctrl+V before
    // the clipboard holds the content would paste the old one. The bytes themselves move on to
    // the clipboard: the answer keeps only what the event tells.
    auto answer = [weak = weak_from_this(), toStrand = toStrand_, id = transfer.id, reason = transfer.reason,
                   formats = content.formats(), byteCount = content.byteCount()](std::optional<std::int64_t> changeCount) {
        toStrand.post([weak, id, reason, formats, byteCount, changeCount] {
            if (const std::shared_ptr<SessionClipboardCore> self = weak.lock())
                self->written(id, reason, formats, byteCount, changeCount);
        });
    };
    clipboard_->write(std::move(content), std::move(answer));
}

void SessionClipboardCore::written(std::uint32_t transferID, ClipboardReason reason,
                                   const std::vector<ClipboardFormat>& formats, std::int64_t byteCount,
                                   std::optional<std::int64_t> changeCount) {
    // Comes before the early returns, so a failed write does not hold the watch back for good.
    --pendingWrites_;
    if (isStopped_)
        return;
    if (!changeCount) {
        // The clipboard could not take it (the display is gone): nothing was stored.
        sendResult(transferID, ClipboardResult::Outcome::disabled);
        return;
    }
    // If the seen count was 7 and this write made it 8, the next tick compares 8 with 8 and offers
    // nothing.
    seenChangeCount_ = *changeCount; // the bridge's own write is not offered back
    if (reason != ClipboardReason::paste || !output_.paste) {
        finishStore(transferID, formats, byteCount, false);
        return;
    }
    // The callback works on the core directly, without posting to the strand, so `paste` must
    // complete there.
    output_.paste([weak = weak_from_this(), transferID, formats, byteCount](bool pasted) {
        if (const std::shared_ptr<SessionClipboardCore> self = weak.lock(); self && !self->isStopped_)
            self->finishStore(transferID, formats, byteCount, pasted);
    });
}

// A paste that failed is still answered as `stored`, because the clipboard does hold the content
// by then.
void SessionClipboardCore::finishStore(std::optional<std::uint32_t> transferID, const std::vector<ClipboardFormat>& formats,
                                       std::int64_t byteCount, bool pasted) {
    if (output_.report)
        output_.report(HostEvent{HostEvent::ClipboardReceived{formats, byteCount, pasted}});
    sendResult(transferID, pasted ? ClipboardResult::Outcome::pasted : ClipboardResult::Outcome::stored);
}

// Results without a transfer ID concern the desktop's own clipboard, not a transfer from the
// phone. The two successes raise no withheld event, as finishStore() has already reported them.
void SessionClipboardCore::sendResult(std::optional<std::uint32_t> transferID, ClipboardResult::Outcome outcome) {
    if (outcome != ClipboardResult::Outcome::stored && outcome != ClipboardResult::Outcome::pasted &&
        output_.report)
        output_.report(HostEvent{HostEvent::ClipboardWithheld{outcome}});
    if (output_.send)
        output_.send(ControlMessage{ControlMessage::ClipboardResult{ClipboardResult{transferID, outcome}}});
}

// Final: nothing sets isStopped_ back, and a triggered stop source stays triggered, so a stopped
// core cannot be started again.
void SessionClipboardCore::stop() {
    isStopped_ = true;
    toStrand_.close();
    readStop_.request_stop();
    // Callbacks already queued on the strand are not removed; the new generation makes the reads
    // and chunk completions among them do nothing.
    forget();
    receiver_.reset();
    copyDeadline_.reset();
    if (watchTimer_) {
        watchTimer_->cancel();
        watchTimer_.reset();
    }
}

} // namespace skarvo
