// ClientSessionWindowCommandTests.cpp
//
// The phone acting on the streamed window: what each command's outcome tells the phone and does
// to the stream (a closed tab is followed), and every fit outcome reported to the app and the
// phone.
#include "HostKit/Session/ClientSessionTestAccess.hpp"
#include "HostKit/Session/StreamingSession.hpp"

namespace skarvo {
namespace {

using namespace std::chrono_literals;

// Drives a session through its in-memory connection: a test feeds a control message, runs the
// io_context until the effect shows, then compares the sent messages, the recorded app events and
// the state of the fakes. The tests authorize first and then start a stream, since commands and
// fits act on the streamed window. Phone messages are drained by take(), so a check sees what
// arrived since the last drain, while app events pile up for the whole test and are compared
// against an earlier count. Holding a fake's answer lets a test swap the stream while a command is
// still in flight.
class WindowCommands : public StreamingSession {
protected:
    // Returns the results sent in answer to one command. If none arrives the list is empty and the
    // caller's comparison fails. Draining with take() matters when a test sends several commands:
    // a result left over from the last one would end the next wait at once.
    std::vector<WindowCommandResult> command(WindowCommand sent) {
        harness.connection->feed(ControlMessage{ControlMessage::WindowCommand{sent}});
        harness.runUntil([&] { return contains(fresh(), M::windowCommandResult); });
        harness.runReady();
        std::vector<WindowCommandResult> results;
        for (const auto& message : payloads<ControlMessage::WindowCommandResult>(take()))
            results.push_back(message.result);
        return results;
    }
};

// One session runs through the whole table. Whether the stream ends depends on command and outcome
// together: done ends it for minimize, quitApp and close but not for toggleFullScreen, while
// windowGone ends it even for toggleFullScreen.
TEST_F(WindowCommands, OutcomesAreRepliedAndEndTheStreamWhenTheWindowWentAway) {
    struct Case {
        WindowCommand command;
        WindowCommandOutcome outcome;
        bool endsStream;
    };
    const Case cases[] = {
        {WindowCommand::minimize, WindowCommandOutcome::done, true},
        {WindowCommand::quitApp, WindowCommandOutcome::done, true},
        {WindowCommand::close, WindowCommandOutcome::done, true}, // no other tab to follow
        {WindowCommand::toggleFullScreen, WindowCommandOutcome::done, false},
        {WindowCommand::close, WindowCommandOutcome::stillOpen, false},
        {WindowCommand::minimize, WindowCommandOutcome::notPermitted, false},
        {WindowCommand::toggleFullScreen, WindowCommandOutcome::windowGone, true},
    };
    authorize();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << rawValue(c.command) << " " << rawValue(c.outcome));
        startStream(request(kWindow));
        // Read after startStream, so a stop caused by replacing a stream the previous case left
        // running is not counted against this command.
        const int stopsBefore = harness.count(K::streamStopped);
        harness.catalog->commandOutcome = c.outcome;
        EXPECT_EQ(command(c.command), (std::vector<WindowCommandResult>{{c.command, c.outcome}}));
        EXPECT_EQ(harness.count(K::streamStopped) - stopsBefore, c.endsStream ? 1 : 0);
        EXPECT_FALSE(contains(fresh(), M::streamEnded)) << "the result tells the phone why";
    }
}

// The sibling tab turns the answer to a close into tabClosed, where the table above gets done for
// a close without one. The stream carries on with the sibling instead of stopping.
TEST_F(WindowCommands, ClosingOneOfSeveralTabsFollowsTheNextTab) {
    harness.pipelines->switchesWindows = true;
    authorize();
    startStream(request(kWindow));
    harness.tabGroups->sibling = std::make_pair(kSibling, TabIdentification::tabBar);
    EXPECT_EQ(command(WindowCommand::close),
              (std::vector<WindowCommandResult>{{WindowCommand::close, WindowCommandOutcome::tabClosed}}));
    EXPECT_FALSE(harness.has(K::streamStopped));
    EXPECT_TRUE(harness.has(K::streamFollowedTab));
    // Input has to move along with the picture, so the latest injector must target the sibling
    // window.
    EXPECT_EQ(harness.injectors->last->windowID, kSibling);
}

