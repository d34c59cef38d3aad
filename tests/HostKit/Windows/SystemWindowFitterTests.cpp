// SystemWindowFitterTests.cpp
//
// The window fitter's rules over a desktop of fake windows that obey size limits as a window
// manager would: what each fit reports and where it leaves the window, the records it keeps in
// the settings, restores, the watch, and what it puts back after a host died.
#include "HostKit/Windows/SystemWindowFitter.hpp"

#include "HostKit/Fakes/FakeWindowSystem.hpp"
#include "Support/FakeNanosClock.hpp"
#include "Support/MemorySettingsStore.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace skarvo {
namespace window_fitter_test {
namespace {

using namespace std::chrono_literals;
using Outcome = WindowFitState::Outcome;

const PlaneRect kScreen{0, 25, 1440, 875};
// At the full height of 875 this shape gives a width of 875 x 390 / 844 = 404.3, rounded to 404,
// the fitted size the tests below expect.
const FitArea kPhone{390, 844, 3, FitDevice::phone};
constexpr std::int32_t kOwnPID = 4000;
constexpr std::int32_t kAppPID = 500;
constexpr std::uint32_t kWindow = 7;
constexpr std::uint64_t kStarted = 1000; // when every running process of the fixture started

// Windows that take the frames asked for within their limits.
class FakeWindowFrames final : public WindowFrames {
public:
    struct Window {
        PlaneRect frame;
        bool fullScreen = false;
        bool resizable = true;
        // A width below minWidth or a height above maxHeight is not refused: the window takes the
        // limit instead, and the fitter has to read the frame back to learn it.
        double minWidth = 0;
        double maxHeight = 1e9;
        bool vanishesWhenResized = false;
    };

    bool isAvailable() override { return available; }
    std::optional<PlaneRect> frame(std::uint32_t id) override {
        const auto found = windows.find(id);
        if (found == windows.end())
            return std::nullopt;
        return found->second.frame;
    }
    std::optional<bool> isFullScreen(std::uint32_t id) override {
        // Checked before operator[] is used, which would create the missing window. No value says
        // that the window is gone, false that it is there and not full screen.
        if (!windows.count(id))
            return std::nullopt;
        return windows[id].fullScreen;
    }
    std::optional<bool> isResizable(std::uint32_t id) override {
        if (!windows.count(id))
            return std::nullopt;
        return windows[id].resizable;
    }
    void requestFrame(std::uint32_t id, const PlaneRect& target) override {
        requests.push_back(target);
        // The hook may block or call back into the fitter and so change the windows. The lookup
        // comes after it and finds the window as it is then.
        if (onRequest)
            onRequest(target);
        const auto found = windows.find(id);
        if (found == windows.end())
            return;
        Window& window = found->second;
        if (window.vanishesWhenResized) {
            // This destroys the object that the reference window names, so nothing may touch it
            // afterwards.
            windows.erase(found);
            return;
        }
        // The position is granted as asked while the size may differ, so a window held at its
        // minimum width is off centre until another position is asked for.
        window.frame = {target.x, target.y, std::max(target.width, window.minWidth), std::min(target.height, window.maxHeight)};
    }
    std::vector<PlaneRect> visibleAreas() override { return {kScreen}; }

