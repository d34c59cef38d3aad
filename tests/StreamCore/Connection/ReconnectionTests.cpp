// ReconnectionTests.cpp
//
// The reconnection machine: its transitions per event, the backoff timeline after a loss, the
// failures that stop it, and the rules for suspension and a reappearing host.
#include "StreamCore/Connection/Reconnection.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace skarvo {
namespace {

using Action = Reconnection::Action;
using State = Reconnection::State;
using Stop = Reconnection::Stop;
using Failure = ClientHandshake::Failure;
using Nanos = Reconnection::Nanos;

// The machine gets its time from the caller as such values, so in these tests the clock moves only
// when a later number is passed in.
Nanos seconds(double value) { return std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(value)); }
// The value is a delay counted from the event that returned the action, not a point in time; 0
// means connect at once.
Action connectAfter(double value) { return Action{Action::Connect{Reconnection::Seconds{value}}}; }
Action none() { return Action{Action::None{}}; }
Action stop(Stop reason) { return Action{Action::StopReconnecting{std::move(reason)}}; }

// The tests compare this target only as a whole, so its numbers carry no meaning here.
const ResumeTarget kStream{ResumeTarget::Stream{StreamRequest{7, 60, 8000, VideoCodec::h264, StreamScale::native}}};

// A machine connected once, with a stream to resume.
Reconnection linked() {
    Reconnection machine;
    // The first connection has to be completed, because failures before that are not retried and
    // would leave the tests below without a reconnection to observe.
    machine.connecting(seconds(0));
    machine.connected();
    machine.setTarget(kStream);
    return machine;
}

// Plays the caller's part: a loss leads to Waiting, attemptStarted begins the attempt, and
// attemptFailed returns either the delay before the next one or GiveUp.
TEST(Reconnection, RetriesALostLinkWithTheBackoffAndGivesUpAtSixtySeconds) {
    Reconnection machine = linked();
    ASSERT_EQ(machine.linkLost(seconds(100)), connectAfter(0));
    EXPECT_EQ(machine.state(), State{State::Waiting{1}});
    EXPECT_TRUE(machine.isReconnecting());

    // Every attempt fails at once: attempts start at the loss plus these offsets.
    std::vector<double> starts;
    double now = 100;
    for (;;) {
        // Each attempt must start from Waiting. Besides GiveUp this assertion is the only way out
        // of the loop, so a machine in the wrong state fails instead of running on.
        const auto* waiting = std::get_if<State::Waiting>(&machine.state().value);
        ASSERT_TRUE(waiting);
        machine.attemptStarted(seconds(now));
        starts.push_back(now - 100);
        const Action action = machine.attemptFailed(Failure::unreachable(), seconds(now));
        // Tested before std::get below, which throws when the action holds no Connect.
        if (action == Action{Action::GiveUp{}})
            break;
        now += std::get<Action::Connect>(action.value).after.count();
    }
    // The delays double from 0.5 to 8 seconds and then stay at 8. After the attempt at 55.5 the
    // next would start at 63.5, past the minute, so the machine gives up right then and does not
    // wait for the 60 seconds to run out. These values are exact in binary, so comparing doubles
    // for equality works.
    const std::vector<double> expected = {0, 0.5, 1.5, 3.5, 7.5, 15.5, 23.5, 31.5, 39.5, 47.5, 55.5};
    EXPECT_EQ(starts, expected);
    EXPECT_EQ(machine.state(), State{State::GaveUp{}});
    EXPECT_FALSE(machine.isReconnecting());
}

