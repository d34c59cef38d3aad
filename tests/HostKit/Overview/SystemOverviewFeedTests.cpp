// SystemOverviewFeedTests.cpp
//
// The overview feed on fake work: the test runs the session's strand and the task pool by hand
// (two io_contexts), so it decides when a load, a thumbnail, an activation or a launch finishes
// and sees exactly what the phone is sent.
#include "HostKit/Overview/LaunchBudget.hpp"
#include "HostKit/Overview/SystemOverviewFeed.hpp"

#include "Support/FakeNanosClock.hpp"

#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stop_token>
#include <thread>

namespace skarvo {
namespace {

using namespace std::chrono_literals;

// Drives a feed made by SystemOverviewFeedFactory and checks what comes out of its two outlets,
// which the fixture collects in `messages` and `images`. The feed's work is a set of lambdas over
// the fixture's fields: it is queued on `pool`, and its reports come back through `strand`. No
// queued handler runs until a test polls them, usually with settle(), so requests made before that
// all meet the same unfinished work. A thumbnail holds back the next one until the test calls its
// completion. The last test uses a real pool thread instead.
OverviewWindow fedWindow(std::uint32_t id, std::string title, WindowPlacement placement = WindowPlacement::onScreen) {
    OverviewWindow window;
    window.id = id;
    window.title = std::move(title);
    window.appName = "App";
    window.placement = placement;
    return window;
}

// Desktop switches that the test announces.
class FakeDesktopChanges final : public DesktopChanges {
public:
    // The subscription lasts as long as this object: the constructor installs the callback and the
    // destructor clears it. There is one slot, so only one Watch may exist at a time; a second
    // would replace the first's callback, and the end of either would clear the slot. The owner
    // has to outlive it.
    struct Watch final : Observation {
        Watch(FakeDesktopChanges& owner, std::function<void()> changed) : owner(owner) { owner.observer = std::move(changed); }
        ~Watch() override { owner.observer = nullptr; }
        FakeDesktopChanges& owner;
    };
    std::unique_ptr<Observation> observe(std::function<void()> changed) override {
        return std::make_unique<Watch>(*this, std::move(changed));
    }
    // Calls the observer directly, on the caller's thread; without a Watch it does nothing.
    void switchDesktop() {
        if (observer)
            observer();
    }
    // Empty while nobody watches, which a test reads to see that the observation has ended.
    std::function<void()> observer;
};

// Fills the list and the handle map from the same windows, so each listed id can also be looked up
// for a capture or an activation.
OverviewSnapshot snapshotOf(const std::vector<OverviewWindow>& windows) {
    OverviewSnapshot snapshot;
    snapshot.list.windows = windows;
    for (const OverviewWindow& window : windows)
        snapshot.windows[window.id] = WindowHandle{window.id, 7, PlaneRect{0, 0, 400, 300}, window.title, "App", 0};
    return snapshot;
}

class SystemOverviewFeedTest : public ::testing::Test {
protected:
    SystemOverviewFeedTest() {
        OverviewFeedParts parts;
        parts.pool = pool.get_executor();
        parts.clock = clock;
        // Handed over as a pointer to the fixture's own object, which therefore has to outlive the
        // feed.
        parts.gone = &gone;
        parts.desktops = desktops;
        // 20 ms lets the list timer fire many times within the 2 s that the watching test allows,
        // while 10 s is longer than all the waits of a test here.
        parts.listInterval = 20ms;
        parts.thumbnailInterval = 10s;
        parts.work.load = [this] {
            // Counted before the possible throw, so failed loads count as well.
            ++loads;
            if (failLoads)
                throw std::runtime_error("no windows");
            return current;
        };
        // Finds one window without a load. It has its own counter so a test can tell the two ways
        // of reading apart.
        parts.work.window = [this](std::uint32_t windowID) -> std::optional<WindowHandle> {
            ++windowLookups;
            if (const auto found = current.windows.find(windowID); found != current.windows.end())
                return found->second;
            return std::nullopt;
        };
        // Keeps the stop token, so a test can ask later whether the capture was told to give up,
        // and returns the requested size as the pixel width, which shows the size the feed really
        // asked for.
        parts.work.thumbnail = [this](const WindowHandle& window, std::int64_t size, std::stop_token wanted) {
            ++captures;
            captureTokens.push_back(wanted);
            OverviewImage image;
            image.subject = OverviewImage::Subject::window(window.windowID);
            image.pixelWidth = size;
            return image;
        };
        parts.work.appIcon = [](const std::string& bundleID) -> std::optional<OverviewImage> {
            if (bundleID == "missing")
                return std::nullopt;
            OverviewImage icon;
            icon.subject = OverviewImage::Subject::app(bundleID);
            icon.format = OverviewImage::Format::png;
            return icon;
        };
        // Reads activationOutcome when the work runs, so a test has to set it before the pool is
        // polled.
        parts.work.activate = [this](const WindowHandle& window) {
            return WindowActivation{window.windowID, activationOutcome, std::nullopt};
        };
        parts.work.appList = [this] {
            ++appLists;
            return AppList{};
        };
        // Answers notInCatalog, which differs from the busy of a refused launch, so a test can
        // tell whether the launcher was reached.
        parts.work.launch = [](const std::string& bundleID) {
            return AppLaunch{bundleID, AppLaunchOutcome::notInCatalog, std::nullopt, std::nullopt};
        };
        OverviewFeed::Output output;
        output.sendMessage = [this](ControlMessage message) { messages.push_back(std::move(message)); };
        // The completion is stored and not called, so the picture counts as still leaving until a
        // test calls completions[n]. Icons don't wait for this: the icon tests receive dozens
        // without calling one.
        output.sendImage = [this](OverviewImage image, std::function<void()> completion) {
            images.push_back(std::move(image));
            completions.push_back(std::move(completion));
        };
        feed = SystemOverviewFeedFactory(parts).make(strand.get_executor(), output);
        // Both are kept as copies; the lambdas in them still refer to this fixture.
        feedParts = parts;
        feedOutput = output;
    }

