// SystemWindowFitter.hpp
//
// The engine's window fitter over the desktop's window frames: fits the streamed window to the
// phone's area (by WindowFitSizing), watches a fitted window for the user moving it (by
// FittedWindow), puts windows back, and keeps a record of every fitted window in the settings
// ("skarvoFittedWindows") so that windows a crashed host left fitted are put back at the next
// start. Records of other host processes that still run are left as they are.
//
// Fits, watches, restores, moves and the start-up restore run one after another on the worker
// thread "skarvo.fit"; completions run there too. `lock_` guards the entries only while they are
// copied, stored or removed, never across a request to the desktop or a wait. The records are
// rewritten under a process-wide lock and the store's own cross-process lock, never while
// `lock_` is held. restoreAll() runs on its caller's thread (the server's, at stop) and races the
// worker fairly: whichever takes an entry first restores it.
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
        std::function<bool(std::int32_t pid)> isRunning;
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

    // The work of each operation, on the calling thread (the worker runs them; tests call them).
    WindowFitState fitNow(std::uint32_t windowID, std::int32_t pid, const FitArea& area);
    bool restoreNow(std::uint32_t windowID);
    bool checkNow(std::uint32_t windowID);
    void restoreLeftovers();

    bool holds(std::uint32_t windowID);

private:
    struct Entry {
        std::int32_t pid = 0;
        FittedWindow record;
    };

    UptimeClock::time_point now() const;
    // Asks for `target`, waits and reads back; within a screen, a window that took another size
    // is centred on the target again. None when the window cannot be read back.
    std::optional<PlaneRect> setFrame(std::uint32_t windowID, const PlaneRect& target,
                                      const std::optional<PlaneRect>& screen);
    // Puts the window back to the original frame when it still sits at its fitted one.
    bool putBack(std::uint32_t windowID, const FittedWindow& record);
    void forget(std::uint32_t windowID);
    // Rewrites this process's records from the entries.
    void persist();
    // Takes the records of host processes that no longer run out of the store.
    std::vector<FitRecord> pruneRecords();

    Parts parts_;
    std::mutex lock_;
    std::map<std::uint32_t, Entry> entries_;
    SerialWorker worker_{"skarvo.fit"}; // last: its jobs use the members above
};

} // namespace skarvo
