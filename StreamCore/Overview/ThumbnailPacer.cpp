// ThumbnailPacer.cpp
#include "StreamCore/Overview/ThumbnailPacer.hpp"

#include <algorithm>

namespace skarvo {
namespace {

// Decides which window thumbnails to capture next and hands finished pictures out for sending. An
// id from shown_ waits in due_, schedule moves it to capturing_, and finished takes it out and
// queues its picture in outbox_ for nextToSend. Running captures and queued pictures share one
// limit, so slow sending holds back new captures.
bool holds(const std::vector<std::uint32_t>& ids, std::uint32_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::optional<std::uint32_t> windowOf(const OverviewImage& picture) {
    if (const auto* window = std::get_if<OverviewImage::Subject::Window>(&picture.subject.value))
        return window->id;
    return std::nullopt;
}

} // namespace

void ThumbnailPacer::show(const std::vector<std::uint32_t>& windowIDs, std::int64_t maxPixelSize) {
    shown_.clear();
    for (std::uint32_t id : windowIDs) {
        if (shown_.size() == kMaxShown)
            break;
        // A repeated id takes no place, so kMaxShown counts distinct windows.
        if (!holds(shown_, id))
            shown_.push_back(id);
    }
    maxPixelSize_ = std::clamp(maxPixelSize, kMinPixelSize, kMaxPixelSize);
    refreshAll();
    // Pictures of windows no longer shown would use up room that schedule counts. App icons have
    // no window id and stay.
    std::erase_if(outbox_, [&](const OverviewImage& picture) {
        const std::optional<std::uint32_t> window = windowOf(picture);
        return window && !holds(shown_, *window);
    });
}

void ThumbnailPacer::refreshAll() {
    due_.clear();
    // Skipping windows being captured keeps an id from standing in due_ and capturing_ at once.
    for (std::uint32_t id : shown_)
        if (!capturing_.contains(id))
            due_.push_back(id);
}

void ThumbnailPacer::changed(const std::unordered_set<std::uint32_t>& windowIDs) {
    for (std::uint32_t id : shown_)
        if (windowIDs.contains(id))
            makeDue(id);
}

void ThumbnailPacer::makeDue(std::uint32_t windowID) {
    if (!holds(due_, windowID) && !capturing_.contains(windowID))
        due_.push_back(windowID);
}

void ThumbnailPacer::keepOnly(const IsListed& isListed) {
    std::erase_if(shown_, [&](std::uint32_t id) { return !isListed(id); });
    std::erase_if(due_, [&](std::uint32_t id) { return !isListed(id); });
    std::erase_if(lastCaptured_, [&](const auto& entry) { return !isListed(entry.first); });
}

ThumbnailPacer::Plan ThumbnailPacer::schedule(UptimeClock::time_point now, const IsListed& isListed) {
    Plan plan;
    std::optional<UptimeClock::time_point> wake;
    // Walks a copy because the loop erases from due_.
    const std::vector<std::uint32_t> walk = due_;
    for (std::uint32_t id : walk) {
        // At the limit the id stays due for a later call.
        if (capturing_.size() + outbox_.size() >= kMaxInFlight)
            continue;
        if (!isListed(id)) {
            std::erase(due_, id);
            continue;
        }
        // A last capture later than now does not hold the window back. Once exactly
        // kCaptureSpacing has passed, the capture may start.
        if (const auto last = lastCaptured_.find(id); last != lastCaptured_.end() && now >= last->second &&
                                                     now - last->second < kCaptureSpacing) {
            const UptimeClock::time_point allowed = last->second + kCaptureSpacing;
            wake = wake ? std::min(*wake, allowed) : allowed;
            continue;
        }
        std::erase(due_, id);
        capturing_.insert(id);
        // Spacing is measured from the start of a capture, not from its end.
        lastCaptured_[id] = now;
        plan.starts.push_back(id);
    }
    // While one wake-up is outstanding, no second is requested.
    if (wake && !wakeScheduled_) {
        wakeScheduled_ = true;
        plan.wakeAt = wake;
    }
    return plan;
}

void ThumbnailPacer::finished(std::uint32_t windowID, std::optional<OverviewImage> picture) {
    capturing_.erase(windowID);
    // The window may have left shown_ during the capture; its picture is then dropped, but its
    // capturing_ place is freed.
    if (picture && holds(shown_, windowID))
        outbox_.push_back(std::move(*picture));
}

std::optional<OverviewImage> ThumbnailPacer::nextToSend() {
    if (isSending_ || outbox_.empty())
        return std::nullopt;
    isSending_ = true;
    OverviewImage next = std::move(outbox_.front());
    outbox_.pop_front();
    return next;
}

// Leaves lastCaptured_ alone, so spacing still applies to windows captured before the reset.
void ThumbnailPacer::reset() {
    shown_.clear();
    due_.clear();
    capturing_.clear();
    outbox_.clear();
    isSending_ = false;
    wakeScheduled_ = false;
}

} // namespace skarvo