    // Runs what is queued on the pool and then on the strand, until both are idle.
    void settle() {
        // Work on one side queues more on the other: a load reports to the strand, which may then
        // start a capture on the pool. Hence several rounds, with a limit so that work which keeps
        // renewing itself can't loop for ever.
        for (int round = 0; round < 20; ++round) {
            const std::size_t ran = pool.poll() + strand.poll();
            // An io_context that runs out of work is stopped, and a later poll() would return at
            // once without running anything new.
            pool.restart();
            strand.restart();
            // poll() runs only what is ready, so a timer that hasn't expired doesn't count as
            // work, and settle() doesn't wait for it.
            if (ran == 0)
                return;
        }
    }

    std::vector<ControlMessage::Kind> kinds() const {
        std::vector<ControlMessage::Kind> result;
        for (const ControlMessage& message : messages)
            result.push_back(message.kind());
        return result;
    }

    asio::io_context strand;
    asio::io_context pool;
    std::shared_ptr<FakeDesktopChanges> desktops = std::make_shared<FakeDesktopChanges>();
    // Stands still unless a test advances it, so launches made in a loop all happen at the same
    // moment.
    std::shared_ptr<FakeNanosClock> clock = std::make_shared<FakeNanosClock>(5'000'000'000);
    GoneWindows gone;
    OverviewSnapshot current = snapshotOf({fedWindow(1, "One"), fedWindow(2, "Two")});
    std::atomic<int> loads{0};
    std::atomic<int> windowLookups{0};
    std::atomic<int> captures{0};
    std::vector<std::stop_token> captureTokens; // each capture's, as the pool ran it
    // Atomic because the last test gives the app list work to a real thread pool.
    std::atomic<int> appLists{0};
    bool failLoads = false;
    ActivationOutcome activationOutcome = ActivationOutcome::frontmost;
    std::vector<ControlMessage> messages;
    std::vector<OverviewImage> images;
    std::vector<std::function<void()>> completions;
    // Declared after the contexts, the clock, `gone` and the collected output, so it is destroyed
    // before them and its last actions still find them alive.
    std::unique_ptr<OverviewFeed> feed;
    OverviewFeedParts feedParts; // what the feed was made of, for a test that makes another
    OverviewFeed::Output feedOutput;
};

TEST_F(SystemOverviewFeedTest, TwoRequestsDuringOneLoadGetOneOverview) {
    feed->setWatching(false);
    feed->requestList();
    feed->requestList();
    // Both requests were made before the load could run, so the second joins the first: one load
    // and one answer for the two.
    settle();
    EXPECT_EQ(loads, 1);
    ASSERT_EQ(kinds(), (std::vector{ControlMessage::Kind::overview}));
    EXPECT_EQ(std::get<ControlMessage::Overview>(messages[0].value).list, current.list);
}

TEST_F(SystemOverviewFeedTest, AFailedLoadIsReportedOnlyToARequest) {
    failLoads = true;
    feed->requestList();
    settle();
    ASSERT_EQ(kinds(), (std::vector{ControlMessage::Kind::error}));
    EXPECT_EQ(std::get<ControlMessage::Error>(messages[0].value).error, HostError::windowListFailed());
    // No load has succeeded yet, so the feed has no windows to capture from and loads again. That
    // load fails too, but nobody is waiting for a list.
    feed->requestThumbnails({1}, 480); // a load without a list request: silent
    settle();
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(SystemOverviewFeedTest, WatchingSendsOnlyChangesAndStopsWhenAskedAndStillAnswers) {
    feed->setWatching(true);
    feed->requestList();
    settle();
    ASSERT_EQ(kinds(), (std::vector{ControlMessage::Kind::overview}));

    // A reload that finds nothing new sends nothing.
    const int before = loads;
    // The list timer runs on real time, so run_for() lets it expire and settle() carries out the
    // reload. The loop ends after two reloads, or after 2 s if the timer never fires.
    for (auto until = std::chrono::steady_clock::now() + 2s; loads < before + 2 && std::chrono::steady_clock::now() < until;) {
        strand.run_for(5ms);
        strand.restart();
        settle();
    }
    EXPECT_GE(loads, before + 2) << "the list timer reloads";
    EXPECT_EQ(messages.size(), 1u);

    // A renamed window is updated, a new one added, a closed one removed.
    current = snapshotOf({fedWindow(1, "One renamed"), fedWindow(3, "Three")});
    // The same wait, now until the change message arrives. The windows are matched by id: 1 is in
    // both lists with another title, 3 only in the new one, 2 only in the old one.
    for (auto until = std::chrono::steady_clock::now() + 2s; messages.size() < 2 && std::chrono::steady_clock::now() < until;) {
        strand.run_for(5ms);
        strand.restart();
        settle();
    }
    ASSERT_EQ(kinds(), (std::vector{ControlMessage::Kind::overview, ControlMessage::Kind::overviewChanges}));
    const OverviewChanges& changes = std::get<ControlMessage::OverviewChanges>(messages[1].value).changes;
    EXPECT_EQ(changes.updated, (std::vector{fedWindow(1, "One renamed")}));
    EXPECT_EQ(changes.added, (std::vector{fedWindow(3, "Three")}));
    EXPECT_EQ(changes.removed, (std::vector<std::uint32_t>{2}));

    feed->setWatching(false);
    feed->requestList();
    settle();
    const int after = loads;
    // Five list intervals of 20 ms, in which a timer still running would have loaded again.
    strand.run_for(100ms);
    settle();
    EXPECT_EQ(loads, after) << "the timers stopped";
    EXPECT_EQ(kinds().back(), ControlMessage::Kind::overview) << "watch false still answers once";
}

TEST_F(SystemOverviewFeedTest, ADesktopSwitchReloadsAWatchedListAtOnce) {
    feed->setWatching(true);
    feed->requestList();
    settle();
    const int before = loads;
    current = snapshotOf({fedWindow(1, "One", WindowPlacement::otherDesktop), fedWindow(2, "Two")});
    desktops->switchDesktop();
    settle();
    // At least one more, not exactly one, because the 20 ms timer may also expire while this
    // settles.
    EXPECT_GE(loads, before + 1);
    ASSERT_EQ(kinds().back(), ControlMessage::Kind::overviewChanges);
    feed->setWatching(false);
    // Checked without a settle() in between: the Watch goes within setWatching(false) itself.
    EXPECT_FALSE(desktops->observer) << "no longer observed";
}

TEST_F(SystemOverviewFeedTest, ThumbnailsAreSentOneAtATimeAndOnlyForShownWindows) {
    // Window 1 is named twice and 99 isn't in the snapshot; neither leads to an extra picture.
    feed->requestThumbnails({1, 2, 1, 99}, 10);
    settle(); // loads (without sending a list), then captures 1 and 2
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(images.size(), 1u) << "the second waits for the first to leave";
    EXPECT_EQ(images[0].pixelWidth, 64) << "the size is raised to 64";
    // Each request replaces the set of shown windows. Window 2's picture has been captured and
    // waits for its turn, but when the first picture has left it is no longer wanted. Window 1
    // isn't sent a second time either.
    feed->requestThumbnails({1}, 480); // window 2 is no longer shown
    completions[0]();
    settle();
    EXPECT_EQ(images.size(), 1u) << "window 2's picture is not sent";
}

TEST_F(SystemOverviewFeedTest, IconsAreSentOncePerAppWithinTheBudgets) {
    std::vector<std::string> many;
    for (int index = 0; index < 600; ++index)
        many.push_back("app." + std::to_string(index));
    // One request of 600 identifiers yields 64 icons, the most that a single call gets.
    feed->requestIcons(many);
    settle();
    EXPECT_EQ(images.size(), 64u);
    feed->requestIcons({"app.0", "app.1"});
    settle();
    EXPECT_EQ(images.size(), 64u) << "already sent";
    // 19 batches of 64 ask for 1216 more. With the 64 already sent, the first seven batches reach
    // 8 * 64 = 512, and the rest bring nothing.
    for (int round = 1; round < 20; ++round) {
        std::vector<std::string> batch;
        for (int index = 0; index < 64; ++index)
            batch.push_back("more." + std::to_string(round) + "." + std::to_string(index));
        feed->requestIcons(batch);
    }
    feed->requestIcons({"missing"});
    settle();
    EXPECT_EQ(images.size(), 512u) << "at most 512 identifiers per connection";
}

TEST_F(SystemOverviewFeedTest, IconsAreMadeOnTheirOwnPoolSoIconsThatNeverFinishHoldNothingElse) {
    asio::io_context iconPool; // not run until the end: its icons stand for reads that hang
    feedParts.iconPool = iconPool.get_executor();
    // Replaces the fixture's feed with one that has a separate icon pool; settle() doesn't poll
    // that pool, so its icons stay unfinished.
    feed = SystemOverviewFeedFactory(feedParts).make(strand.get_executor(), feedOutput);
    for (int index = 0; index < 4; ++index)
        feed->requestIcons({"stuck." + std::to_string(index)});
    feed->requestList();
    feed->activate(1);
    feed->requestAppList();
    feed->launchApp("org.example.app");
    settle();
    EXPECT_TRUE(images.empty());
    // Each of the four other requests has to be answered while the icons are stuck.
    const std::vector<ControlMessage::Kind> answered = kinds();
    for (const ControlMessage::Kind kind : {ControlMessage::Kind::overview, ControlMessage::Kind::windowActivated,
                                            ControlMessage::Kind::appList, ControlMessage::Kind::appLaunched}) {
        SCOPED_TRACE(static_cast<int>(kind));
        EXPECT_NE(std::find(answered.begin(), answered.end(), kind), answered.end());
    }
    // Now the icons are made, and settle() brings their reports through the strand.
    iconPool.poll();
    settle();
    EXPECT_EQ(images.size(), 4u);
}

TEST_F(SystemOverviewFeedTest, OfThreeQuickActivationsTheSecondIsDropped) {
    // Nothing runs between the three calls: 1 is started, 2 waits, and 3 takes the place of 2.
    // Window 2 gets no answer at all, not even a failure.
    feed->activate(1);
    feed->activate(2);
    feed->activate(3);
    settle();
    std::vector<std::uint32_t> answered;
    for (const ControlMessage& message : messages)
        if (const auto* activated = std::get_if<ControlMessage::WindowActivated>(&message.value))
            answered.push_back(activated->activation.windowID);
    EXPECT_EQ(answered, (std::vector<std::uint32_t>{1, 3}));
}

// A phone that never asked for the overview: each activation reads only the window it names.
TEST_F(SystemOverviewFeedTest, AnActivationWithoutAnOverviewReadsOnlyItsWindow) {
    current = snapshotOf({fedWindow(1, "One"), fedWindow(2, "Two")});
    feed->activate(2);
    settle();
    feed->activate(9);
    settle();
    std::vector<WindowActivation> answered;
    for (const ControlMessage& message : messages)
        if (const auto* activated = std::get_if<ControlMessage::WindowActivated>(&message.value))
            answered.push_back(activated->activation);
    // The fake activation would have answered frontmost for window 9 as well. That windowGone
    // comes back shows the feed gave up after the lookup found nothing, without trying to
    // activate.
    EXPECT_EQ(answered, (std::vector<WindowActivation>{{2, ActivationOutcome::frontmost, std::nullopt},
                                                       {9, ActivationOutcome::windowGone, std::nullopt}}));
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(windowLookups, 2);
}

TEST_F(SystemOverviewFeedTest, AWindowFoundGoneLeavesTheListWhileTheCatalogueCallsItClosed) {
    current = snapshotOf({fedWindow(1, "One"), fedWindow(2, "Two", WindowPlacement::closed)});
    // The activation reports window 2 gone, and the feed remembers that. The next list omits it
    // although the load still returns it as closed; once the load calls it minimised, it is listed
    // again.
    activationOutcome = ActivationOutcome::windowGone;
    feed->activate(2);
    settle();
    feed->requestList();
    settle();
    ASSERT_EQ(kinds().back(), ControlMessage::Kind::overview);
    EXPECT_EQ(std::get<ControlMessage::Overview>(messages.back().value).list.windows, (std::vector{fedWindow(1, "One")}));
    current = snapshotOf({fedWindow(1, "One"), fedWindow(2, "Two", WindowPlacement::minimized)});
    feed->requestList();
    settle();
    EXPECT_EQ(std::get<ControlMessage::Overview>(messages.back().value).list.windows.size(), 2u) << "back in the list";
}

TEST_F(SystemOverviewFeedTest, LaunchesAreCheckedAndOneRunsAtATime) {
    feed->launchApp("");
    feed->launchApp("org.example.first");
    feed->launchApp("org.example.second");
    settle();
    std::vector<AppLaunch> launches;
    for (const ControlMessage& message : messages)
        if (const auto* launched = std::get_if<ControlMessage::AppLaunched>(&message.value))
            launches.push_back(launched->launch);
    // The answers are in the order they were given, not asked for. The empty identifier and the
    // second launch are refused without waiting for the first, whose result comes only after the
    // pool has run.
    ASSERT_EQ(launches.size(), 3u);
    EXPECT_EQ(launches[0], (AppLaunch{"", AppLaunchOutcome::notInCatalog, std::nullopt, std::nullopt}));
    EXPECT_EQ(launches[1], (AppLaunch{"org.example.second", AppLaunchOutcome::busy, std::nullopt, std::nullopt}));
    EXPECT_EQ(launches[2].bundleID, "org.example.first");
}

TEST_F(SystemOverviewFeedTest, APhoneThatKeepsLaunchingHearsBusyOnceItsBudgetIsSpent) {
    // Searches from the newest message backwards, and gives an empty AppLaunch if no launch was
    // answered.
    const auto lastLaunch = [&] {
        for (auto message = messages.rbegin(); message != messages.rend(); ++message)
            if (const auto* launched = std::get_if<ControlMessage::AppLaunched>(&message->value))
                return launched->launch;
        return AppLaunch{};
    };
    for (std::size_t index = 0; index < LaunchBudget::kLaunches; ++index) {
        feed->launchApp("org.example.app");
        // Each launch finishes before the next, so a busy answer can't come from the rule that one
        // runs at a time, only from the budget.
        settle();
        EXPECT_EQ(lastLaunch().outcome, AppLaunchOutcome::notInCatalog) << index; // what the fake launcher answers
    }
    feed->launchApp("org.example.app");
    settle();
    EXPECT_EQ(lastLaunch(), (AppLaunch{"org.example.app", AppLaunchOutcome::busy, std::nullopt, std::nullopt}));
    // The clock stood still during the loop, so one full window puts all the earlier launches
    // behind it at once.
    clock->advance(LaunchBudget::kWindow);
    feed->launchApp("org.example.app");
    settle();
    EXPECT_EQ(lastLaunch().outcome, AppLaunchOutcome::notInCatalog) << "a minute later the budget is back";
}

TEST_F(SystemOverviewFeedTest, NothingIsSentByWorkThatFinishesAfterStop) {
    feed->requestList();
    feed->requestThumbnails({1}, 480);
    feed->requestIcons({"app"});
    feed->activate(1);
    feed->launchApp("org.example.app");
    feed->requestAppList();
    // Only the pool is polled, and once: settle() would also deliver the reports, and the stop
    // would come too late to matter.
    pool.poll(); // everything finishes, but its report is still queued for the strand
    pool.restart();
    feed->stop();
    settle();
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(images.empty());
}

TEST_F(SystemOverviewFeedTest, CapturesAndPicturesThatFinishAfterStopSendNothing) {
    current = snapshotOf({fedWindow(1, "One"), fedWindow(2, "Two"), fedWindow(3, "Three")});
    feed->requestList();
    settle();
    // Forgets the overview just received, so the check at the end sees only what was sent
    // afterwards.
    messages.clear();
    feed->requestThumbnails({1}, 480);
    settle();
    ASSERT_EQ(images.size(), 1u) << "window 1's picture is on its way";

    // Windows 2 and 3 are captured while window 1's picture is still leaving; the session closes
    // before those captures finish and before the picture's frame has left.
    feed->requestThumbnails({1, 2, 3}, 480);
    // At this point the captures of 2 and 3 are queued but haven't run, and the completion of the
    // first picture is outstanding. Both arrive after the stop and have to be taken without
    // sending anything.
    feed->stop();
    completions[0]();
    settle();
    // One capture for each window: 1 before the stop, 2 and 3 after it.
    EXPECT_EQ(captures, 3) << "the late captures did run";
    EXPECT_EQ(images.size(), 1u) << "nothing more is sent";
    EXPECT_TRUE(messages.empty());
}

// A capture that reads a large window for long learns that nobody waits for it any more.
TEST_F(SystemOverviewFeedTest, CapturesAreToldToGiveUpWhenTheFeedStopsOrGoes) {
    feed->requestList();
    settle();
    feed->requestThumbnails({1}, 480);
    settle();
    ASSERT_EQ(captureTokens.size(), 1u);
    // The capture itself has long returned; its token is still unset because finishing isn't a
    // reason to give up.
    EXPECT_FALSE(captureTokens[0].stop_requested());
    feed->stop();
    EXPECT_TRUE(captureTokens[0].stop_requested());

    // Wanted again after the stop, until the feed goes.
    feed->requestThumbnails({2}, 480);
    settle();
    ASSERT_EQ(captureTokens.size(), 2u);
    // A stop isn't final: a later request gets a token of its own that isn't already stopped.
    // Destroying the feed then sets that one, without a call to stop().
    EXPECT_FALSE(captureTokens[1].stop_requested());
    feed.reset();
    EXPECT_TRUE(captureTokens[1].stop_requested());
}

// The counterpart of the test with stop(): the same requests and completions without it do send
// windows 2 and 3, each after the picture before it has left. This shows that the silence there
// comes from the stop and not from the steps.
TEST_F(SystemOverviewFeedTest, WithoutStopTheSameCapturesAreSent) {
    current = snapshotOf({fedWindow(1, "One"), fedWindow(2, "Two"), fedWindow(3, "Three")});
    feed->requestList();
    settle();
    feed->requestThumbnails({1}, 480);
    settle();
    feed->requestThumbnails({1, 2, 3}, 480);
    completions[0]();
    settle();
    ASSERT_EQ(images.size(), 2u);
    completions[1]();
    settle();
    EXPECT_EQ(images.size(), 3u);
}

TEST_F(SystemOverviewFeedTest, AppListRequestsWhileOneIsListedAreAnsweredByOneMoreListing) {
    // The first request starts a listing, which can't finish before settle(). The other 999 are
    // remembered as a single further one, so 1000 requests cost two listings and two answers.
    for (int request = 0; request < 1000; ++request)
        feed->requestAppList();
    settle();
    EXPECT_EQ(appLists, 2) << "one listing in flight and at most one more wanted";
    EXPECT_EQ(kinds(), (std::vector{ControlMessage::Kind::appList, ControlMessage::Kind::appList}));
    feed->requestAppList();
    settle();
    EXPECT_EQ(appLists, 3) << "a request after the answers is listed again";
}

TEST_F(SystemOverviewFeedTest, WorkQueuedForAFeedThatHasGoneIsNotStarted) {
    feed->requestAppList();
    feed->requestList();
    feed->requestIcons({"app"});
    feed->launchApp("org.example.app");
    // The work is already queued on the pool when the feed goes. The handlers still run in
    // settle(), but have to notice that their feed no longer exists before they call the work
    // functions.
    feed.reset();
    settle();
    EXPECT_EQ(appLists, 0);
    EXPECT_EQ(loads, 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(images.empty());
}

// The engine stops while the overview's pool still works for a session on its network context: a
// load that ends after the context went, and a listing queued behind it, neither post to nor let
// go of a copy of the session's strand.
TEST_F(SystemOverviewFeedTest, WorkEndingAfterTheEngineWentTouchesNothingOfTheSessionsStrand) {
    feed.reset();
    // A single thread, so that while the load is held the app list has to wait in the queue behind
    // it.
    asio::thread_pool ownPool(1);
    // Two signals between the threads: the load sets `loading` when it has begun, and the test
    // sets `release` when it may end.
    std::promise<void> release;
    std::promise<void> loading;
    OverviewFeedParts parts = feedParts;
    parts.pool = ownPool.get_executor();
    // A shared_future because the parts are copied along with their work, and a plain future can't
    // be copied. The load may run only once, since setting the `loading` promise a second time
    // would throw.
    parts.work.load = [held = release.get_future().share(), &loading, this] {
        loading.set_value();
        held.wait();
        return current;
    };
    {
        // Destroyed at the end of this block while the load is still held. From then on a strand
        // executor kept by the pool's work would refer to a context that no longer exists.
        asio::io_context network;
        std::unique_ptr<OverviewFeed> late = SystemOverviewFeedFactory(parts).make(asio::make_strand(network), feedOutput);
        late->requestList();
        // Makes sure the load is running before the feed goes; otherwise it might be dropped
        // unstarted, and the late ending would not be tested.
        loading.get_future().wait();
        late->requestAppList(); // queued behind the load
        late.reset();           // the session goes with the engine
    }
    release.set_value();
    // Waits for the held load and the queued listing, so the checks below come after all the work
    // on the other thread.
    ownPool.join();
    EXPECT_EQ(appLists, 0) << "work for a feed that went is not started";
    EXPECT_TRUE(messages.empty());
}

} // namespace
} // namespace skarvo