TEST(Reconnection, EachFailureEitherSchedulesTheNextAttemptOrStopsForGood) {
    struct Case {
        const char* name;
        Failure failure;
        double at; // seconds after the loss
        Action expected;
        State state;
    };
    // The first four rows are retried with the same first delay, whatever the failure. At 59.6
    // that delay would lead to 60.1, past the minute, so the machine gives up. Of the two numbers
    // in the host's version error, the first one, 20, ends up in the stop reason.
    const Case cases[] = {
        {"unreachable soon after the loss", Failure::unreachable(), 0.2, connectAfter(0.5), State{State::Waiting{2}}},
        {"closed before welcome", Failure::closedBeforeWelcome(), 1, connectAfter(0.5), State{State::Waiting{2}}},
        {"untrusted host", Failure::untrustedHost(), 1, connectAfter(0.5), State{State::Waiting{2}}},
        {"unexpected message", Failure::unexpected(ControlMessage::Kind::pong), 1, connectAfter(0.5),
         State{State::Waiting{2}}},
        {"retrying would pass the minute", Failure::unreachable(), 59.6, Action{Action::GiveUp{}}, State{State::GaveUp{}}},
        {"key refused", Failure::keyRefused(), 1, stop(Stop{Stop::Unpaired{}}), State{State::Stopped{Stop{Stop::Unpaired{}}}}},
        {"not paired", Failure::hostError(HostError::notPaired()), 1, stop(Stop{Stop::Unpaired{}}),
         State{State::Stopped{Stop{Stop::Unpaired{}}}}},
        {"replaced", Failure::hostError(HostError::replaced()), 1, stop(Stop{Stop::Replaced{}}),
         State{State::Stopped{Stop{Stop::Replaced{}}}}},
        {"host says versions differ", Failure::hostError(HostError::versionMismatch(20, 15)), 1,
         stop(Stop{Stop::VersionMismatch{20}}), State{State::Stopped{Stop{Stop::VersionMismatch{20}}}}},
        {"welcome with another version", Failure::versionMismatch(3), 1, stop(Stop{Stop::VersionMismatch{3}}),
         State{State::Stopped{Stop{Stop::VersionMismatch{3}}}}},
        {"another refusal", Failure::hostError(HostError::streamFailed()), 1,
         stop(Stop{Stop::Refused{HostError::streamFailed()}}),
         State{State::Stopped{Stop{Stop::Refused{HostError::streamFailed()}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new machine for each row, as a stop or a used attempt would otherwise carry over into
        // the next.
        Reconnection machine = linked();
        machine.linkLost(seconds(10));
        machine.attemptStarted(seconds(10));
        EXPECT_EQ(machine.attemptFailed(c.failure, seconds(10 + c.at)), c.expected);
        EXPECT_EQ(machine.state(), c.state);
        // Stopping drops the target, while waiting and giving up keep it, so that a later
        // connection can still resume the stream.
        if (machine.state().kind() == State::Kind::stopped) {
            EXPECT_FALSE(machine.target());
        } else {
            EXPECT_EQ(machine.target(), kStream);
        }
    }
}

TEST(Reconnection, AttemptTwentyFiftyFiveSecondsAfterTheLossGivesUp) {
    Reconnection machine = linked();
    machine.linkLost(seconds(0));
    for (int attempt = 1; attempt < 20; ++attempt) {
        // The clock stands still at 1 while the attempt number rises to 20. The machine accepts
        // each start before its delay has passed, so keeping to the delay is up to the caller.
        machine.attemptStarted(seconds(1));
        machine.attemptFailed(Failure::unreachable(), seconds(1));
    }
    ASSERT_EQ(machine.state(), State{State::Waiting{20}});
    // By the timeline above the delay has long reached 8 seconds, and 55 + 8 = 63 is past the
    // minute.
    machine.attemptStarted(seconds(55));
    EXPECT_EQ(machine.attemptFailed(Failure::unreachable(), seconds(55)), Action{Action::GiveUp{}});
}

TEST(Reconnection, TheFirstConnectionIsNotRetriedAndResumesNothing) {
    Reconnection machine;
    // Set before the first connection on purpose: the target is stored but must not be resumed by
    // that connection.
    machine.setTarget(kStream);
    machine.connecting(seconds(1));
    // Attempt 0 marks the first connection; reconnection attempts count from 1.
    EXPECT_EQ(machine.state(), State{State::Connecting{0}});
    EXPECT_FALSE(machine.isReconnecting());
    // The same failure would stop a reconnection as Unpaired. Here it changes nothing, and the
    // state stays as it was.
    EXPECT_EQ(machine.attemptFailed(Failure::keyRefused(), seconds(2)), none());
    EXPECT_EQ(machine.state(), State{State::Connecting{0}});
    EXPECT_EQ(machine.connected(), Action{Action::Resume{std::nullopt}});

    // After a reconnection the stored target comes back.
    machine.linkLost(seconds(3));
    machine.attemptStarted(seconds(3));
    EXPECT_EQ(machine.connected(), Action{Action::Resume{kStream}});
    EXPECT_EQ(machine.state(), State{State::Connected{}});
    // A successful connection clears the start time, so no attempt is left that could time out.
    EXPECT_FALSE(machine.attemptStartedAt());
}

TEST(Reconnection, HostErrorsOnALiveLinkStopOnlyForUnpairingAndReplacement) {
    Reconnection unpaired = linked();
    EXPECT_EQ(unpaired.hostError(HostError::notPaired()), stop(Stop{Stop::Unpaired{}}));
    EXPECT_FALSE(unpaired.target());
    Reconnection replaced = linked();
    EXPECT_EQ(replaced.hostError(HostError::replaced()), stop(Stop{Stop::Replaced{}}));
    Reconnection other = linked();
    // An error about a single window leaves the link and the state alone.
    EXPECT_EQ(other.hostError(HostError::windowGone()), none());
    EXPECT_EQ(other.state(), State{State::Connected{}});
    Reconnection waiting = linked();
    // The link is already gone, so even an error that would stop a live connection is ignored
    // while waiting.
    waiting.linkLost(seconds(1));
    EXPECT_EQ(waiting.hostError(HostError::notPaired()), none());
}

TEST(Reconnection, SuspensionDisconnectsAndComingBackReconnects) {
    Reconnection machine = linked();
    EXPECT_EQ(machine.backgrounded(), Action{Action::Disconnect{}});
    EXPECT_EQ(machine.state(), State{State::Suspended{}});
    EXPECT_EQ(machine.backgrounded(), none());
    // Coming back counts as a new loss at 30: attempts start again from 1, and the minute runs
    // from the return, not from the time of the suspension.
    EXPECT_EQ(machine.foregrounded(seconds(30)), connectAfter(0));
    EXPECT_EQ(machine.state(), State{State::Waiting{1}});
    EXPECT_EQ(machine.lostAt(), seconds(30));
    // The machine is now waiting and no longer suspended, so a second return must not start
    // another attempt.
    EXPECT_EQ(machine.foregrounded(seconds(31)), none());

    struct Case {
        const char* name;
        // Takes the machine by reference, because the rows that need an earlier connection replace
        // it with linked().
        std::function<void(Reconnection&)> reach;
        bool acts;
    };
    const Case cases[] = {
        {"idle", [](Reconnection&) {}, false},
        {"first connection", [](Reconnection& m) { m.connecting(seconds(0)); }, false},
        {"reconnecting", [](Reconnection& m) { m = linked(); m.linkLost(seconds(1)); m.attemptStarted(seconds(1)); }, true},
        {"waiting", [](Reconnection& m) { m = linked(); m.linkLost(seconds(1)); }, true},
        {"gave up",
         [](Reconnection& m) {
             m = linked();
             m.linkLost(seconds(0));
             m.attemptStarted(seconds(0));
             // One failure is enough to give up here, since 59.9 plus the first delay of 0.5 is
             // past the minute.
             m.attemptFailed(Failure::unreachable(), seconds(59.9));
         },
         true},
        {"stopped", [](Reconnection& m) { m = linked(); m.hostError(HostError::replaced()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reconnection m;
        c.reach(m);
        // Kept for the rows where backgrounding has no effect and the state must stay exactly as
        // it was.
        const State before = m.state();
        EXPECT_EQ(m.backgrounded(), c.acts ? Action{Action::Disconnect{}} : none());
        EXPECT_EQ(m.state(), c.acts ? State{State::Suspended{}} : before);
        // Coming back resumes only what backgrounding suspended, so an idle, first-connecting or
        // stopped machine does not start to connect.
        if (!c.acts) {
            EXPECT_EQ(m.foregrounded(seconds(5)), none());
        }
    }
}

TEST(Reconnection, AReappearingHostTriggersAnAttemptOnlyWithOneSecondBetweenAttempts) {
    Reconnection machine = linked();
    machine.linkLost(seconds(0));
    machine.attemptStarted(seconds(10));
    machine.attemptFailed(Failure::unreachable(), seconds(10));
    // The last attempt started at 10, so 0.4 seconds have passed and the host's appearance is
    // ignored. At 11.0 exactly one second has passed, which is enough.
    EXPECT_EQ(machine.hostAppeared(seconds(10.4)), none());
    EXPECT_EQ(machine.hostAppeared(seconds(11.0)), connectAfter(0));
    // The appearance cuts the wait short but does not advance the attempt number.
    EXPECT_EQ(machine.state(), State{State::Waiting{2}});

    Reconnection gaveUp = linked();
    gaveUp.linkLost(seconds(0));
    gaveUp.attemptStarted(seconds(0));
    gaveUp.attemptFailed(Failure::unreachable(), seconds(59.9));
    ASSERT_EQ(gaveUp.state(), State{State::GaveUp{}});
    // After giving up, an appearance begins a new round: attempts count from 1 again and the loss
    // time moves to 70, which allows another full minute.
    EXPECT_EQ(gaveUp.hostAppeared(seconds(70)), connectAfter(0));
    EXPECT_EQ(gaveUp.state(), State{State::Waiting{1}});
    EXPECT_EQ(gaveUp.lostAt(), seconds(70));

    // A connected machine has nothing to do when its host appears.
    EXPECT_EQ(linked().hostAppeared(seconds(5)), none());
}

TEST(Reconnection, RetryActsOnlyAfterGivingUpAndResetForgetsTheTarget) {
    Reconnection connected = linked();
    EXPECT_EQ(connected.retry(seconds(1)), none());
    Reconnection stopped = linked();
    stopped.hostError(HostError::notPaired());
    // A stopped machine does not come back through retry, unlike one that gave up.
    EXPECT_EQ(stopped.retry(seconds(1)), none());

    Reconnection gaveUp = linked();
    gaveUp.linkLost(seconds(0));
    gaveUp.attemptStarted(seconds(0));
    gaveUp.attemptFailed(Failure::unreachable(), seconds(60));
    // Like a reappearing host, a retry starts a new round, with the loss time set to 61.
    EXPECT_EQ(gaveUp.retry(seconds(61)), connectAfter(0));

    gaveUp.reset();
    EXPECT_EQ(gaveUp.state(), State{State::Idle{}});
    EXPECT_FALSE(gaveUp.target());
    // Reset clears the state and the target but leaves the loss time of the last round in place.
    EXPECT_EQ(gaveUp.lostAt(), seconds(61));
}

TEST(Reconnection, AnAttemptTimesOutAtItsLimitExactly) {
    Reconnection machine = linked();
    machine.linkLost(seconds(0));
    // No attempt is running while the machine waits, so nothing times out however late it is.
    EXPECT_FALSE(machine.attemptTimedOut(seconds(100), Reconnection::attemptTimeoutSeconds)); // waiting
    machine.attemptStarted(seconds(10));
    // Started at 10, the attempt has run for 4.9 seconds here and 5 in the next check; reaching
    // the limit already counts as timed out. The remote limit is longer, so the same 5 seconds do
    // not exceed it.
    EXPECT_FALSE(machine.attemptTimedOut(seconds(14.9), Reconnection::attemptTimeoutSeconds));
    EXPECT_TRUE(machine.attemptTimedOut(seconds(15), Reconnection::attemptTimeoutSeconds));
    EXPECT_FALSE(machine.attemptTimedOut(seconds(15), Reconnection::remoteAttemptTimeoutSeconds));
    EXPECT_FALSE(machine.attemptTimedOut(seconds(9), Reconnection::attemptTimeoutSeconds)); // clock went back
}

} // namespace
} // namespace skarvo
