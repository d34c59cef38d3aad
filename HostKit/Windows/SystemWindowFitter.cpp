// SystemWindowFitter.cpp
#include "HostKit/Windows/SystemWindowFitter.hpp"

#include "HostKit/Platform/HostLog.hpp"
#include "HostKit/Platform/MonotonicClock.hpp"
#include "HostKit/Platform/ProcessLiveness.hpp"
#include "StreamCore/Windows/VisibleArea.hpp"
#include "StreamCore/Windows/WindowFitSizing.hpp"

#include <algorithm>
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

// The client area and its window manager's frame together.
PlaneRect withFrame(const PlaneRect& client, const FrameExtents& extents) {
    return {client.x - extents.left, client.y - extents.top, client.width + extents.left + extents.right,
            client.height + extents.top + extents.bottom};
}

// The part of a visible area a client area may take so that its frame stays inside too.
PlaneRect clientAreaWithin(const PlaneRect& area, const FrameExtents& extents) {
    return {area.x + extents.left, area.y + extents.top, std::max(1.0, area.width - extents.left - extents.right),
            std::max(1.0, area.height - extents.top - extents.bottom)};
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
    parts.ownStart = processStart(parts.ownPID);
    parts.isRunning = [](std::int32_t pid, std::optional<std::uint64_t> started) { return processRuns(pid, started); };
    return parts;
}

SystemWindowFitter::SystemWindowFitter(Parts parts) : parts_(std::move(parts)) {}

SystemWindowFitter::~SystemWindowFitter() {
    const std::lock_guard guard(lock_);
    closing_ = true; // the worker runs the jobs still due as it goes: fits among them leave windows be
}

std::uint64_t SystemWindowFitter::restores() {
    const std::lock_guard guard(lock_);
    return restores_;
}

UptimeClock::time_point SystemWindowFitter::now() const { return parts_.clock->now(); }

// ----- the operations as sessions and the server call them -----

void SystemWindowFitter::fit(std::uint32_t windowID, std::int32_t pid, const std::string&, const FitArea& area,
                             std::function<void(WindowFitState state)> completion) {
    // The title picks among an app's windows where windows are found through their app; here the
    // window number is the window itself.
    worker_.post([this, windowID, pid, area, restores = restores(), completion = std::move(completion)] {
        const WindowFitState state = fitWindow(windowID, pid, area, restores);
        if (completion)
            completion(state);
        record(Record::later);
    });
}

void SystemWindowFitter::restore(std::uint32_t windowID, std::function<void(bool movedBack)> completion) {
    worker_.post([this, windowID, completion = std::move(completion)] {
        const bool movedBack = restoreWindow(windowID);
        if (completion)
            completion(movedBack);
        record(Record::later);
    });
}

void SystemWindowFitter::move(std::uint32_t from, std::uint32_t to) {
    worker_.post([this, from, to] {
        {
            const std::lock_guard guard(lock_);
            const auto found = entries_.find(from);
            if (found == entries_.end())
                return;
            Entry entry = std::move(found->second);
            entries_.erase(found);
            entries_.insert_or_assign(to, std::move(entry));
        }
        record(Record::later);
    });
}

void SystemWindowFitter::check(std::uint32_t windowID, std::function<void()> completion) {
    // The session asks ten times a second: only a window with an entry costs more than a look-up.
    if (!holds(windowID))
        return;
    worker_.post([this, windowID, completion = std::move(completion)] {
        const bool changed = checkWindow(windowID);
        if (changed && completion)
            completion();
    });
}

void SystemWindowFitter::restoreAfterPreviousRun() {
    worker_.post([this] {
        if (restoreLeftovers())
            restoreLeftoversLater(parts_.rechecks);
    });
}

void SystemWindowFitter::restoreLeftoversLater(int rechecksLeft) {
    if (rechecksLeft <= 0)
        return;
    worker_.postAfter(parts_.recheckDelay, [this, rechecksLeft] {
        if (restoreLeftovers())
            restoreLeftoversLater(rechecksLeft - 1);
    });
}