// Holds the tab lookup so that the follow is suspended halfway, then starts another stream before
// letting it finish. The close still gets exactly one reply, and the late follow must not touch
// the new stream.
TEST_F(WindowCommands, AClosedWindowIsAnsweredEvenWhenTheStreamChangesDuringTheTabFollow) {
    authorize();
    startStream(request(kWindow));
    harness.tabGroups->holdsLookups = true;
    harness.connection->feed(ControlMessage{ControlMessage::WindowCommand{WindowCommand::close}});
    // The two waits pin down the order: the close has run and the lookup has been asked, so the
    // next startStream falls inside the follow.
    ASSERT_TRUE(harness.runUntil([&] { return harness.catalog->commandsRun == 1; }));
    ASSERT_TRUE(harness.runUntil([&] { return harness.tabGroups->lookupsAsked == 1; })) << "the follow waits on the tab lookup";
    startStream(request(kOther));
    harness.tabGroups->holdsLookups = false;
    ASSERT_TRUE(waitFor(M::windowCommandResult));
    harness.runReady();
    const auto results = payloads<ControlMessage::WindowCommandResult>(take());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].result, (WindowCommandResult{WindowCommand::close, WindowCommandOutcome::done}));
    EXPECT_EQ(harness.pipelines->live(), 1) << "the new stream is left alone";
}

// Here the command itself is held, not the lookup after it. Its done for minimize would normally
// end the stream, but by then another window is streamed, so only the reply may go out.
TEST_F(WindowCommands, ACommandForAWindowNoLongerStreamedOnlyGetsItsReply) {
    authorize();
    startStream(request(kWindow));
    harness.catalog->holdsCommands = true;
    harness.connection->feed(ControlMessage{ControlMessage::WindowCommand{WindowCommand::minimize}});
    ASSERT_TRUE(harness.runUntil([&] { return harness.catalog->commandsAsked == 1; }));
    startStream(request(kOther));
    // Taken once the second stream is up, so only a stop caused by the late command outcome would
    // change the count.
    const int stops = harness.count(K::streamStopped);
    harness.catalog->holdsCommands = false;
    ASSERT_TRUE(waitFor(M::windowCommandResult));
    EXPECT_EQ(payloads<ControlMessage::WindowCommandResult>(take())[0].result,
              (WindowCommandResult{WindowCommand::minimize, WindowCommandOutcome::done}));
    // Runs what is still queued after the reply, so that a wrongly issued stop would show in the
    // checks below.
    harness.runReady();
    EXPECT_EQ(harness.count(K::streamStopped), stops);
    EXPECT_EQ(harness.pipelines->live(), 1);
}

// --- Fit reports --------------------------------------------------------------------------

class FitReports : public StreamingSession {
protected:
    static constexpr FitArea kArea{390, 844, 3, FitDevice::phone};

    void fit() {
        harness.connection->feed(ControlMessage{ControlMessage::FitWindow{WindowFitRequest::fit(kArea)}});
        roundTrip(); // the fitter answers at once; its report is handled before the pong
    }
    // Collects from the full event history without clearing it, so callers look at the last entry
    // or compare sizes.
    std::vector<WindowFitState> appFitStates() const {
        std::vector<WindowFitState> states;
        for (const RecordedEvent& recorded : harness.events)
            if (const auto* changed = recorded.event.as<HostEvent::WindowFitChanged>())
                states.push_back(changed->state);
        return states;
    }
    // Consumes the pending phone messages: a second call returns only states sent since the first.
    std::vector<WindowFitState> phoneFitStates() {
        std::vector<WindowFitState> states;
        for (const auto& message : payloads<ControlMessage::WindowFitState>(take()))
            states.push_back(message.state);
        return states;
    }
};

TEST_F(FitReports, AFitIsReportedToTheAppAndThePhone) {
    authorize(13);
    startStream(request(kWindow));
    fit();
    {
        // The fitter's records are read and changed under its own lock throughout these tests.
        std::lock_guard<std::mutex> guard(harness.fitter->lock);
        ASSERT_EQ(harness.fitter->fits.size(), 1u);
        EXPECT_EQ(harness.fitter->fits[0].window, kWindow);
        EXPECT_EQ(harness.fitter->fits[0].pid, 100);
        EXPECT_EQ(harness.fitter->fits[0].title, "Notes");
    }
    const WindowFitState fitted(WindowFitState::Outcome::fitted, PlaneSize{390, 844});
    EXPECT_EQ(appFitStates(), std::vector<WindowFitState>{fitted});
    EXPECT_EQ(phoneFitStates(), std::vector<WindowFitState>{fitted});
}

