// DesktopAppLauncherTests.cpp
//
// The launcher's rules over a fake window table, a recording process starter and a clock that
// the launcher's pauses move: which window a launch answers with and when it gives up.
#include "HostKit/Apps/DesktopAppCatalog.hpp"
#include "HostKit/Apps/DesktopAppLauncher.hpp"
#include "HostKit/Fakes/FakeWindowSystem.hpp"
#include "HostKit/Platform/PlatformError.hpp"
#include "HostKit/Windows/SystemWindowCatalog.hpp"
#include "Support/FakeNanosClock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <thread>

namespace skarvo {
namespace {

using namespace std::chrono_literals;

// Both processes belong to org.example.Editor in appWindow(). 500 is what the fake starter hands
// back for a new process, 300 plays an instance that was there before the launch.
constexpr std::int32_t kStartedPID = 500;
constexpr std::int32_t kRunningPID = 300;

struct FixedDirectory final : AppDirectory {
    // Each call copies the table as it stands, so an entry a test adds later is in the next answer
    // while an answer already handed out keeps its contents.
    std::shared_ptr<const Apps> apps() override { return std::make_shared<const Apps>(table); }
    Apps table;
};

// Records the attempt before it may throw, so a failed start counts too: one failing launch leaves
// started at size 1.
struct RecordingStarter final : ProcessStarter {
    std::optional<std::int32_t> start(const DirectoryApp& app) override {
        started.push_back(app.location);
        ++starts;
        if (fails)
            throw PlatformError::systemCall("starting " + app.location, ENOENT);
        return kStartedPID;
    }
    // Has no lock, so tests read it only after launches on their own thread; the stop test polls
    // the atomic starts instead.
    std::vector<std::string> started;
    std::atomic<int> starts{0}; // read while a launch runs on another thread
    bool fails = false;
};

// A pid without an entry gets an empty bundle ID and the window class as its name, which is how a
// test gets a process that belongs to no app.
struct FixedIdentity final : AppIdentityResolver {
    AppIdentity identify(std::int32_t pid, const std::string& windowClass) override {
        if (const auto found = byPID.find(pid); found != byPID.end())
            return found->second;
        return AppIdentity{"", windowClass};
    }
    std::map<std::int32_t, AppIdentity> byPID;
};

// Only the two Editor pids get a bundle ID. A window of any other pid, such as 900, keeps an empty
// one and so counts as another app's. The default 400 by 300 bounds are large enough to be
// answered with.
SystemWindow appWindow(std::uint32_t id, std::int32_t pid, const std::string& title, PlaneRect bounds = {0, 0, 400, 300}) {
    SystemWindow window = FakeWindowSystem::make(id, pid, bounds, title);
    window.bundleID = pid == kRunningPID || pid == kStartedPID ? "org.example.Editor" : "";
    return window;
}

// Joins the launcher to the fakes so that a launch runs on the test's thread without real waiting.
// The launcher and its window catalog pause by moving the one shared clock, and after each
// launcher pause duringWait may change the window table, which is how a window appears in the
// middle of a launch.
class DesktopAppLauncherTest : public ::testing::Test {
protected:
    DesktopAppLauncherTest() {
        DirectoryApp app;
        app.app = LaunchableApp{"org.example.Editor", "Editor", {}, false};
        app.location = "/usr/share/applications/org.example.Editor.desktop";
        app.program = "/usr/bin/editor";
        directory->table.emplace("org.example.Editor", app);
        const SystemWindowCatalog::Pacing pacing{clock, [this](std::chrono::nanoseconds pause) { clock->advance(pause); }};
        launcher = std::make_unique<DesktopAppLauncher>(DesktopAppLauncher::Parts{
            directory, identity, starter, windows, std::make_shared<SystemWindowCatalog>(windows, pacing), clock,
            [this](std::chrono::nanoseconds pause) {
                // The clock moves first, so the hook sees the time after the pause and a window
                // due by then is in the table for the launcher's next look.
                clock->advance(pause);
                // A test that sets no hook leaves the function empty, and calling an empty
                // std::function throws.
                if (duringWait)
                    duringWait(clock->now().time_since_epoch());
            }});
    }

