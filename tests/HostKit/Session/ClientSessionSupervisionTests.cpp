// ClientSessionSupervisionTests.cpp
//
// A running stream under watch: resizes, a window that leaves the window list (closed,
// minimised, hidden, or replaced by another tab of its group), and a capture that stops on its
// own and is restarted once.
#include "HostKit/Session/StreamingSession.hpp"

#include <array>

namespace skarvo {
namespace {

using namespace std::chrono_literals;

using StreamSupervision = StreamingSession;

TEST_F(StreamSupervision, AResizeDescribesTheStreamAgainAndReReportsVisibility) {
    authorize();
    startStream(request(kWindow));
    ASSERT_EQ(harness.count(K::windowVisibilityChanged), 1);
    pipeline()->resize(1280, 720);
    ASSERT_TRUE(waitFor(M::streamStarted));
    const auto started = payloads<ControlMessage::StreamStarted>(take());
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].info.pixelWidth, 1280);
    EXPECT_EQ(started[0].info.pixelHeight, 720);
    // A resize raises the streamStarted event a second time, whereas a capture that is merely
    // restarted leaves its count at 1.
    EXPECT_EQ(harness.count(K::streamStarted), 2);
    // The visibility is reported again after the new description, not with it.
    harness.runUntil([&] { return harness.count(K::windowVisibilityChanged) >= 2; });
    // The wait above ends at two or more reports and its result is not looked at; this check fails
    // both when the second report is missing and when there was one too many.
    EXPECT_EQ(harness.count(K::windowVisibilityChanged), 2);
}

