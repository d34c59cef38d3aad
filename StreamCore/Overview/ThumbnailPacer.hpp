// ThumbnailPacer.hpp
//
// The pacing of one connection's window thumbnails, as a value the overview feed carries out:
// the windows the phone shows (at most 48, most wanted first), which of them need a fresh
// picture, which are being captured, when each capture last started, and the finished pictures
// waiting to be sent. At most two pictures are in flight (captures running plus pictures not yet
// handed on), and a window is captured at most once a second; a window refused for being too
// recent gets one wake-up at the earliest allowed time, shared with every other such window.
// Reads no clock: every decision takes the uptime it is made at.
#pragma once

#include "StreamCore/Common/UptimeClock.hpp"
#include "StreamCore/Overview/OverviewImage.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace skarvo {

class ThumbnailPacer {
public:
    static constexpr std::size_t kMaxShown = 48;
    static constexpr std::int64_t kMinPixelSize = 64;
    static constexpr std::int64_t kMaxPixelSize = 640;
    static constexpr std::int64_t kDefaultPixelSize = 480;
    static constexpr std::size_t kMaxInFlight = 2;
    static constexpr std::chrono::nanoseconds kCaptureSpacing = std::chrono::seconds(1);

    // What to do now: the windows whose capture starts (at the size of maxPixelSize()), and a
    // wake-up to arrange when none is pending yet.
    struct Plan {
        std::vector<std::uint32_t> starts;
        std::optional<UptimeClock::time_point> wakeAt;
    };

    // Whether the last applied window list still holds the window.
    using IsListed = std::function<bool(std::uint32_t windowID)>;

    // The phone's thumbnail request: the first 48 distinct ids, the size bounded to 64…640.
    // Every shown window not being captured becomes due; waiting pictures of windows no longer
    // shown are dropped.
    void show(const std::vector<std::uint32_t>& windowIDs, std::int64_t maxPixelSize);
    // The periodic refresh: every shown window not being captured is due again.
    void refreshAll();
    // Windows whose entry changed in a reload: those shown become due.
    void changed(const std::unordered_set<std::uint32_t>& windowIDs);
    // After a reload: windows that left the list are no longer shown, due or remembered.
    void keepOnly(const IsListed& isListed);

    // The captures to start now; records their start, which spaces the next ones.
    Plan schedule(UptimeClock::time_point now, const IsListed& isListed);
    // The wake-up arranged by a plan has come.
    void woke() { wakeScheduled_ = false; }
    // A capture ended, with its picture or without one (it failed). A picture is kept for
    // sending only while its window is still shown.
    void finished(std::uint32_t windowID, std::optional<OverviewImage> picture);

    // The next picture to send, when none is on its way; it is then on its way until sent().
    std::optional<OverviewImage> nextToSend();
    void sent() { isSending_ = false; }

    // Back to nothing shown or pending; the size and the capture times stay.
    void reset();

    std::int64_t maxPixelSize() const { return maxPixelSize_; }
    const std::vector<std::uint32_t>& shown() const { return shown_; }
    const std::vector<std::uint32_t>& due() const { return due_; }
    std::size_t capturing() const { return capturing_.size(); }
    std::size_t waiting() const { return outbox_.size(); }

private:
    void makeDue(std::uint32_t windowID);

    std::vector<std::uint32_t> shown_;
    std::int64_t maxPixelSize_ = kDefaultPixelSize;
    std::vector<std::uint32_t> due_;
    std::unordered_set<std::uint32_t> capturing_;
    std::unordered_map<std::uint32_t, UptimeClock::time_point> lastCaptured_;
    std::deque<OverviewImage> outbox_;
    bool isSending_ = false;
    bool wakeScheduled_ = false;
};

} // namespace skarvo