    bool available = true;
    std::map<std::uint32_t, Window> windows;
    std::vector<PlaneRect> requests;
    // Runs on each request, before the window takes the frame.
    std::function<void(const PlaneRect& target)> onRequest;
};

// A store whose cross-process lock another process holds until the test lets it go.
class HeldStore final : public SettingsStore {
public:
    explicit HeldStore(std::shared_ptr<SettingsStore> inner) : inner_(std::move(inner)) {}
    std::optional<nlohmann::json> value(const std::string& key) const override { return inner_->value(key); }
    void setValue(const std::string& key, const nlohmann::json& value) override { inner_->setValue(key, value); }
    void removeValue(const std::string& key) override { inner_->removeValue(key); }
    // Only update waits for the lock. The other calls pass straight through, so a test can read
    // the records while a write is blocked.
    void update(const std::string& key, const Change& change) override {
        // A shared_future stays ready once its promise is kept, so after release every further
        // update passes at once.
        released_.wait();
        inner_->update(key, change);
    }
    // May be called once: a second set_value on the same promise throws std::future_error.
    void release() { release_.set_value(); }

private:
    std::shared_ptr<SettingsStore> inner_;
    std::promise<void> release_;
    // Built from release_, so it has to be declared after it.
    std::shared_future<void> released_ = release_.get_future().share();
};

class FitterTest : public ::testing::Test {
protected:
    // The window's centre lies at x 100 + 600 = 700. A fit keeps that centre, which gives the x of
    // 498 expected below: 700 - 404 / 2.
    FitterTest() { windows->windows[kWindow] = {PlaneRect{100, 50, 1200, 800}}; }

    // The fitter shares the fixture's fakes, so a test can change the desktop under it and still
    // read windows and records after the fitter is gone. Its pauses move the fake clock and return
    // at once.
    SystemWindowFitter::Parts parts() {
        SystemWindowFitter::Parts made;
        made.frames = windows;
        made.windows = system;
        made.store = store;
        made.clock = clock;
        made.sleep = [this](std::chrono::nanoseconds pause) { pass(pause); };
        made.ownPID = kOwnPID;
        made.ownStart = kStarted;
        // A missing start is taken as kStarted, so a record without one is compared by process
        // number alone. With a start both have to match: process 500 with a start of 999 does not
        // count as running.
        made.isRunning = [this](std::int32_t pid, std::optional<std::uint64_t> started) {
            return running.count(pid) > 0 && started.value_or(kStarted) == kStarted;
        };
        return made;
    }

    void pass(std::chrono::nanoseconds time) { clock->advance(time); }

    // Read from the store and not from the fitter, so it shows what another process would find.
    std::vector<FitRecord> records() { return FitRecord::list(store->value(FitRecord::kSettingsKey)); }

