// SystemWindowFitter.cpp
#include "HostKit/Windows/SystemWindowFitter.hpp"

#include "HostKit/Platform/HostLog.hpp"
#include "HostKit/Platform/MonotonicClock.hpp"
#include "HostKit/Platform/ProcessLiveness.hpp"
#include "StreamCore/Windows/VisibleArea.hpp"
#include "StreamCore/Windows/WindowFitSizing.hpp"

#include <cmath>
#include <exception>
#include <thread>
#include <unistd.h>
#include <utility>

namespace skarvo {
namespace {

// Every read-modify-write of the records in this process, whichever fitter makes it; the store's
// flock serialises it with other host processes.
std::mutex& recordsLock() {
    static std::mutex lock;
    return lock;
}

bool isWithinTolerance(double a, double b) { return std::fabs(a - b) <= WindowFitSizing::tolerance; }

// Strictly closer than the tolerance on every side: a leftover record names a window only by
// where it put it.
bool isAt(const PlaneRect& frame, const PlaneRect& fitted) {
    const double tolerance = WindowFitSizing::tolerance;
    return std::fabs(frame.x - fitted.x) < tolerance && std::fabs(frame.y - fitted.y) < tolerance &&
           std::fabs(frame.width - fitted.width) < tolerance && std::fabs(frame.height - fitted.height) < tolerance;
}

} // namespace

SystemWindowFitter::Parts SystemWindowFitter::systemParts(std::shared_ptr<WindowFrames> frames,
                                                          std::shared_ptr<WindowSystem> windows,
                                                          std::shared_ptr<SettingsStore> store) {
    Parts parts;
    parts.frames = std::move(frames);
    parts.windows = std::move(windows);
    parts.store = std::move(store);
    parts.clock = std::make_shared<MonotonicClock>();
    parts.sleep = [](std::chrono::nanoseconds pause) { std::this_thread::sleep_for(pause); };
    parts.ownPID = static_cast<std::int32_t>(::getpid());
    parts.isRunning = processRuns;
    return parts;
}

SystemWindowFitter::SystemWindowFitter(Parts parts) : parts_(std::move(parts)) {}

SystemWindowFitter::~SystemWindowFitter() = default;

UptimeClock::time_point SystemWindowFitter::now() const { return parts_.clock->now(); }

// ----- the operations as sessions and the server call them -----

void SystemWindowFitter::fit(std::uint32_t windowID, std::int32_t pid, const std::string&, const FitArea& area,
                             std::function<void(WindowFitState state)> completion) {
    // The title picks among an app's windows where windows are found through their app; here the
    // window number is the window itself.
    worker_.post([this, windowID, pid, area, completion = std::move(completion)] {
        const WindowFitState state = fitNow(windowID, pid, area);
        if (completion)
            completion(state);
    });
}

void SystemWindowFitter::restore(std::uint32_t windowID, std::function<void(bool movedBack)> completion) {
    worker_.post([this, windowID, completion = std::move(completion)] {
        const bool movedBack = restoreNow(windowID);
        if (completion)
            completion(movedBack);
    });
}

void SystemWindowFitter::move(std::uint32_t from, std::uint32_t to) {
    worker_.post([this, from, to] {
        const std::lock_guard guard(lock_);
        const auto found = entries_.find(from);
        if (found == entries_.end())
            return;
        Entry entry = std::move(found->second);
        entries_.erase(found);
        entries_.insert_or_assign(to, std::move(entry));
    });
}

void SystemWindowFitter::check(std::uint32_t windowID, std::function<void()> completion) {
    // The session asks ten times a second: only a window with an entry costs more than a look-up.
    if (!holds(windowID))
        return;
    worker_.post([this, windowID, completion = std::move(completion)] {
        if (checkNow(windowID) && completion)
            completion();
    });
}

void SystemWindowFitter::restoreAfterPreviousRun() {
    worker_.post([this] { restoreLeftovers(); });
}

void SystemWindowFitter::restoreAll() {
    std::map<std::uint32_t, Entry> taken;
    {
        const std::lock_guard guard(lock_);
        taken.swap(entries_);
    }
    if (taken.empty())
        return;
    persist();
    for (const auto& [windowID, entry] : taken)
        putBack(windowID, entry.record);
}

bool SystemWindowFitter::holds(std::uint32_t windowID) {
    const std::lock_guard guard(lock_);
    return entries_.count(windowID) != 0;
}

// ----- the work -----

WindowFitState SystemWindowFitter::fitNow(std::uint32_t windowID, std::int32_t pid, const FitArea& area) {
    using Outcome = WindowFitState::Outcome;
    if (!parts_.frames->isAvailable())
        return WindowFitState(Outcome::notPermitted);
    std::optional<FittedWindow> before;
    {
        const std::lock_guard guard(lock_);
        if (const auto found = entries_.find(windowID); found != entries_.end())
            before = found->second.record;
    }
    const std::optional<PlaneRect> frame = parts_.frames->frame(windowID);
    if (!frame)
        return WindowFitState(Outcome::failed);
    if (parts_.frames->isFullScreen(windowID).value_or(false))
        return WindowFitState(Outcome::fullScreen);
    if (!parts_.frames->isResizable(windowID).value_or(false))
        return WindowFitState(Outcome::notResizable);
    const std::optional<PlaneRect> screen = VisibleArea::around(*frame, parts_.frames->visibleAreas());
    if (!screen)
        return WindowFitState(Outcome::failed);
    // A window fitted before is never judged tiled: its own fit may look like a tile.
    if (!before && WindowFitSizing::isTiled(*frame, *screen))
        return WindowFitState(Outcome::tiled);

    // A re-fit for a changed area still restores to the frame from before the first fit.
    const PlaneRect original = before ? before->original : *frame;
    const PlaneSize screenSize{screen->width, screen->height};
    const PlaneSize size = WindowFitSizing::size(area, screenSize);
    const PlaneRect target = WindowFitSizing::frame(size, *frame, *screen);
    {
        const std::lock_guard guard(lock_);
        entries_.insert_or_assign(windowID, Entry{pid, FittedWindow(original, target, now())});
    }
    persist(); // before the window moves: a crash from here on is put right at the next start

    std::optional<PlaneRect> achieved = setFrame(windowID, target, *screen);
    if (achieved) {
        const PlaneSize got{achieved->width, achieved->height};
        if (const std::optional<PlaneSize> retry = WindowFitSizing::retry(size, got, area.aspect(), screenSize))
            achieved = setFrame(windowID, WindowFitSizing::frame(*retry, *achieved, *screen), *screen);
    }
    if (!achieved) {
        // The window went while it was being fitted: there is nothing to report a size of, and
        // nothing left to put back.
        forget(windowID);
        return WindowFitState(Outcome::failed);
    }
    {
        const std::lock_guard guard(lock_);
        if (const auto found = entries_.find(windowID); found != entries_.end())
            found->second.record.refitted(*achieved, now());
    }
    persist();
    const PlaneSize achievedSize{achieved->width, achieved->height};
    return WindowFitState(WindowFitSizing::hasShape(achievedSize, area.aspect()) ? Outcome::fitted : Outcome::closest,
                          achievedSize);
}

bool SystemWindowFitter::restoreNow(std::uint32_t windowID) {
    std::optional<Entry> entry;
    {
        const std::lock_guard guard(lock_);
        if (const auto found = entries_.find(windowID); found != entries_.end()) {
            entry = std::move(found->second);
            entries_.erase(found);
        }
    }
    if (!entry)
        return false;
    persist();
    return putBack(windowID, entry->record);
}

bool SystemWindowFitter::checkNow(std::uint32_t windowID) {
    if (!holds(windowID))
        return false;
    const std::optional<PlaneRect> frame = parts_.frames->frame(windowID);
    if (!frame)
        return false; // gone: the stream's own watch ends the stream, whose stop restores nothing
    FittedWindow::Observation observation = FittedWindow::Observation::unchanged;
    {
        const std::lock_guard guard(lock_);
        const auto found = entries_.find(windowID);
        if (found == entries_.end())
            return false;
        observation = found->second.record.observe(*frame, now());
        if (observation == FittedWindow::Observation::changedOnMac)
            entries_.erase(found);
    }
    switch (observation) {
    case FittedWindow::Observation::unchanged: return false;
    case FittedWindow::Observation::settled: persist(); return false;
    case FittedWindow::Observation::changedOnMac: persist(); return true;
    }
    return false;
}

std::optional<PlaneRect> SystemWindowFitter::setFrame(std::uint32_t windowID, const PlaneRect& target,
                                                      const std::optional<PlaneRect>& screen) {
    parts_.frames->requestFrame(windowID, target);
    parts_.sleep(kSettleWait);
    const std::optional<PlaneRect> read = parts_.frames->frame(windowID);
    if (!read || !screen)
        return read;
    const PlaneRect expected = WindowFitSizing::frame({read->width, read->height}, target, *screen);
    if (isWithinTolerance(expected.x, read->x) && isWithinTolerance(expected.y, read->y))
        return read;
    // The window took another size than asked: centred on the target again, and on the screen.
    parts_.frames->requestFrame(windowID, {expected.x, expected.y, read->width, read->height});
    parts_.sleep(kSettleWait);
    const std::optional<PlaneRect> again = parts_.frames->frame(windowID);
    return again ? again : read;
}

bool SystemWindowFitter::putBack(std::uint32_t windowID, const FittedWindow& record) {
    const std::optional<PlaneRect> current = parts_.frames->frame(windowID);
    if (!current)
        return false;
    const std::optional<PlaneRect> original = record.restoreFrame(*current);
    if (!original)
        return false; // the user moved it since: theirs now
    return setFrame(windowID, *original, std::nullopt).has_value();
}

void SystemWindowFitter::forget(std::uint32_t windowID) {
    {
        const std::lock_guard guard(lock_);
        entries_.erase(windowID);
    }
    persist();
}

// ----- the records -----

void SystemWindowFitter::persist() {
    if (!parts_.store)
        return;
    std::vector<FitRecord> mine;
    {
        const std::lock_guard guard(lock_);
        for (const auto& [windowID, entry] : entries_)
            mine.push_back(FitRecord{parts_.ownPID, entry.pid, entry.record.original, entry.record.fitted});
    }
    const std::lock_guard records(recordsLock());
    try {
        parts_.store->update(FitRecord::kSettingsKey, [&](std::optional<nlohmann::json> current) {
            std::vector<FitRecord> kept;
            for (const FitRecord& record : FitRecord::list(current))
                if (record.hostPID != parts_.ownPID)
                    kept.push_back(record);
            kept.insert(kept.end(), mine.begin(), mine.end());
            return FitRecord::listValue(kept);
        });
    } catch (const std::exception& error) {
        // The windows are still put back while this process runs; only a crash would leave them.
        HostLog::write(LogLevel::error, "fit", std::string("could not record the fitted windows: ") + error.what());
    }
}

std::vector<FitRecord> SystemWindowFitter::pruneRecords() {
    std::vector<FitRecord> leftovers;
    if (!parts_.store)
        return leftovers;
    const std::lock_guard records(recordsLock());
    try {
        parts_.store->update(FitRecord::kSettingsKey, [&](std::optional<nlohmann::json> current) {
            std::vector<FitRecord> kept;
            for (const FitRecord& record : FitRecord::list(current)) {
                // A pid of 0 or below names no process (a probe of it would ask about a whole
                // group): such a record is stale, never kept for ever.
                if (record.hostPID > 0 && parts_.isRunning(record.hostPID))
                    kept.push_back(record);
                else
                    leftovers.push_back(record);
            }
            if (leftovers.empty())
                return current;
            return FitRecord::listValue(kept);
        });
    } catch (const std::exception& error) {
        HostLog::write(LogLevel::error, "fit", std::string("could not read the fitted windows of an earlier run: ") +
                                                   error.what());
        return {};
    }
    return leftovers;
}

void SystemWindowFitter::restoreLeftovers() {
    const std::vector<FitRecord> leftovers = pruneRecords();
    if (leftovers.empty() || !parts_.frames->isAvailable())
        return;
    for (const FitRecord& record : leftovers) {
        if (record.appPID <= 0 || !parts_.isRunning(record.appPID))
            continue;
        std::vector<SystemWindow> windows;
        try {
            windows = parts_.windows->windows(WindowSystem::Scope::all);
        } catch (const std::exception&) {
            return;
        }
        for (const SystemWindow& window : windows) {
            if (window.ownerPID != record.appPID || !window.bounds || !isAt(*window.bounds, record.fitted))
                continue;
            setFrame(window.id, record.original, std::nullopt);
            break;
        }
    }
}

} // namespace skarvo