    std::shared_ptr<FixedDirectory> directory = std::make_shared<FixedDirectory>();
    std::shared_ptr<FixedIdentity> identity = std::make_shared<FixedIdentity>();
    std::shared_ptr<RecordingStarter> starter = std::make_shared<RecordingStarter>();
    std::shared_ptr<FakeWindowSystem> windows = std::make_shared<FakeWindowSystem>();
    std::shared_ptr<FakeNanosClock> clock = std::make_shared<FakeNanosClock>(1'000'000'000);
    std::function<void(std::chrono::nanoseconds now)> duringWait;
    // Declared last so that it is destroyed first: its pause functions hold this and use the clock
    // and the hook.
    std::unique_ptr<DesktopAppLauncher> launcher;
};

TEST_F(DesktopAppLauncherTest, AnswersWithTheWindowTheRulesChoose) {
    struct Case {
        const char* name;
        std::vector<SystemWindow> before;                   // there when the launch starts
        std::vector<std::pair<std::chrono::milliseconds, SystemWindow>> appearing; // in front, at a time
        AppLaunchOutcome outcome;
        // Compared only when the outcome is opened; the 0 of the other cases is a filler.
        std::uint32_t window;
    };
    // An older window is the answer only once a second has passed without a new one: alone, window
    // 3 wins, but window 8 arriving at 500 ms beats it. The palette fails by its width of 199,
    // although its height of 300 is enough.
    const Case cases[] = {
        {"a new process's window", {}, {{300ms, appWindow(7, kStartedPID, "New")}}, AppLaunchOutcome::opened, 7},
        {"an older window after one second", {appWindow(3, kRunningPID, "Old")}, {}, AppLaunchOutcome::opened, 3},
        {"a new window of the running instance within the first second",
         {appWindow(3, kRunningPID, "Old")},
         {{500ms, appWindow(8, kRunningPID, "Newer")}},
         AppLaunchOutcome::opened,
         8},
        {"a small window only", {}, {{100ms, appWindow(7, kStartedPID, "Palette", {0, 0, 199, 300})}}, AppLaunchOutcome::noWindow, 0},
        {"an untitled window only", {}, {{100ms, appWindow(7, kStartedPID, "")}}, AppLaunchOutcome::noWindow, 0},
        {"another app's window", {appWindow(4, 900, "Other")}, {{100ms, appWindow(9, 901, "Other New")}}, AppLaunchOutcome::noWindow, 0},
        {"a window after the deadline", {}, {{10'100ms, appWindow(7, kStartedPID, "Late")}}, AppLaunchOutcome::noWindow, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one launcher, which remembers what it opened. The second case opens
        // window 3 and the third has window 3 in its table again, so without this step the
        // launcher could bring 3 back instead of waiting for 8. It comes before start is read, so
        // it does not shift the appearance times.
        clock->advance(DesktopAppLauncher::kRecentWindow); // the window of the case before is no longer recent
        windows->table = c.before;
        const std::chrono::nanoseconds start = clock->now().time_since_epoch();
        std::vector<std::pair<std::chrono::milliseconds, SystemWindow>> pending = c.appearing;
        // Holds references to this round's start and pending. That works because the next round
        // replaces the hook before it launches, and nothing launches after the loop.
        duringWait = [&](std::chrono::nanoseconds now) {
            // The predicate also does the inserting: a window due at 300 ms stays pending at 299
            // ms, and from 300 ms on goes to the front of the table and leaves the list, so it
            // appears just once.
            std::erase_if(pending, [&](const auto& appearing) {
                if (now - start < appearing.first)
                    return false;
                windows->table.insert(windows->table.begin(), appearing.second);
                return true;
            });
        };
        const AppLaunch answer = launcher->launch("org.example.Editor");
        EXPECT_EQ(answer.outcome, c.outcome);
        EXPECT_EQ(answer.bundleID, "org.example.Editor");
        if (c.outcome == AppLaunchOutcome::opened) {
            ASSERT_TRUE(answer.window);
            EXPECT_EQ(answer.window->id, c.window);
            EXPECT_EQ(answer.window->bundleID, "org.example.Editor");
            EXPECT_TRUE(answer.activation);
        } else {
            EXPECT_FALSE(answer.window);
            EXPECT_FALSE(answer.activation);
            // Giving up early would be wrong as well, so the fake clock must have moved by the
            // whole wait. It may have moved further, as the last pause can overshoot the deadline.
            EXPECT_GE(clock->now().time_since_epoch() - start, DesktopAppLauncher::kWindowWait);
        }
    }
    ASSERT_FALSE(starter->started.empty());
    EXPECT_EQ(starter->started.front(), "/usr/share/applications/org.example.Editor.desktop");
}

TEST_F(DesktopAppLauncherTest, ALaunchSoonAfterOneThatOpenedAWindowBringsThatWindowBackInstead) {
    // Adds window 7 only while the table is empty. It therefore serves the first launch, stays out
    // of the way while 7 is open, and supplies a window again after each clear() below.
    duringWait = [&](std::chrono::nanoseconds) {
        if (windows->table.empty())
            windows->table.push_back(appWindow(7, kStartedPID, "New"));
    };
    ASSERT_EQ(launcher->launch("org.example.Editor").outcome, AppLaunchOutcome::opened);
    ASSERT_EQ(starter->started.size(), 1u);
    // Asked again and again within the next seconds: the same window, no other process.
    for (int again = 0; again < 5; ++again) {
        // Five steps of 500 ms put the last request 2.5 seconds after the opening, still recent
        // enough to bring the window back.
        clock->advance(500ms);
        const AppLaunch answer = launcher->launch("org.example.Editor");
        EXPECT_EQ(answer.outcome, AppLaunchOutcome::opened);
        ASSERT_TRUE(answer.window);
        EXPECT_EQ(answer.window->id, 7u);
        EXPECT_TRUE(answer.activation);
    }
    EXPECT_EQ(starter->started.size(), 1u);
    // Once the window was opened long enough ago, a launch starts the app again.
    clock->advance(DesktopAppLauncher::kRecentWindow);
    // Window 7 is still open here, so only its age makes the launcher start the app again.
    launcher->launch("org.example.Editor");
    EXPECT_EQ(starter->started.size(), 2u);
    // A recent window that has closed does not answer: the app is started.
    windows->table.clear();
    launcher->launch("org.example.Editor");
    clock->advance(1s);
    windows->table.clear();
    launcher->launch("org.example.Editor");
    // One start for the first launch, one after the window grew old, and one for each of the two
    // launches that found the table cleared.
    EXPECT_EQ(starter->started.size(), 4u);
}

TEST_F(DesktopAppLauncherTest, StoppingEndsAWaitForAWindowAtOnce) {
    DesktopAppLauncher::Parts parts{directory, identity, starter, windows,
                                    std::make_shared<SystemWindowCatalog>(windows), std::make_shared<FakeNanosClock>(1),
                                    nullptr}; // real pauses, on a clock that never reaches the deadline
    // Shared with the thread, as is the promise, so that both outlive the test body if the thread
    // has to be detached.
    auto waiting = std::make_shared<DesktopAppLauncher>(parts);
    auto answer = std::make_shared<std::promise<AppLaunch>>();
    std::future<AppLaunch> result = answer->get_future();
    std::thread launch([waiting, answer] { answer->set_value(waiting->launch("org.example.Editor")); });
    // Waits until the launch has reached the starter, so that stop() does not simply come before
    // it. The count rises inside start(), so stop() may still land just before the wait for a
    // window begins, and must end that too.
    for (auto until = std::chrono::steady_clock::now() + 10s; starter->starts == 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::yield();
    waiting->stop();
    // The time limit turns a launch that ignores stop() into a failure instead of a hang. The
    // thread must then be detached, since destroying a joinable std::thread ends the whole
    // program.
    if (result.wait_for(30s) != std::future_status::ready) {
        launch.detach(); // it holds what it uses
        FAIL() << "the wait went on after stop()";
    }
    launch.join();
    EXPECT_EQ(result.get().outcome, AppLaunchOutcome::noWindow);
    // Stopped for good: a later launch does not wait either.
    EXPECT_EQ(waiting->launch("org.example.Editor").outcome, AppLaunchOutcome::noWindow);
}

TEST_F(DesktopAppLauncherTest, UnknownAppsStartNothingAndFailedStartsAnswerFailed) {
    EXPECT_EQ(launcher->launch("org.example.Other"),
              (AppLaunch{"org.example.Other", AppLaunchOutcome::notInCatalog, std::nullopt, std::nullopt}));
    EXPECT_TRUE(starter->started.empty());
    starter->fails = true;
    // The starter's exception must not escape launch(); it becomes the failed outcome.
    EXPECT_EQ(launcher->launch("org.example.Editor"),
              (AppLaunch{"org.example.Editor", AppLaunchOutcome::failed, std::nullopt, std::nullopt}));
    EXPECT_EQ(starter->started.size(), 1u);
}

TEST_F(DesktopAppLauncherTest, ReopensOnlyAProcessOfAListedApp) {
    using Failure = AppLauncher::LaunchFailure;
    // Refused for two different reasons: first the process has no bundle ID at all, then it has
    // one that the directory does not list.
    EXPECT_EQ(launcher->reopen(kRunningPID), (AppLauncher::LaunchResult{Failure::notAnApp}));
    identity->byPID[kRunningPID] = AppIdentity{"org.example.Gone", "Gone"};
    EXPECT_EQ(launcher->reopen(kRunningPID), (AppLauncher::LaunchResult{Failure::notAnApp}));
    EXPECT_TRUE(starter->started.empty());
    identity->byPID[kRunningPID] = AppIdentity{"org.example.Editor", "Editor"};
    windows->table = {appWindow(3, kRunningPID, "Old")};
    // Window 12 joins at the first pause, and with two windows in the table the hook does nothing
    // more. Window 3 is there from the start, so the answer 12 shows that a reopen also prefers a
    // new window.
    duringWait = [&](std::chrono::nanoseconds) {
        if (windows->table.size() == 1)
            windows->table.insert(windows->table.begin(), appWindow(12, kRunningPID, "Reopened"));
    };
    const AppLauncher::LaunchResult reopened = launcher->reopen(kRunningPID);
    const auto* window = std::get_if<AppLauncher::LaunchedWindow>(&reopened.value);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->window.id, 12u);
}

TEST_F(DesktopAppLauncherTest, TheCatalogueMarksAppsWithOrdinaryWindowsRunning) {
    // Copied for its location and program; only the app's identity is replaced. No window carries
    // the Viewer's bundle ID, so it must be listed as not running.
    DirectoryApp other = directory->table.at("org.example.Editor");
    other.app = LaunchableApp{"org.example.Viewer", "viewer", {}, false};
    directory->table.emplace("org.example.Viewer", other);
    DesktopAppCatalog catalog(directory, windows);
    windows->table = {appWindow(3, kRunningPID, "Old")};
    const AppList list = catalog.list();
    ASSERT_EQ(list.apps.size(), 2u);
    EXPECT_EQ(list.apps[0].displayName, "Editor");
    EXPECT_TRUE(list.apps[0].isRunning);
    EXPECT_FALSE(list.apps[1].isRunning);
    EXPECT_TRUE(list.dockBundleIDs.empty());
    // When the windows cannot be listed, the catalogue must still name the apps and merely mark
    // Editor as not running.
    windows->failsListing = true;
    EXPECT_FALSE(catalog.list().apps[0].isRunning);
}

} // namespace
} // namespace skarvo