    std::shared_ptr<FakeWindowFrames> windows = std::make_shared<FakeWindowFrames>();
    std::shared_ptr<FakeWindowSystem> system = std::make_shared<FakeWindowSystem>();
    std::shared_ptr<MemorySettingsStore> store = std::make_shared<MemorySettingsStore>();
    std::shared_ptr<FakeNanosClock> clock = std::make_shared<FakeNanosClock>();
    std::set<std::int32_t> running{kOwnPID, kAppPID};
};

TEST_F(FitterTest, WhatAFitReportsAndWhereItLeavesTheWindow) {
    struct Case {
        std::string name;
        std::function<void(FakeWindowFrames::Window&)> window;
        WindowFitState expected;
        PlaneRect frame;
        std::size_t records;
    };
    // With a minimum width of 500 the phone's shape is out of reach: the outcome is closest, and x
    // becomes 700 - 250 = 450. With a height of at most 820 the second try asks for 820 x 390 /
    // 844 = 378.9, rounded to 379, at 700 - 189.5 = 510.5, rounded to 511. The tiled window misses
    // the exact left half, x 0 to 720 and y 25 to 900, by up to 10 and still counts as tiled.
    const Case cases[] = {
        {"a resizable window", [](auto&) {}, WindowFitState(Outcome::fitted, PlaneSize{404, 875}), {498, 25, 404, 875}, 1},
        {"a minimum width of 500, centred again", [](auto& w) { w.minWidth = 500; },
         WindowFitState(Outcome::closest, PlaneSize{500, 875}), {450, 25, 500, 875}, 1},
        {"a maximum height of 820: a second try", [](auto& w) { w.maxHeight = 820; },
         WindowFitState(Outcome::fitted, PlaneSize{379, 820}), {511, 25, 379, 820}, 1},
        {"full screen", [](auto& w) { w.fullScreen = true; }, WindowFitState(Outcome::fullScreen), {100, 50, 1200, 800}, 0},
        {"not resizable", [](auto& w) { w.resizable = false; }, WindowFitState(Outcome::notResizable), {100, 50, 1200, 800}, 0},
        {"tiled to the left half", [](auto& w) { w.frame = {10, 30, 715, 870}; }, WindowFitState(Outcome::tiled),
         {10, 30, 715, 870}, 0},
        {"destroyed while being fitted", [](auto& w) { w.vanishesWhenResized = true; }, WindowFitState(Outcome::failed),
         {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        windows->windows[kWindow] = {PlaneRect{100, 50, 1200, 800}};
        c.window(windows->windows[kWindow]);
        store->removeValue(FitRecord::kSettingsKey);
        SystemWindowFitter fitter(parts());
        EXPECT_EQ(fitter.fitNow(kWindow, kAppPID, kPhone), c.expected);
        // A destroyed window has no frame to compare, and operator[] would create it anew.
        if (windows->windows.count(kWindow)) {
            EXPECT_EQ(windows->windows[kWindow].frame, c.frame);
        }
        EXPECT_EQ(records().size(), c.records);
        EXPECT_EQ(fitter.holds(kWindow), c.records == 1);
    }
}

TEST_F(FitterTest, FailsWithoutTheWindowOrADisplay) {
    SystemWindowFitter fitter(parts());
    EXPECT_EQ(fitter.fitNow(99, kAppPID, kPhone), WindowFitState(Outcome::failed));
    windows->available = false;
    EXPECT_EQ(fitter.fitNow(kWindow, kAppPID, kPhone), WindowFitState(Outcome::notPermitted));
    EXPECT_FALSE(store->value(FitRecord::kSettingsKey));
}

TEST_F(FitterTest, ARefitKeepsTheFirstOriginalAndIsNeverJudgedTiled) {
    SystemWindowFitter fitter(parts());
    ASSERT_EQ(fitter.fitNow(kWindow, kAppPID, kPhone).outcome, Outcome::fitted);
    const FitArea landscape{844, 390, 3, FitDevice::phone};
    EXPECT_EQ(fitter.fitNow(kWindow, kAppPID, landscape), WindowFitState(Outcome::fitted, PlaneSize{1266, 585}));
    ASSERT_EQ(records().size(), 1u);
    // The second fit started from the fitted frame, 404 x 875. Were that recorded as the original,
    // a restore could no longer reach the frame the window had at first.
    EXPECT_EQ(records().front().original, (PlaneRect{100, 50, 1200, 800}));
    EXPECT_TRUE(fitter.restoreNow(kWindow));
    EXPECT_EQ(windows->windows[kWindow].frame, (PlaneRect{100, 50, 1200, 800}));
    EXPECT_FALSE(store->value(FitRecord::kSettingsKey)) << "an empty list is never stored";
}

TEST_F(FitterTest, RestoresOnlyAWindowItFittedThatStillSitsThere) {
    SystemWindowFitter fitter(parts());
    EXPECT_FALSE(fitter.restoreNow(kWindow)) << "never fitted";
    ASSERT_EQ(fitter.fitNow(kWindow, kAppPID, kPhone).outcome, Outcome::fitted);
    // A shift of 3 already counts as a new place. The refused restore also ends the hold, so the
    // fitter does not move this window back later.
    windows->windows[kWindow].frame.x += 3; // the user moved it
    EXPECT_FALSE(fitter.restoreNow(kWindow));
    EXPECT_FALSE(fitter.holds(kWindow));
}

TEST_F(FitterTest, TheWatchReportsAUserChangeOnceAndForgetsTheWindow) {
    SystemWindowFitter fitter(parts());
    ASSERT_EQ(fitter.fitNow(kWindow, kAppPID, kPhone).outcome, Outcome::fitted);
    pass(1100ms);
    windows->windows[kWindow].frame.x += 10;
    // The first check that sees the change starts the wait, and later ones measure from it: 400 ms
    // is too early, 400 + 100 = 500 ms is enough.
    EXPECT_FALSE(fitter.checkNow(kWindow));
    pass(400ms);
    EXPECT_FALSE(fitter.checkNow(kWindow));
    pass(100ms);
    EXPECT_TRUE(fitter.checkNow(kWindow)) << "0.5 s after it was first seen";
    EXPECT_FALSE(fitter.holds(kWindow));
    EXPECT_TRUE(records().empty());
    // The watch has already dropped the entry, so the window stays where the user put it, at 498 +
    // 10 = 508.
    fitter.restoreAll();
    EXPECT_EQ(windows->windows[kWindow].frame.x, 508) << "not put back at stop";
}

TEST_F(FitterTest, RestoreAllPutsBackEveryFittedWindowAndKeepsOtherHostsRecords) {
    windows->windows[8] = {PlaneRect{200, 100, 1000, 700}};
    const FitRecord other{77, 9, {1, 2, 3, 4}, {5, 6, 7, 8}};
    running.insert(77);
    store->setValue(FitRecord::kSettingsKey, *FitRecord::listValue({other}));
    SystemWindowFitter fitter(parts());
    ASSERT_EQ(fitter.fitNow(kWindow, kAppPID, kPhone).outcome, Outcome::fitted);
    ASSERT_EQ(fitter.fitNow(8, kAppPID, kPhone).outcome, Outcome::fitted);
    EXPECT_EQ(records().size(), 3u);
    fitter.restoreAll();
    EXPECT_EQ(windows->windows[kWindow].frame, (PlaneRect{100, 50, 1200, 800}));
    EXPECT_EQ(windows->windows[8].frame, (PlaneRect{200, 100, 1000, 700}));
    EXPECT_EQ(records(), std::vector<FitRecord>{other});
}

TEST_F(FitterTest, PutsBackWhatADeadHostLeftFitted) {
    const PlaneRect fitted{498, 25, 404, 875};
    const PlaneRect original{100, 50, 1200, 800};
    struct Case {
        std::string name;
        std::int32_t hostPID;
        double offBy;
        bool movedBack;
        bool recordKept;
        std::optional<std::uint64_t> hostStarted = std::nullopt;
    };
    // A dead host's record goes even if its window is left alone, as with the one that is 2 off.
    // It stays while its host runs. A record under this host's own number belongs to an earlier
    // process even without a start time, for this fitter has fitted nothing yet.
    const Case cases[] = {
        {"a dead host, the window where it was left", 31, 0, true, false},
        {"1.5 pt off still counts", 31, 1.5, true, false},
        {"2 pt off does not", 31, 2, false, false},
        {"a host that still runs keeps its record", kAppPID, 0, false, true},
        {"a host pid of 0 names no process", 0, 0, true, false},
        {"a negative host pid names no process", -1, 0, true, false},
        {"a host that runs under the start time recorded", kAppPID, 0, false, true, kStarted},
        {"the host's number now another process's", kAppPID, 0, true, false, kStarted - 1},
        {"an earlier process with this host's number", kOwnPID, 0, true, false},
        {"an earlier process with this host's number and a start time", kOwnPID, 0, true, false, kStarted - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlaneRect at{fitted.x + c.offBy, fitted.y, fitted.width, fitted.height};
        // A record names the app and two frames but no window number, so the window has to be
        // found by its app and its place. The table and the frames therefore get the same
        // position.
        system->table = {FakeWindowSystem::make(kWindow, kAppPID, at)};
        windows->windows[kWindow] = {at};
        store->setValue(FitRecord::kSettingsKey,
                        *FitRecord::listValue({FitRecord{c.hostPID, kAppPID, original, fitted, c.hostStarted}}));
        SystemWindowFitter fitter(parts());
        fitter.restoreLeftovers();
        EXPECT_EQ(windows->windows[kWindow].frame, c.movedBack ? original : at);
        EXPECT_EQ(records().size(), c.recordKept ? 1u : 0u);
    }
}

TEST_F(FitterTest, TheAsynchronousOperationsAnswerOnTheWorker) {
    SystemWindowFitter fitter(parts());
    std::promise<WindowFitState> fitted;
    fitter.fit(kWindow, kAppPID, "Window", kPhone, [&](WindowFitState state) { fitted.set_value(state); });
    EXPECT_EQ(fitted.get_future().get().outcome, Outcome::fitted);
    // Neither this call nor the restore after it is waited for in between, so the restore has to
    // see what the move did.
    fitter.move(kWindow, 9);
    std::promise<bool> restored;
    fitter.restore(kWindow, [&](bool movedBack) { restored.set_value(movedBack); });
    EXPECT_FALSE(restored.get_future().get()) << "the fit moved to window 9";
    EXPECT_TRUE(fitter.holds(9));
}

TEST_F(FitterTest, RestoringAtStopWaitsForTheFitsUnderWayAndNoFitFollows) {
    // The stop comes while the first fit waits for the window manager and a second is queued:
    // each window ends where it was, whichever of the two the second fit does.
    windows->windows[8] = {PlaneRect{200, 100, 1000, 700}};
    std::promise<void> underWay;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool first = true;
    // Just the first request blocks. The requests of the second fit and those that put the windows
    // back pass through.
    windows->onRequest = [&](const PlaneRect&) {
        if (std::exchange(first, false)) {
            underWay.set_value();
            released.wait();
        }
    };
    SystemWindowFitter fitter(parts());
    std::promise<WindowFitState> fitted;
    std::promise<WindowFitState> queued;
    fitter.fit(kWindow, kAppPID, "Window", kPhone, [&](WindowFitState state) { fitted.set_value(state); });
    // From here on the first fit is known to be under way, so the second one is sure to be asked
    // for while the first is held up.
    underWay.get_future().wait();
    fitter.fit(8, kAppPID, "Other", kPhone, [&](WindowFitState state) { queued.set_value(state); });
    // restoreAll waits for the fit under way; called on this thread, it would keep release from
    // being reached.
    std::future<void> stopped = std::async(std::launch::async, [&] { fitter.restoreAll(); });
    release.set_value();
    stopped.get();
    EXPECT_EQ(fitted.get_future().get().outcome, Outcome::fitted) << "under way when the stop came";
    const Outcome second = queued.get_future().get().outcome;
    // Whether the second fit runs before the stop is left open. Fitted means that it ran and was
    // undone, failed that it was turned away; the frames and records checked next are the same for
    // both.
    EXPECT_TRUE(second == Outcome::fitted || second == Outcome::failed);
    EXPECT_EQ(windows->windows[kWindow].frame, (PlaneRect{100, 50, 1200, 800}));
    EXPECT_EQ(windows->windows[8].frame, (PlaneRect{200, 100, 1000, 700}));
    EXPECT_TRUE(records().empty());

    std::promise<WindowFitState> again;
    fitter.fit(kWindow, kAppPID, "Window", kPhone, [&](WindowFitState state) { again.set_value(state); });
    EXPECT_EQ(again.get_future().get().outcome, Outcome::fitted) << "asked for once the server runs again";
}

TEST_F(FitterTest, AFitWhoseEntryWasTakenWhileTheWindowMovedPutsItBack) {
    SystemWindowFitter fitter(parts());
    bool taken = false;
    // The hook runs inside fitNow, before the window has moved. restoreNow finds it at x 100 and
    // not at 498, so it returns false and gives the entry up. fitNow then finds its entry gone,
    // moves the window back and reports failed.
    windows->onRequest = [&](const PlaneRect&) {
        // Moving the window back is a request too, and without this guard it would run the restore
        // a second time.
        if (!std::exchange(taken, true)) {
            EXPECT_FALSE(fitter.restoreNow(kWindow)) << "the window has not reached its fitted frame yet";
        }
    };
    EXPECT_EQ(fitter.fitNow(kWindow, kAppPID, kPhone).outcome, Outcome::failed);
    EXPECT_EQ(windows->windows[kWindow].frame, (PlaneRect{100, 50, 1200, 800}));
    EXPECT_FALSE(fitter.holds(kWindow));
    EXPECT_TRUE(records().empty());
}

TEST_F(FitterTest, AFitAnswersWhileTheRecordsAreLockedElsewhere) {
    // Wraps the fixture's own store, so records() reads the same data without waiting for the
    // lock.
    auto held = std::make_shared<HeldStore>(store);
    SystemWindowFitter::Parts made = parts();
    made.store = held;
    {
        SystemWindowFitter fitter(std::move(made));
        std::promise<WindowFitState> fitted;
        fitter.fit(kWindow, kAppPID, "Window", kPhone, [&](WindowFitState state) { fitted.set_value(state); });
        std::future<WindowFitState> answer = fitted.get_future();
        ASSERT_EQ(answer.wait_for(30s), std::future_status::ready) << "the fit waited for the records";
        EXPECT_EQ(answer.get().outcome, Outcome::fitted);
        EXPECT_EQ(windows->windows[kWindow].frame, (PlaneRect{498, 25, 404, 875}));
        EXPECT_TRUE(records().empty());
        // Has to come before the scope ends, as the write is still waiting for it. Leaving the
        // scope destroys the fitter, and after that the record is expected in the store.
        held->release();
    }
    const std::vector<FitRecord> written = records();
    ASSERT_EQ(written.size(), 1u) << "written once the lock was free";
    EXPECT_EQ(written.front(), (FitRecord{kOwnPID, kAppPID, {100, 50, 1200, 800}, {498, 25, 404, 875}, kStarted}));
}

TEST_F(FitterTest, AHostThatSeemedToRunAtStartIsLookedAtAgainLater) {
    const PlaneRect original{100, 50, 1200, 800};
    const PlaneRect fitted{498, 25, 404, 875};
    constexpr std::int32_t kEndingHost = 77;
    system->table = {FakeWindowSystem::make(kWindow, kAppPID, fitted)};
    windows->windows[kWindow] = {fitted};
    store->setValue(FitRecord::kSettingsKey,
                    *FitRecord::listValue({FitRecord{kEndingHost, kAppPID, original, fitted, kStarted}}));
    // The host ends just after the start-up restore first looks at it.
    std::atomic<int> looks = 0;
    std::promise<PlaneRect> putBack;
    // A promise takes one value, so a further request must not set it again.
    bool requested = false;
    windows->onRequest = [&](const PlaneRect& target) {
        if (!std::exchange(requested, true))
            putBack.set_value(target);
    };
    SystemWindowFitter::Parts made = parts();
    made.isRunning = [&](std::int32_t pid, std::optional<std::uint64_t>) {
        // looks++ yields the count before this look: 0 the first time, so host 77 runs then, and
        // every later look finds it ended.
        return pid == kEndingHost ? looks++ == 0 : pid == kAppPID;
    };
    made.recheckDelay = 10ms;
    {
        SystemWindowFitter fitter(std::move(made));
        fitter.restoreAfterPreviousRun();
        std::future<PlaneRect> request = putBack.get_future();
        ASSERT_EQ(request.wait_for(30s), std::future_status::ready) << "never looked at again";
        EXPECT_EQ(request.get(), original);
    }
    // The request is reported before the window takes the frame, so the frame and the records are
    // checked once the fitter has been destroyed.
    EXPECT_GE(looks.load(), 2);
    EXPECT_EQ(windows->windows[kWindow].frame, original);
    EXPECT_TRUE(records().empty());
}

} // namespace
} // namespace window_fitter_test
} // namespace skarvo