void SystemWindowFitter::restoreAll() {
    {
        const std::lock_guard guard(lock_);
        ++restores_; // fits asked for before, still queued, leave their windows where they are
    }
    // Behind every fit already queued: a fit that is under way finishes (and is recorded in the
    // entries) before its window is put back.
    bool restored = false;
    worker_.runAndWait([this, &restored] {
        std::map<std::uint32_t, Entry> taken;
        {
            const std::lock_guard guard(lock_);
            taken.swap(entries_);
        }
        for (const auto& [windowID, entry] : taken)
            putBack(windowID, entry.record);
        restored = !taken.empty();
    });
    if (restored)
        persist();
}

bool SystemWindowFitter::holds(std::uint32_t windowID) {
    const std::lock_guard guard(lock_);
    return entries_.count(windowID) != 0;
}

// ----- the work -----

WindowFitState SystemWindowFitter::fitNow(std::uint32_t windowID, std::int32_t pid, const FitArea& area) {
    const WindowFitState state = fitWindow(windowID, pid, area, restores());
    record(Record::now);
    return state;
}

bool SystemWindowFitter::restoreNow(std::uint32_t windowID) {
    const bool movedBack = restoreWindow(windowID);
    record(Record::now);
    return movedBack;
}

bool SystemWindowFitter::checkNow(std::uint32_t windowID) { return checkWindow(windowID); }

WindowFitState SystemWindowFitter::fitWindow(std::uint32_t windowID, std::int32_t pid, const FitArea& area,
                                             std::uint64_t restores) {
    using Outcome = WindowFitState::Outcome;
    if (!parts_.frames->isAvailable())
        return WindowFitState(Outcome::notPermitted);
    std::optional<FittedWindow> before;
    {
        const std::lock_guard guard(lock_);
        if (closing_ || restores != restores_)
            return WindowFitState(Outcome::failed);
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
    // The window is sized and placed as a client area, but the whole window, title bar and
    // borders included, is what must lie within the visible area.
    const FrameExtents extents = parts_.frames->frameExtents(windowID);
    const PlaneRect outer = withFrame(*frame, extents);
    const std::optional<PlaneRect> visible = VisibleArea::around(outer, parts_.frames->visibleAreas());
    if (!visible)
        return WindowFitState(Outcome::failed);
    // A window fitted before is never judged tiled: its own fit may look like a tile.
    if (!before && WindowFitSizing::isTiled(outer, *visible))
        return WindowFitState(Outcome::tiled);
    const std::optional<PlaneRect> screen = clientAreaWithin(*visible, extents);

    // A re-fit for a changed area still restores to the frame from before the first fit.
    const PlaneRect original = before ? before->original : *frame;
    const PlaneSize screenSize{screen->width, screen->height};
    const PlaneSize size = WindowFitSizing::size(area, screenSize);
    const PlaneRect target = WindowFitSizing::frame(size, *frame, *screen);
    std::uint64_t fit = 0;
    {
        const std::lock_guard guard(lock_);
        fit = ++fits_;
        entries_.insert_or_assign(windowID, Entry{pid, FittedWindow(original, target, now()), fit});
    }

    std::optional<PlaneRect> achieved = setFrame(windowID, target, *screen);
    if (achieved) {
        const PlaneSize got{achieved->width, achieved->height};
        if (const std::optional<PlaneSize> retry = WindowFitSizing::retry(size, got, area.aspect(), screenSize))
            achieved = setFrame(windowID, WindowFitSizing::frame(*retry, *achieved, *screen), *screen);
    }
    bool kept = false;
    {
        const std::lock_guard guard(lock_);
        const auto found = entries_.find(windowID);
        kept = found != entries_.end() && found->second.fit == fit;
        if (kept && achieved)
            found->second.record.refitted(*achieved, now());
        else if (kept)
            entries_.erase(found); // the window went while it was being fitted: nothing to put back
    }
    if (!achieved)
        return WindowFitState(Outcome::failed); // nothing to report a size of
    if (!kept) {
        // The fit's entry was taken (a restore of every window at stop) while the window was
        // still moving, so that restore found it where it was: the fit undoes itself.
        setFrame(windowID, original, std::nullopt);
        return WindowFitState(Outcome::failed);
    }
    const PlaneSize achievedSize{achieved->width, achieved->height};
    return WindowFitState(WindowFitSizing::hasShape(achievedSize, area.aspect()) ? Outcome::fitted : Outcome::closest,
                          achievedSize);
}

bool SystemWindowFitter::restoreWindow(std::uint32_t windowID) {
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
    return putBack(windowID, entry->record);
}

bool SystemWindowFitter::checkWindow(std::uint32_t windowID) {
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
    case FittedWindow::Observation::settled: record(worker_.isCurrent() ? Record::later : Record::now); return false;
    case FittedWindow::Observation::changedOnMac: record(worker_.isCurrent() ? Record::later : Record::now); return true;
    }
    return false;
}

