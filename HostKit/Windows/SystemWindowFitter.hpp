// SystemWindowFitter.hpp
//
// The engine's window fitter over the desktop's window frames: fits the streamed window to the
// phone's area (by WindowFitSizing), watches a fitted window for the user moving it (by
// FittedWindow), puts windows back, and keeps a record of every fitted window in the settings
// ("skarvoFittedWindows") so that windows a crashed host left fitted are put back at the next
// start. Records of other host processes that still run are left as they are.
//
// Fits, watches, restores, moves, the start-up restore and the restore at stop run one after
// another on the worker thread "skarvo.fit"; completions run there too. restoreAll() queues its
// restore behind the fits already asked for and waits for it; a fit asked for before it that has
// not begun by then moves nothing (fits asked for later, once the server runs again, do), and
// neither does one still queued when the fitter goes. A fit answers as soon as the window has moved: the records are rewritten afterwards on a
// second thread, "skarvo.fit-records", as the store's lock may be held by another process for
// seconds (the recorded state is then briefly behind the windows). `lock_` guards the entries
// only while they are copied, stored or removed, never across a request to the desktop or a
// wait. The records are rewritten under a process-wide lock and the store's own cross-process
// lock, never while `lock_` is held.
//
// A record names its host by process number and start time. A record whose host seems to run
// at start is looked at again a few times a little later: a host that was ending as this one
// started leaves its windows to be put back then.
#pragma once

#include "HostKit/Platform/SerialWorker.hpp"
#include "HostKit/Platform/SettingsStore.hpp"
#include "HostKit/Platform/WindowFitter.hpp"
#include "HostKit/Platform/WindowFrames.hpp"
#include "HostKit/Platform/WindowSystem.hpp"
#include "StreamCore/Windows/FitRecord.hpp"
#include "StreamCore/Windows/FittedWindow.hpp"
#include "StreamCore/Wire/NanosClock.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace skarvo {

class SystemWindowFitter final : public WindowFitter {
public:
    // How long a window manager and an app get to carry out a frame request before it is read back.
    static constexpr std::chrono::milliseconds kSettleWait{60};

    struct Parts {
        std::shared_ptr<WindowFrames> frames;
        // The app windows a leftover record is matched against.
        std::shared_ptr<WindowSystem> windows;
        // Where the records go; none: nothing is recorded (and nothing restored after a crash).
        std::shared_ptr<SettingsStore> store;
        std::shared_ptr<const NanosClock> clock;
        std::function<void(std::chrono::nanoseconds)> sleep;
        std::int32_t ownPID = 0;
        std::optional<std::uint64_t> ownStart;
        // Whether the process with this number runs, and is the one started then when a start
        // time is given.
        std::function<bool(std::int32_t pid, std::optional<std::uint64_t> started)> isRunning;
        // How long after the start-up restore a record of a host that seemed to run is looked
        // at again, and how often.
        std::chrono::milliseconds recheckDelay{2000};
        int rechecks = 3;
    };
    // The system's clock, sleep, process id and liveness probe around the given desktop and store.
    static Parts systemParts(std::shared_ptr<WindowFrames> frames, std::shared_ptr<WindowSystem> windows,
                             std::shared_ptr<SettingsStore> store);

    explicit SystemWindowFitter(Parts parts);
    ~SystemWindowFitter() override;

    void fit(std::uint32_t windowID, std::int32_t pid, const std::string& title, const FitArea& area,
             std::function<void(WindowFitState state)> completion) override;
    void restore(std::uint32_t windowID, std::function<void(bool movedBack)> completion) override;
    void move(std::uint32_t from, std::uint32_t to) override;
    void check(std::uint32_t windowID, std::function<void()> completion) override;
    void restoreAfterPreviousRun() override;
    void restoreAll() override;

    // The work of each operation, on the calling thread, records written before they return
    // (tests call them). The start-up restore answers whether a record was kept because its host
    // seemed to run.
    WindowFitState fitNow(std::uint32_t windowID, std::int32_t pid, const FitArea& area);
    bool restoreNow(std::uint32_t windowID);
    bool checkNow(std::uint32_t windowID);
    bool restoreLeftovers();

    bool holds(std::uint32_t windowID);

private:
    struct Entry {
        std::int32_t pid = 0;
        FittedWindow record;
        std::uint64_t fit = 0; // which fit made the entry
    };
    enum class Record { now, later };

    UptimeClock::time_point now() const;
    WindowFitState fitWindow(std::uint32_t windowID, std::int32_t pid, const FitArea& area, std::uint64_t restores);
    std::uint64_t restores();
    bool restoreWindow(std::uint32_t windowID);
    bool checkWindow(std::uint32_t windowID);
    void restoreLeftoversLater(int rechecksLeft);
    void record(Record when);
    // Asks for `target`, waits and reads back; within a screen, a window that took another size
    // is centred on the target again. None when the window cannot be read back.
    std::optional<PlaneRect> setFrame(std::uint32_t windowID, const PlaneRect& target,
                                      const std::optional<PlaneRect>& screen);
    // Puts the window back to the original frame when it still sits at its fitted one.
    bool putBack(std::uint32_t windowID, const FittedWindow& record);
    // Rewrites this process's records from the entries.
    void persist();
    // Takes the records of host processes that no longer run out of the store; `seenRunning`
    // tells whether a record was kept for a host that seemed to run.
    std::vector<FitRecord> pruneRecords(bool& seenRunning);
    bool isMine(const FitRecord& record) const;

    Parts parts_;
    std::mutex lock_;
    std::map<std::uint32_t, Entry> entries_;
    std::uint64_t fits_ = 0;      // under lock_
    std::uint64_t restores_ = 0;  // under lock_: how often restoreAll() has run
    bool closing_ = false;        // under lock_: the fitter is going, queued fits move nothing
    bool recordDue_ = false;  // under lock_: a rewrite is queued on the records thread
    // Last, the records thread after the fit thread: a fit thread's job may queue a rewrite.
    SerialWorker recordsWorker_{"skarvo.fit-records"};
    SerialWorker worker_{"skarvo.fit"};
};

} // namespace skarvo