// A refusal still records the area as handled: fittedArea equals wanted although the window was
// not resized.
TEST_F(FitReports, ADeclinedFitCountsAsActedOnForTheWantedArea) {
    harness.fitter->outcome = WindowFitState(WindowFitState::Outcome::notResizable);
    authorize(13);
    startStream(request(kWindow));
    fit();
    EXPECT_EQ(phoneFitStates(), std::vector<WindowFitState>{WindowFitState(WindowFitState::Outcome::notResizable)});
    const WindowFitting fitting = ClientSessionTestAccess::fitting(harness);
    EXPECT_EQ(fitting.fittedArea, fitting.wanted);
    // Two empty optionals would also compare equal above, so this confirms that an area is really
    // recorded.
    EXPECT_EQ(fitting.wanted, std::optional<FitArea>(kArea));
}

TEST_F(FitReports, AFitTheUserChangedOnTheDesktopIsLeftAlone) {
    authorize(13);
    startStream(request(kWindow));
    fit();
    // Drops the report of the fit itself, which would otherwise satisfy the wait below at once.
    take();
    {
        std::lock_guard<std::mutex> guard(harness.fitter->lock);
        harness.fitter->changedOnMac.insert(kWindow);
    }
    // Nothing is fed after the change, so the session has to notice it by itself within the wait.
    ASSERT_TRUE(waitFor(M::windowFitState, 1000ms));
    EXPECT_EQ(phoneFitStates(), std::vector<WindowFitState>{WindowFitState(WindowFitState::Outcome::changedOnMac)});
    const WindowFitting fitting = ClientSessionTestAccess::fitting(harness);
    EXPECT_TRUE(fitting.isLeftAlone);
    // Unlike a declined fit, a change on the desktop clears the fitted area.
    EXPECT_FALSE(fitting.fittedArea);
}

// Both ways of undoing a fit restore the window and tell the app, but only the phone's off request
// is answered to the phone.
TEST_F(FitReports, OnlyARestoreThePhoneAskedForIsSentToIt) {
    authorize(13);
    startStream(request(kWindow));
    fit();
    take();
    const WindowFitState restored(WindowFitState::Outcome::restored);

    harness.connection->feed(ControlMessage{ControlMessage::FitWindow{WindowFitRequest::off()}});
    roundTrip();
    EXPECT_EQ(phoneFitStates(), std::vector<WindowFitState>{restored});
    EXPECT_EQ(appFitStates().back(), restored);

    fit(); // fitted again, then the stream stops: the window goes back, the app alone hears of it
    take();
    const std::size_t appStates = appFitStates().size();
    harness.connection->feed(ControlMessage{ControlMessage::StopStream{}});
    roundTrip();
    EXPECT_TRUE(phoneFitStates().empty());
    ASSERT_EQ(appFitStates().size(), appStates + 1);
    EXPECT_EQ(appFitStates().back(), restored);
    std::lock_guard<std::mutex> guard(harness.fitter->lock);
    // One restore for the off request and one for the stopped stream.
    EXPECT_EQ(harness.fitter->restores, (std::vector<std::uint32_t>{kWindow, kWindow}));
}

TEST_F(FitReports, ARestoreThatMovedNothingIsReportedToNobody) {
    authorize(13);
    startStream(request(kWindow));
    fit();
    take();
    const std::size_t appStates = appFitStates().size();
    {
        std::lock_guard<std::mutex> guard(harness.fitter->lock);
        harness.fitter->movesBack = false; // the user moved the window since, or it is gone
    }
    harness.connection->feed(ControlMessage{ControlMessage::FitWindow{WindowFitRequest::off()}});
    roundTrip();
    EXPECT_TRUE(phoneFitStates().empty());
    EXPECT_EQ(appFitStates().size(), appStates);
    std::lock_guard<std::mutex> guard(harness.fitter->lock);
    // The restore was attempted, so the silence comes from its result and not from a skipped call.
    EXPECT_EQ(harness.fitter->restores, std::vector<std::uint32_t>{kWindow});
}

// The request for window 99 fails, yet the fit made for the earlier stream is still undone.
TEST_F(FitReports, AFailedStartPutsTheFittedWindowBack) {
    authorize(13);
    startStream(request(kWindow));
    fit();
    harness.connection->feed(ControlMessage{ControlMessage::StartStream{request(99)}});
    ASSERT_TRUE(waitFor(M::error));
    // Lets work queued behind the error message finish before the restores are read.
    harness.runReady();
    std::lock_guard<std::mutex> guard(harness.fitter->lock);
    EXPECT_EQ(harness.fitter->restores, std::vector<std::uint32_t>{kWindow});
}

} // namespace
} // namespace skarvo