TEST_F(StreamSupervision, AWindowMissingForOneAndAHalfSecondsEndsTheStream) {
    authorize();
    startStream(request(kWindow));
    harness.catalog->setMissing(kWindow, true);
    // A follow looks for a tab and the checks go on, but not 1.5 s of uptime passed.
    ASSERT_TRUE(harness.runUntil([&] { return harness.tabGroups->lookups > 0; }));
    // The 1.5 s are measured on the harness's uptime, which this test has not advanced yet. A
    // finished check without streamEnded shows that finding the window missing repeatedly is not
    // enough to end the stream.
    awaitWindowCheck();
    EXPECT_FALSE(contains(fresh(), M::streamEnded));

    // Advancing by exactly 1.5 s is enough: the limit counts as passed once it is reached.
    harness.uptime->advance(std::chrono::nanoseconds(1'500'000'000));
    ASSERT_TRUE(waitFor(M::streamEnded));
    EXPECT_EQ(payloads<ControlMessage::StreamEnded>(take())[0].reason, StreamEnd::windowClosed);
    EXPECT_TRUE(harness.has(K::streamStopped));
    EXPECT_EQ(harness.pipelines->live(), 0);
}

TEST_F(StreamSupervision, AWindowListedAgainInTimeKeepsItsStream) {
    authorize();
    startStream(request(kWindow));
    harness.catalog->setMissing(kWindow, true);
    ASSERT_TRUE(harness.runUntil([&] { return harness.tabGroups->lookups > 0; }));
    awaitWindowCheck();
    harness.catalog->setMissing(kWindow, false);
    // The session has to see the window listed again before time moves on. The 3 s that follow are
    // twice the limit, so a missing time still running from the first gap would end the stream.
    awaitWindowCheck();
    harness.uptime->advance(std::chrono::nanoseconds(3'000'000'000));
    awaitWindowCheck();
    EXPECT_FALSE(contains(fresh(), M::streamEnded));
    EXPECT_EQ(harness.pipelines->live(), 1);
}

TEST_F(StreamSupervision, AMinimisedWindowEndsTheStreamWithoutWaiting) {
    authorize();
    startStream(request(kWindow));
    // Set before the window goes missing, so that the first check that misses the window can
    // already learn that it was minimised.
    harness.tabGroups->minimized = true;
    harness.catalog->setMissing(kWindow, true);
    // Uptime is not advanced, so the 1.5 s given to a missing window cannot have run out, and the
    // end has to come from the minimised state.
    ASSERT_TRUE(waitFor(M::streamEnded, 1000ms));
    EXPECT_EQ(payloads<ControlMessage::StreamEnded>(take())[0].reason, StreamEnd::windowMinimized);
}

TEST_F(StreamSupervision, AWindowTheCatalogueListsAsMinimisedEndsTheStreamAtOnce) {
    authorize();
    startStream(request(kWindow));
    // Still described by the catalogue, only minimised; no tab of its group says so.
    harness.catalog->setMinimised(kWindow, true);
    // Here the window is not missing and the tab groups are left unchanged, so the catalogue's
    // description alone has to end the stream, again without uptime passing.
    ASSERT_TRUE(waitFor(M::streamEnded, 1000ms));
    EXPECT_EQ(payloads<ControlMessage::StreamEnded>(take())[0].reason, StreamEnd::windowMinimized);
    EXPECT_TRUE(harness.has(K::streamStopped));
    EXPECT_EQ(harness.pipelines->live(), 0);
}

TEST_F(StreamSupervision, AWindowOnAnotherDesktopOnlyChangesTheReportedVisibility) {
    authorize();
    startStream(request(kWindow));
    // Collects the reported states in order. Comparing the full list also catches a repeated
    // report: a second false would give {true, false, false}.
    auto visibility = [&] {
        std::vector<bool> seen;
        for (const RecordedEvent& recorded : harness.events)
            if (const auto* change = recorded.event.as<HostEvent::WindowVisibilityChanged>())
                seen.push_back(change->isOnScreen);
        return seen;
    };
    harness.catalog->setOffScreen(kWindow, true);
    ASSERT_TRUE(harness.runUntil([&] { return visibility() == std::vector<bool>{true, false}; }));
    // Long past the time a missing window is given: it is not missing.
    harness.uptime->advance(std::chrono::nanoseconds(5'000'000'000));
    awaitWindowCheck();
    EXPECT_FALSE(contains(fresh(), M::streamEnded));
    EXPECT_EQ(harness.pipelines->live(), 1);

    harness.catalog->setOffScreen(kWindow, false);
    EXPECT_TRUE(harness.runUntil([&] { return visibility() == std::vector<bool>{true, false, true}; }));
}

TEST_F(StreamSupervision, AHiddenApplicationOnlyChangesTheReportedVisibility) {
    authorize();
    startStream(request(kWindow));
    auto visibility = [&] {
        std::vector<bool> seen;
        for (const RecordedEvent& recorded : harness.events)
            if (const auto* change = recorded.event.as<HostEvent::WindowVisibilityChanged>())
                seen.push_back(change->isOnScreen);
        return seen;
    };
    // Hidden first and missing second, so no check can find the window gone from an application
    // that still seems visible. The 5 s of uptime are well past the 1.5 s limit, which must not
    // apply while the application is hidden.
    harness.catalog->setHidden(100, true);
    harness.catalog->setMissing(kWindow, true);
    harness.uptime->advance(std::chrono::nanoseconds(5'000'000'000));
    ASSERT_TRUE(harness.runUntil([&] { return visibility().size() >= 2; }));
    // One more check gives the session the chance to report the same state again, which it must
    // not do.
    awaitWindowCheck();
    EXPECT_EQ(visibility(), (std::vector<bool>{true, false}));
    EXPECT_FALSE(contains(fresh(), M::streamEnded));

    harness.catalog->setHidden(100, false);
    harness.catalog->setMissing(kWindow, false);
    ASSERT_TRUE(harness.runUntil([&] { return visibility().size() >= 3; }));
    awaitWindowCheck();
    EXPECT_EQ(visibility(), (std::vector<bool>{true, false, true}));
}

// Two displays side by side, as the overview lists them.
struct TwoDisplays final : DisplayLayout {
    std::vector<HostDisplay> displays() override {
        // The displays meet at x = 1000. The tab described in the test below spans x from 1200 to
        // 1840, wholly inside the right display's 1000 to 2000, so its entry must name display 12.
        return {HostDisplay{11, "left", PlaneRect{0, 0, 1000, 800}, true},
                HostDisplay{12, "right", PlaneRect{1000, 0, 1000, 800}, false}};
    }
};

TEST_F(StreamSupervision, TheFollowedWindowsEntryNamesTheDisplayShowingMostOfIt) {
    harness.pipelines->switchesWindows = true;
    harness.services.displays = std::make_shared<TwoDisplays>();
    authorize(13);
    startStream(request(kWindow));
    harness.catalog->redescribe(
        SystemWindow{kSibling, 100, SystemWindow::kNormalLayer, PlaneRect{1200, 40, 640, 480}, true, "Todo", "Editor"});
    // The sibling is in place before the window goes missing, so the first lookup can find it.
    harness.tabGroups->sibling = std::make_pair(kSibling, TabIdentification::tabBar);
    harness.catalog->setMissing(kWindow, true);
    ASSERT_TRUE(waitFor(M::streamWindowChanged));
    EXPECT_EQ(payloads<ControlMessage::StreamWindowChanged>(take())[0].window.displayID, 12u);
}

TEST_F(StreamSupervision, TheStreamFollowsTheTabThatTookTheWindowsPlace) {
    harness.pipelines->switchesWindows = true;
    authorize(13);
    startStream(request(kWindow));
    // Fitting the window first gives the follow something to carry over: the fitter must later
    // record one move from kWindow to kSibling. The take() afterwards removes the messages so far,
    // so that changed[0] below comes from the follow.
    harness.connection->feed(
        ControlMessage{ControlMessage::FitWindow{WindowFitRequest::fit(FitArea{390, 844, 3, FitDevice::phone})}});
    ASSERT_TRUE(waitFor(M::windowFitState)); // the window is fitted
    take();

    // The tab was renamed and moved since the stream began: the phone hears of it as it is now.
    harness.catalog->redescribe(
        SystemWindow{kSibling, 100, SystemWindow::kNormalLayer, PlaneRect{30.5, 40, 640, 480}, true, "Todo *", "Editor"});
    harness.tabGroups->sibling = std::make_pair(kSibling, TabIdentification::tabBar);
    harness.catalog->setMissing(kWindow, true);
    ASSERT_TRUE(waitFor(M::streamWindowChanged));
    const auto changed = payloads<ControlMessage::StreamWindowChanged>(take());
    EXPECT_EQ(changed[0].window.id, kSibling);
    EXPECT_EQ(changed[0].window.title, "Todo *");
    EXPECT_EQ(changed[0].window.appName, "Editor");
    // The catalogue's x of 30.5 reaches the phone as 30, because the message carries whole
    // numbers.
    EXPECT_EQ((std::array<std::int64_t, 4>{changed[0].window.x, changed[0].window.y, changed[0].window.width,
                                           changed[0].window.height}),
              (std::array<std::int64_t, 4>{30, 40, 640, 480}));
    EXPECT_EQ(changed[0].window.placement, WindowPlacement::onScreen);
    const auto* followed = harness.first(K::streamFollowedTab)->event.as<HostEvent::StreamFollowedTab>();
    EXPECT_EQ(followed->identifiedBy, TabIdentification::tabBar);
    EXPECT_EQ(followed->info.stream.windowID, kSibling);
    EXPECT_EQ(harness.injectors->last->windowID, kSibling);
    EXPECT_EQ(harness.injectors->last->forcedRefreshes, 1);
    EXPECT_EQ(harness.injectors->made, 1) << "the running capture switched in place";
    {
        std::lock_guard<std::mutex> guard(harness.fitter->lock);
        EXPECT_EQ(harness.fitter->moves, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{kWindow, kSibling}}));
    }
    // 2 s is more than a missing window is given. kWindow is still missing, so a stream that goes
    // on shows that the watch has moved to kSibling.
    harness.uptime->advance(std::chrono::nanoseconds(2'000'000'000));
    awaitWindowCheck(kSibling);
    EXPECT_FALSE(contains(fresh(), M::streamEnded));
    EXPECT_EQ(harness.pipelines->live(), 1);
}

TEST_F(StreamSupervision, AFailedSwitchFallsBackToANewCaptureOfTheTab) {
    authorize();
    startStream(request(kWindow));
    // switchesWindows is not set here, so the running capture does not move to the tab and a
    // second one has to be made.
    harness.tabGroups->sibling = std::make_pair(kSibling, TabIdentification::frame);
    harness.catalog->setMissing(kWindow, true);
    // streamStarted is the later of the two messages, so once it is there both can be read. The
    // order matters to the phone, which hears of kSibling as the stream's window before it gets
    // the description of the new capture.
    ASSERT_TRUE(waitFor(M::streamStarted));
    const auto messages = take();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(std::get<ControlMessage::StreamWindowChanged>(messages[0].value).window.id, kSibling);
    EXPECT_EQ(std::get<ControlMessage::StreamStarted>(messages[1].value).info.windowID, kSibling);
    EXPECT_EQ(harness.pipelines->count(), 2u);
    EXPECT_EQ(harness.pipelines->live(), 1);
    EXPECT_EQ(harness.injectors->last->windowID, kSibling);
    EXPECT_EQ(harness.count(K::streamStarted), 1) << "a restart is not a new stream for the app";
}

TEST_F(StreamSupervision, ACaptureThatStopsIsRestartedOnceThenTheStreamEnds) {
    authorize();
    startStream(request(kWindow));
    pipeline()->stopOnItsOwn("display asleep");
    ASSERT_TRUE(waitFor(M::streamStarted));
    take();
    EXPECT_EQ(harness.count(K::captureStopped), 1);
    EXPECT_EQ(harness.count(K::streamStarted), 1);
    EXPECT_EQ(harness.pipelines->count(), 2u);
    EXPECT_EQ(harness.pipelines->live(), 1);
    pipeline()->produce(true);
    ASSERT_TRUE(harness.runUntil([&] { return videoPackets().size() == 1; })) << "the new capture's video flows";

    // pipeline() now gives the restarted capture. The same kind of stop that led to a restart
    // before ends the stream this time, since the one restart is used up.
    pipeline()->stopOnItsOwn("display asleep");
    ASSERT_TRUE(waitFor(M::streamEnded));
    EXPECT_EQ(payloads<ControlMessage::StreamEnded>(take())[0].reason, StreamEnd::captureFailed);
    EXPECT_EQ(harness.count(K::captureStopped), 2);
    EXPECT_EQ(harness.pipelines->live(), 0);
}

TEST_F(StreamSupervision, ACaptureRestartThatEndsAfterItsSessionIsGoneStopsItsPipeline) {
    authorize();
    startStream(request(kWindow));
    // Set before the capture stops, so that it is the restart that is held when the session is
    // dropped. As with a first start, what the restart brings up must then be stopped without a
    // session to do it.
    harness.pipelines->holdsStarts = true;
    pipeline()->stopOnItsOwn("display asleep");
    ASSERT_TRUE(harness.runUntil([&] { return harness.pipelines->count() == 2; }));
    ASSERT_TRUE(dropSession());
    harness.pipelines->holdsStarts = false;
    ASSERT_TRUE(harness.runUntil([&] { return harness.pipelines->last()->started.load(); }));
    EXPECT_TRUE(harness.runUntil([&] { return harness.pipelines->live() == 0; }));
}

// The restarted capture dies while its start is still being answered: its stop arrives before the
// stream takes it on, and the stream ends instead of keeping a capture that shows nothing.
TEST_F(StreamSupervision, ARestartedCaptureThatStopsBeforeItIsTakenOnEndsTheStream) {
    authorize();
    startStream(request(kWindow));
    harness.pipelines->holdsStarts = true;
    pipeline()->stopOnItsOwn("display asleep");
    ASSERT_TRUE(harness.runUntil([&] { return harness.pipelines->count() == 2; }));
    harness.pipelines->last()->stopOnItsOwn("display asleep");
    // The stop has to be reported before the start is let go. Otherwise the new capture could be
    // taken on first and then stop like a running one, which is the case of the restart test
    // above.
    ASSERT_TRUE(harness.runUntil([&] { return harness.count(K::captureStopped) == 2; }));
    harness.pipelines->holdsStarts = false;
    ASSERT_TRUE(waitFor(M::streamEnded)) << "the stream kept a capture that had stopped";
    EXPECT_EQ(payloads<ControlMessage::StreamEnded>(take())[0].reason, StreamEnd::captureFailed);
    EXPECT_TRUE(harness.runUntil([&] { return harness.pipelines->live() == 0; }));
}

TEST_F(StreamSupervision, ACaptureRestartThatFailsEndsTheStream) {
    authorize();
    startStream(request(kWindow));
    // Just one start is made to fail, so a second attempt would succeed and the stream would go
    // on. That it ends shows that a failed restart is not tried again.
    harness.pipelines->failingStarts = 1;
    pipeline()->stopOnItsOwn("lost");
    ASSERT_TRUE(waitFor(M::streamEnded));
    EXPECT_EQ(payloads<ControlMessage::StreamEnded>(take())[0].reason, StreamEnd::captureFailed);
    EXPECT_EQ(harness.pipelines->live(), 0);
}

// No new capture is made of a window grown past what can be captured: it would fail the same way,
// after the X server had spent seconds on a pixmap of that size.
TEST_F(StreamSupervision, ACaptureThatStopsForAWindowGrownTooLargeEndsTheStreamAtOnce) {
    authorize();
    startStream(request(kWindow));
    // The other stops in these tests pass no CaptureStop, and where the window is still there they
    // lead to a restart. windowTooLarge must end the stream without one.
    pipeline()->stopOnItsOwn("window 1 is 9000 × 8000 pixels, more than can be captured", CaptureStop::windowTooLarge);
    ASSERT_TRUE(waitFor(M::streamEnded));
    EXPECT_EQ(payloads<ControlMessage::StreamEnded>(take())[0].reason, StreamEnd::captureFailed);
    EXPECT_EQ(harness.count(K::captureStopped), 1);
    EXPECT_EQ(harness.pipelines->count(), 1u) << "the capture was made again";
    EXPECT_EQ(harness.pipelines->live(), 0);
}

TEST_F(StreamSupervision, ACaptureThatStopsWithItsWindowGoneEndsAsClosed) {
    authorize();
    startStream(request(kWindow));
    // Missing before the capture stops, so that the catalogue no longer has the window when the
    // stop is handled, and the end is reported as windowClosed and not as captureFailed.
    harness.catalog->setMissing(kWindow, true);
    pipeline()->stopOnItsOwn("window closed");
    // Should the window check have started a follow first, the verdict comes from it instead.
    harness.uptime->advance(std::chrono::nanoseconds(1'500'000'000));
    ASSERT_TRUE(waitFor(M::streamEnded, 1000ms));
    EXPECT_EQ(payloads<ControlMessage::StreamEnded>(take())[0].reason, StreamEnd::windowClosed);
    EXPECT_EQ(harness.pipelines->count(), 1u) << "no restart for a window that is gone";
}

} // namespace
} // namespace skarvo