void SystemWindowFitter::record(Record when) {
    if (!parts_.store)
        return;
    if (when == Record::now) {
        persist();
        return;
    }
    {
        const std::lock_guard guard(lock_);
        if (recordDue_)
            return; // the queued rewrite reads the entries when it runs
        recordDue_ = true;
    }
    recordsWorker_.post([this] {
        {
            const std::lock_guard guard(lock_);
            recordDue_ = false;
        }
        persist();
    });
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

// ----- the records -----

bool SystemWindowFitter::isMine(const FitRecord& record) const {
    return record.hostPID == parts_.ownPID && record.hostStarted == parts_.ownStart;
}

void SystemWindowFitter::persist() {
    if (!parts_.store)
        return;
    // The entries are read under the records lock: of two rewrites, the later one writes the
    // later entries.
    const std::lock_guard records(recordsLock());
    std::vector<FitRecord> mine;
    {
        const std::lock_guard guard(lock_);
        for (const auto& [windowID, entry] : entries_)
            mine.push_back(FitRecord{parts_.ownPID, entry.pid, entry.record.original, entry.record.fitted,
                                     parts_.ownStart});
    }
    try {
        parts_.store->update(FitRecord::kSettingsKey, [&](std::optional<nlohmann::json> current) {
            std::vector<FitRecord> kept;
            for (const FitRecord& record : FitRecord::list(current))
                if (!isMine(record))
                    kept.push_back(record);
            kept.insert(kept.end(), mine.begin(), mine.end());
            return FitRecord::listValue(kept);
        });
    } catch (const std::exception& error) {
        // The windows are still put back while this process runs; only a crash would leave them.
        HostLog::write(LogLevel::error, "fit", std::string("could not record the fitted windows: ") + error.what());
    }
}

std::vector<FitRecord> SystemWindowFitter::pruneRecords(bool& seenRunning) {
    std::vector<FitRecord> leftovers;
    if (!parts_.store)
        return leftovers;
    const std::lock_guard records(recordsLock());
    try {
        parts_.store->update(FitRecord::kSettingsKey, [&](std::optional<nlohmann::json> current) {
            std::vector<FitRecord> kept;
            for (const FitRecord& record : FitRecord::list(current)) {
                // A pid of 0 or below names no process (a probe of it would ask about a whole
                // group): such a record is stale, never kept for ever. A record with this
                // process's number that is not its own is an earlier process's.
                if (isMine(record)) {
                    kept.push_back(record);
                } else if (record.hostPID > 0 && record.hostPID != parts_.ownPID &&
                           parts_.isRunning(record.hostPID, record.hostStarted)) {
                    kept.push_back(record);
                    seenRunning = true;
                } else {
                    leftovers.push_back(record);
                }
            }
            if (leftovers.empty())
                return current;
            return FitRecord::listValue(kept);
        });
    } catch (const std::exception& error) {
        HostLog::write(LogLevel::error, "fit", std::string("could not read the fitted windows of an earlier run: ") +
                                                   error.what());
        seenRunning = false;
        return {};
    }
    return leftovers;
}

bool SystemWindowFitter::restoreLeftovers() {
    {
        const std::lock_guard guard(lock_);
        if (closing_)
            return false;
    }
    bool seenRunning = false;
    const std::vector<FitRecord> leftovers = pruneRecords(seenRunning);
    if (leftovers.empty() || !parts_.frames->isAvailable())
        return seenRunning;
    for (const FitRecord& record : leftovers) {
        if (record.appPID <= 0 || !parts_.isRunning(record.appPID, std::nullopt))
            continue;
        std::vector<SystemWindow> windows;
        try {
            windows = parts_.windows->windows(WindowSystem::Scope::all);
        } catch (const std::exception&) {
            return seenRunning;
        }
        for (const SystemWindow& window : windows) {
            if (window.ownerPID != record.appPID || !window.bounds || !isAt(*window.bounds, record.fitted))
                continue;
            setFrame(window.id, record.original, std::nullopt);
            break;
        }
    }
    return seenRunning;
}

} // namespace skarvo
