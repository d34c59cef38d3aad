// KeptCaptures.cpp
#include "HostKit/X11/KeptCaptures.hpp"

#include "HostKit/Executors/WorkerThread.hpp"
#include "HostKit/X11/WindowCapture.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace skarvo {

class X11KeptCaptures::Shelf {
public:
    Shelf(std::string displayName, std::shared_ptr<const NanosClock> clock, std::size_t kept, std::size_t largest,
          std::chrono::milliseconds idle)
        : displayName_(std::move(displayName)), clock_(std::move(clock)), kept_(kept), largest_(largest), idle_(idle) {}

    // The sweeps still waiting are dropped; the idle captures close with the shelf.
    ~Shelf() { sweeper_.stop(); }

    // The idle capture that follows `windowID`, else the most recently idle one (its segment the
    // warmest), else a new one.
    std::unique_ptr<X11WindowCapture> take(std::uint32_t windowID) {
        {
            const std::lock_guard guard(lock_);
            auto found = std::find_if(idle_captures_.rbegin(), idle_captures_.rend(),
                                      [&](const Idle& idle) { return idle.capture->window() == windowID; });
            if (found == idle_captures_.rend() && !idle_captures_.empty())
                found = idle_captures_.rbegin();
            if (found != idle_captures_.rend()) {
                std::unique_ptr<X11WindowCapture> capture = std::move(found->capture);
                idle_captures_.erase(std::next(found).base());
                return capture;
            }
        }
        return std::make_unique<X11WindowCapture>(displayName_, clock_, nullptr, true);
    }

    // Called on the thread that used the capture last.
    void put(std::unique_ptr<X11WindowCapture> capture) {
        if (!capture->connected())
            return; // closed here: a broken connection serves no one
        capture->keepAtMost(largest_);
        {
            const std::lock_guard guard(lock_);
            if (idle_captures_.size() < kept_) {
                idle_captures_.push_back(Idle{std::move(capture), std::chrono::steady_clock::now() + idle_});
                sweeper_.postAfter(idle_, [this] { sweep(); });
                return;
            }
        }
        // Enough sit idle: this one closes, outside the lock.
    }

    std::size_t idle() const {
        const std::lock_guard guard(lock_);
        return idle_captures_.size();
    }

private:
    struct Idle {
        std::unique_ptr<X11WindowCapture> capture;
        std::chrono::steady_clock::time_point until;
    };

    // Closes the captures idle for their whole time, on the sweeper; each one put back asks for
    // a sweep when its time is up.
    void sweep() {
        std::vector<std::unique_ptr<X11WindowCapture>> expired;
        {
            const std::lock_guard guard(lock_);
            const auto now = std::chrono::steady_clock::now();
            // Oldest first: those at the front went idle first.
            while (!idle_captures_.empty() && idle_captures_.front().until <= now) {
                expired.push_back(std::move(idle_captures_.front().capture));
                idle_captures_.pop_front();
            }
        }
        // Their connections close and their segments go outside the lock.
    }

    std::string displayName_;
    std::shared_ptr<const NanosClock> clock_;
    std::size_t kept_;
    std::size_t largest_;
    std::chrono::milliseconds idle_;
    mutable std::mutex lock_;
    std::deque<Idle> idle_captures_; // oldest first
    WorkerThread sweeper_{"skarvo.thumbs"}; // last: stopped before the rest goes
};

namespace {

// A capture lent out by the shelf from its open on, given back when it goes.
class KeptCapture final : public WindowCaptureSource {
public:
    explicit KeptCapture(std::shared_ptr<X11KeptCaptures::Shelf> shelf) : shelf_(std::move(shelf)) {}
    ~KeptCapture() override {
        if (capture_)
            shelf_->put(std::move(capture_));
    }
    KeptCapture(const KeptCapture&) = delete;
    KeptCapture& operator=(const KeptCapture&) = delete;

    PlaneSize open(const WindowHandle& window) override {
        if (!capture_)
            capture_ = shelf_->take(window.windowID);
        return capture_->open(window);
    }
    std::optional<CapturedWindow> grab() override { return capture_ ? capture_->grab() : std::nullopt; }
    bool grabInBands(std::size_t maxBandBytes, const BandTaker& take) override {
        return capture_ && capture_->grabInBands(maxBandBytes, take);
    }
    int changeDescriptor() const override { return capture_ ? capture_->changeDescriptor() : -1; }
    bool hasChanged() override { return capture_ && capture_->hasChanged(); }
    bool isHidden() const override { return capture_ && capture_->isHidden(); }
    PlaneSize switchWindow(const WindowHandle& window) override { return open(window); }

private:
    std::shared_ptr<X11KeptCaptures::Shelf> shelf_;
    std::unique_ptr<X11WindowCapture> capture_; // from the first open on
};

} // namespace

X11KeptCaptures::X11KeptCaptures(std::string displayName, std::shared_ptr<const NanosClock> clock, std::size_t kept,
                                 std::size_t largest, std::chrono::milliseconds idle)
    : shelf_(std::make_shared<Shelf>(std::move(displayName), std::move(clock), kept, largest, idle)) {}

X11KeptCaptures::~X11KeptCaptures() = default;

std::unique_ptr<WindowCaptureSource> X11KeptCaptures::make() {
    return std::make_unique<KeptCapture>(shelf_);
}

std::size_t X11KeptCaptures::idle() const { return shelf_->idle(); }

} // namespace skarvo
