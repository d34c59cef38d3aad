// SoundListeningBridgeTests.cpp
//
// The listening bridge over a fake output and fake captures, on a strand of its own: the rate
// limit and its held request, the order of states and packets, temporary mutes and how they
// follow the output, late results of a stopped capture, failures, and the paced retry of a
// source switch that keeps failing.
#include "HostKit/Fakes/Audio/FakeAudioOutput.hpp"
#include "HostKit/Fakes/Audio/FakeSoundCapture.hpp"
#include "HostKit/Services/SoundListeningBridge.hpp"
#include "Support/PlatformTestSupport.hpp"
#include "Support/FakeNanosClock.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace skarvo {
namespace {

// The fake output behind a mute that answers only when the test says: a note held up by
// another process's lock.
class HeldUpMuteOutput final : public AudioOutput {
public:
    // The test keeps its own pointer to the same fake, so it can read the true mute state while
    // the bridge sees only this wrapper.
    explicit HeldUpMuteOutput(std::shared_ptr<FakeAudioOutput> output) : output_(std::move(output)) {}

    HostAudioState state() override { return output_->state(); }
    bool setLevel(double level) override { return output_->setLevel(level); }
    bool setMuted(bool muted) override { return output_->setMuted(muted); }
    std::shared_ptr<AudioObservation> observe(std::function<void()> onChange) override {
        return output_->observe(std::move(onChange));
    }
    std::shared_ptr<TemporaryMute> muteTemporarily() override { return output_->muteTemporarily(); }
    // Keeps the callback and reports nothing, so the bridge gets neither a mute nor a refusal
    // until answer() runs. The mute itself is not taken here either, which is why the fake still
    // reads unmuted while a request waits.
    void beginTemporaryMute(MuteDone done) override { waiting_.push_back(std::move(done)); }
    std::uint32_t defaultOutputID() override { return output_->defaultOutputID(); }
    void restoreTemporaryMutes() override { output_->restoreTemporaryMutes(); }

    std::size_t waiting() const { return waiting_.size(); }
    // The lock comes free: the mute is taken, or the wait ran out and nothing was muted.
    void answer(bool lockCameFree) {
        // The list is emptied before the first callback runs, so a callback that asks for another
        // mute appends to a fresh list instead of disturbing this loop, and none is answered
        // twice. The mute is taken only now, one for each waiting request; a null pointer stands
        // for a wait that ran out.
        for (MuteDone& done : std::exchange(waiting_, {}))
            done(lockCameFree ? output_->muteTemporarily() : nullptr);
    }

private:
    std::shared_ptr<FakeAudioOutput> output_;
    std::vector<MuteDone> waiting_;
};

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class SoundListeningBridgeTest : public ::testing::Test {
protected:
    // The time is noted on arrival, so the rate-limit test can measure how long the held request
    // waited.
    struct Sent {
        ListenState state;
        Clock::time_point at;
    };

    // The bridge made here uses the fixture's defaults. A test that replaces `output`, `audio` or
    // `maker` must call make() again, since those are read only while a bridge is being made.
    void SetUp() override { bridge = make(); }

    std::unique_ptr<ListeningBridge> make() { return make(strand); }
    // Taking the executor as an argument lets a test put the bridge on the strand of another
    // context, one that ends before the fixture does.
    std::unique_ptr<ListeningBridge> make(asio::any_io_executor on) {
        HostControlsBackend backend;
        backend.audio = audio ? audio : output;
        // The flags are read at each call, not when the bridge is made, so a test can change
        // `captureFails`, `completes` or `start` between two requests to the same bridge. The
        // throw plays the part of an encoder that cannot be made.
        backend.makeSoundCapture = [this]() -> std::shared_ptr<SoundCapture> {
            if (captureFails)
                throw std::runtime_error("no encoder");
            auto capture = std::make_shared<FakeSoundCapture>(completes, start);
            captures.push_back(capture);
            return capture;
        };
        ListeningBridge::Output out;
        // Only listen states are recorded, so the counts in the tests are counts of states and
        // other messages do not disturb them.
        out.base.send = [this](ControlMessage message) {
            if (const auto* listen = std::get_if<ControlMessage::ListenState>(&message.value))
                sent.push_back({listen->state, Clock::now()});
        };
        out.base.report = [this](HostEvent event) {
            if (const auto* changed = std::get_if<HostEvent::ListeningChanged>(&event.value)) {
                reported.push_back(changed->state);
                // The event is already in `reported` here while its message is not yet in `sent`:
                // for the first state that is 1 against 0. The check compares running totals, so a
                // test that clears one list must clear the other too.
                EXPECT_EQ(reported.size(), sent.size() + 1) << "the event goes before the message";
            }
        };
        out.base.isStillPaired = [this] { return paired; };
        out.base.refuseUnpaired = [this] { ++refusals; };
        out.sendAudio = [this](AudioPacket packet) {
            // This runs for every packet in every test, so a packet sent before the first state,
            // or after one that says off or failed, fails whichever test caused it.
            EXPECT_FALSE(sent.empty() || !sent.back().state.isOn) << "a packet before the state that says on";
            packets.push_back(packet);
        };
        return maker->make(std::move(on), backend, out);
    }

    // With no duration, only the handlers that are ready now are run and no timer is waited for.
    // Anything paced by a timer, such as the held request, the mute's grace or a switch retry,
    // needs a duration.
    void run(std::chrono::milliseconds duration = 0ms) {
        if (duration == 0ms)
            io.poll();
        else
            io.run_for(duration);
        // A stopped context returns from poll and run_for at once without running anything, until
        // it is restarted.
        if (io.stopped())
            io.restart();
    }

    // Runs what the request posted, but does not wait for a retry: a request refused by the rate
    // limit is still held when this returns.
    void listen(bool isOn, bool mutesMac = false) {
        bridge->handle(ListenRequest{isOn, mutesMac});
        run();
    }

    // The newest capture, or null when none was made; older ones stay in `captures`, so a test can
    // still drive a capture the bridge has given up.
    std::shared_ptr<FakeSoundCapture> capture() { return captures.empty() ? nullptr : captures.back(); }

    // Declared before the strand and the bridge, and so destroyed after both.
    asio::io_context io;
    // Keeps the context from stopping whenever it runs out of handlers, so run() waits its full
    // duration even when nothing is pending.
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    asio::strand<asio::io_context::executor_type> strand = asio::make_strand(io);
    std::shared_ptr<FakeAudioOutput> output = std::make_shared<FakeAudioOutput>();
    std::shared_ptr<AudioOutput> audio; // in place of `output` when set
    SoundListeningBridgeFactory factory;
    // A pointer, so that a test can put in a factory with its own clock and still use make().
    ListeningBridgeFactory* maker = &factory;
    FakeSoundCapture::Completes completes = FakeSoundCapture::Completes::atOnce;
    FakeSoundCapture::Start start = FakeSoundCapture::Start::succeeds;
    bool captureFails = false;
    bool paired = true;
    int refusals = 0;
    std::vector<std::shared_ptr<FakeSoundCapture>> captures;
    std::vector<Sent> sent;
    std::vector<ListenState> reported;
    std::vector<AudioPacket> packets;
    // Declared last and so destroyed first: its callbacks write to the lists and counters above,
    // which must still be there if its end makes it call them.
    std::unique_ptr<ListeningBridge> bridge;
};

TEST_F(SoundListeningBridgeTest, TheStateComesOnceTheCaptureRunsAndPacketsOnlyAfterIt) {
    // Must be set before the request, because the capture takes this value when it is made.
    completes = FakeSoundCapture::Completes::whenTold;
    listen(true);
    ASSERT_TRUE(capture());
    EXPECT_TRUE(sent.empty()) << "nothing is said while the capture starts";
    capture()->emit();
    run();
    EXPECT_TRUE(packets.empty()) << "a packet of a capture not yet started is dropped";

    capture()->completeStart();
    run();
    ASSERT_EQ(sent.size(), 1u);
    const ListenState& state = sent.front().state;
    EXPECT_TRUE(state.isOn);
    EXPECT_EQ(state.source, ListenSource::wholeMac());
    ASSERT_TRUE(state.format);
    EXPECT_EQ(state.format->sampleRate, 48000);
    EXPECT_EQ(state.format->channels, 2);
    EXPECT_EQ(state.format->framesPerPacket, 480);
    EXPECT_EQ(state.format->cookie, Bytes(19, 79));
    EXPECT_FALSE(state.isMacMuted);
    EXPECT_EQ(capture()->sources(), std::vector<SoundSource>{SoundSource::wholeMac()});

    for (int i = 0; i < 3; ++i)
        capture()->emit();
    run();
    ASSERT_EQ(packets.size(), 3u);
    // The expected numbers are 1, 2 and 3, without a gap, for the three packets sent after the
    // start.
    for (std::size_t i = 0; i < packets.size(); ++i)
        EXPECT_EQ(packets[i].seq, i + 1) << "in order, the dropped first one excepted";
}

TEST_F(SoundListeningBridgeTest, MutesFollowTheRequestAndTheOutput) {
    struct Case {
        const char* name;
        HostAudioState before;
        bool mutesMac;
        bool reportedMuted;
        int mutesTaken;
        // What is reported and what is taken are separate columns because they can differ: with
        // the user's own mute the phone hears "muted" although the bridge took none, and that mute
        // must outlast the listening.
        bool mutedAfterOff;
    };
    const Case cases[] = {
        {"mute asked", FakeAudioOutput::speakers(false), true, true, 1, false},
        {"the user's own mute is left alone", FakeAudioOutput::speakers(true), true, true, 0, true},
        {"no mute asked", FakeAudioOutput::speakers(false), false, false, 0, false},
        {"an output that cannot mute", HostAudioState{"Line out", 0.5, false, true, false}, true, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fake starts its count of mutes at zero. The bridge is made again below because
        // the earlier one still holds the previous output.
        output = std::make_shared<FakeAudioOutput>(c.before);
        sent.clear();
        reported.clear();
        bridge = make();
        listen(true, c.mutesMac);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent.back().state.isMacMuted, c.reportedMuted);
        EXPECT_EQ(output->mutesTaken(), c.mutesTaken);
        listen(false);
        EXPECT_EQ(sent.back().state, ListenState::off());
        EXPECT_EQ(output->state().isMuted, c.mutedAfterOff);
        // The bridge must also let go of its observation, or it would go on hearing of output
        // changes after listening ended.
        EXPECT_EQ(output->observerCount(), 0u);
    }
}

TEST_F(SoundListeningBridgeTest, ARequestWithoutMuteGivesTheSoundBack) {
    listen(true, true);
    ASSERT_TRUE(output->state().isMuted);
    listen(true, false);
    EXPECT_FALSE(output->state().isMuted);
    // Both requests are answered with a state: the first says on and muted, the second on and not
    // muted.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent.back().state.isOn);
    EXPECT_FALSE(sent.back().state.isMacMuted);
}

TEST_F(SoundListeningBridgeTest, AnotherDefaultOutputIsMutedInsteadAndAVolumeChangeSaysNothing) {
    listen(true, true);
    ASSERT_EQ(sent.size(), 1u);
    // The fake's observers hear of volume changes as well as of new outputs, so the bridge has to
    // tell the two apart.
    output->setLevel(0.2);
    run();
    EXPECT_EQ(sent.size(), 1u) << "a volume change is not a new output";

    output->useOutput(7, FakeAudioOutput::speakers(false));
    run();
    EXPECT_FALSE(output->isMuted(1)) << "the old output has its sound back";
    EXPECT_TRUE(output->isMuted(7));
    // The new output gets a state of its own, although it says muted just as the first one did.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent.back().state.isMacMuted);

    listen(false);
    EXPECT_FALSE(output->isMuted(7));
}

TEST_F(SoundListeningBridgeTest, AStopDuringTheStartIgnoresItsLateResult) {
    completes = FakeSoundCapture::Completes::whenTold;
    listen(true, true);
    // Held on its own, so that its result can still be delivered after the bridge has stopped it.
    const std::shared_ptr<FakeSoundCapture> first = capture();
    listen(false);
    first->completeStart();
    first->emit();
    run();
    // Only the off state was sent: the late start neither announces listening nor adds a second
    // state.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front().state, ListenState::off());
    EXPECT_TRUE(packets.empty());
    EXPECT_TRUE(first->isStopped());
    // The mute waits for a capture that runs, so a request stopped during the start never took
    // one.
    EXPECT_EQ(output->mutesTaken(), 0);
}

TEST_F(SoundListeningBridgeTest, FailuresEndListeningAndSayWhy) {
    {
        SCOPED_TRACE("no encoder");
        // The three blocks share one bridge and one running count of states, so each also shows
        // that the bridge still takes requests after the failure before it.
        captureFails = true;
        listen(true);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent.back().state, ListenState::failed(ListenFailure::encoderFailed));
        captureFails = false;
    }
    {
        SCOPED_TRACE("the capture cannot start");
        start = FakeSoundCapture::Start::fails;
        listen(true);
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent.back().state, ListenState::failed(ListenFailure::captureFailed));
        start = FakeSoundCapture::Start::succeeds;
    }
    {
        SCOPED_TRACE("the running capture dies");
        listen(true, true);
        ASSERT_TRUE(output->state().isMuted);
        capture()->fail();
        run();
        // This block adds two states to the two failures before it: on, when the capture ran, and
        // failed, when it died.
        ASSERT_EQ(sent.size(), 4u);
        EXPECT_EQ(sent.back().state, ListenState::failed(ListenFailure::captureFailed));
        EXPECT_FALSE(output->state().isMuted);
        EXPECT_TRUE(capture()->isStopped());
    }
}

TEST_F(SoundListeningBridgeTest, AnUnpairedPhoneIsRefusedAndNothingIsCaptured) {
    // Read when the request is handled, so a bridge made while the phone was paired still refuses
    // it.
    paired = false;
    listen(true);
    EXPECT_EQ(refusals, 1);
    EXPECT_TRUE(captures.empty());
    EXPECT_TRUE(sent.empty());
}

TEST_F(SoundListeningBridgeTest, TheEndOfTheSessionGivesTheSoundBackAndSaysNothing) {
    for (const bool destroyed : {false, true}) {
        SCOPED_TRACE(destroyed ? "released without stop" : "stopped");
        output = std::make_shared<FakeAudioOutput>();
        sent.clear();
        reported.clear();
        bridge = make();
        listen(true, true);
        ASSERT_TRUE(output->state().isMuted);
        // The state that said on is already counted, so any further state would be one sent by the
        // ending itself.
        const std::size_t before = sent.size();
        if (destroyed) {
            // Destruction alone has to stop the capture and give the mute back, without either
            // stop call before it.
            bridge.reset();
        } else {
            bridge->prepareToStop();
            bridge->stop();
        }
        run();
        EXPECT_FALSE(output->state().isMuted);
        EXPECT_TRUE(capture()->isStopped());
        EXPECT_EQ(sent.size(), before);
        if (bridge) {
            listen(true);
            EXPECT_EQ(sent.size(), before) << "a stopped bridge does nothing";
        }
    }
}

TEST_F(SoundListeningBridgeTest, TheRateLimitHoldsTheNewestRefusedRequestForItsRetry) {
    // Four go through at once; the fifth and sixth are refused, and only the sixth is handled,
    // once a token has come back (half a second at two a second).
    const auto began = Clock::now();
    // Each of these is answered with an off state although nothing was on, so four states mean
    // that four requests got through.
    for (int i = 0; i < 4; ++i)
        listen(false);
    ASSERT_EQ(sent.size(), 4u);
    listen(true, false);
    listen(true, true);
    EXPECT_EQ(sent.size(), 4u);
    EXPECT_TRUE(captures.empty());
    // A limit for the loop, so that a retry that never comes fails the test instead of hanging it.
    const auto deadline = Clock::now() + 5s;
    while (sent.size() < 5 && Clock::now() < deadline)
        run(5ms);
    ASSERT_EQ(sent.size(), 5u);
    // The retry runs when the token is back: never before, and late only as far as a busy
    // machine runs its timers late.
    EXPECT_GE(sent.back().at - began, 400ms);
    EXPECT_LE(sent.back().at - began, 1500ms);
    EXPECT_TRUE(sent.back().state.isOn);
    EXPECT_TRUE(sent.back().state.isMacMuted) << "the newest request was the one handled";
    // Had the fifth request been handled too, it would have made a capture of its own.
    EXPECT_EQ(captures.size(), 1u);
}

TEST_F(SoundListeningBridgeTest, AnAllowedRequestDropsTheOneWaiting) {
    // On a clock the test moves: a token is back before the held request's retry runs.
    auto clock = std::make_shared<FakeNanosClock>(UptimeClock::time_point{std::chrono::seconds(1)});
    // The factory is local to this test, so the bridge made from it is released at the end, before
    // the factory goes.
    SoundListeningBridgeFactory timed(clock);
    maker = &timed;
    bridge = make();
    for (int i = 0; i < 4; ++i)
        listen(false);
    listen(true, true); // refused and held
    ASSERT_EQ(sent.size(), 4u);
    // A second at two tokens a second is enough for the next request to be allowed.
    clock->advance(std::chrono::nanoseconds(1'000'000'000));
    listen(false); // allowed: the held request is dropped
    ASSERT_EQ(sent.size(), 5u);
    // Real time, longer than the half second a token takes, so the held request's timer has run
    // out by the end of it.
    run(800ms);
    EXPECT_EQ(sent.size(), 5u) << "the retry found nothing to do";
    // The held request asked for sound, so handling it would have left a capture here.
    EXPECT_TRUE(captures.empty());
    bridge.reset();
}

TEST_F(SoundListeningBridgeTest, AFailingSourceSwitchIsRetriedWithGrowingPauses) {
    listen(true);
    ASSERT_TRUE(capture());
    // The start is not affected; only changes of source fail from here on.
    capture()->failChanges();
    bridge->setSource(SoundSource::app(42));
    run();
    // The fake lists failed attempts too: the whole Mac from the start, then the app.
    EXPECT_EQ(capture()->sources().size(), 2u) << "the first switch is tried at once";
    // The retries are waited for, and their pauses read from when each was asked: a busy machine
    // may run the timers late, never early.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Four entries are the start, the first attempt and two retries.
    while (capture()->sources().size() < 4 && std::chrono::steady_clock::now() < deadline) {
        // Runs one handler at most and then looks at the count again, so the loop ends soon after
        // the second retry.
        io.run_one_for(50ms);
        if (io.stopped())
            io.restart();
    }
    const std::vector<std::chrono::steady_clock::time_point> changes = capture()->changeTimes();
    // The start is not a change, so there is one time fewer than there are sources.
    ASSERT_EQ(changes.size(), 3u) << "two retries";
    EXPECT_GE(changes[1] - changes[0], 500ms) << "no retry before half a second";
    EXPECT_GE(changes[2] - changes[1], 1000ms) << "the next pause is a second";
    EXPECT_EQ(sent.size(), 1u) << "failed switches report nothing";

    // Every switch failed, so the capture still takes the whole Mac and this request needs no
    // change of source.
    bridge->useWholeMac(); // what runs already: the waiting retry is dropped
    // The pauses went from half a second to one second; had they doubled again, the next retry
    // would come after two seconds and fall within this wait.
    run(2500ms);
    EXPECT_EQ(capture()->sources().size(), 4u);
}

} // namespace
} // namespace skarvo

namespace skarvo {
namespace {

TEST_F(SoundListeningBridgeTest, AMuteHeldUpNeitherHoldsUpListeningNorIsReportedWrongly) {
    struct Case {
        const char* name;
        bool lockCameFree;
        // Listening is turned off while the mute is still waiting for its answer.
        bool offFirst;
        std::vector<bool> reportedMuted; // isMacMuted of every state, in order
        bool mutedAtTheEnd;
    };
    const Case cases[] = {
        {"the lock comes free: muted, as first said", true, false, {true}, true},
        {"the wait runs out: the phone hears it is not muted", false, false, {true, false}, false},
        {"listening ended before the mute landed: it is given back", true, true, {true, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        output = std::make_shared<FakeAudioOutput>();
        auto heldUp = std::make_shared<HeldUpMuteOutput>(output);
        // Takes the place of `output` in make(), while `output` stays the fake whose mutes are
        // checked.
        audio = heldUp;
        sent.clear();
        reported.clear();
        bridge = make();
        listen(true, true);
        EXPECT_TRUE(sent.empty()) << "the state waits a moment for the mute";
        // Just past the grace the bridge gives the mute. The state then goes out saying muted
        // although the mute is still waiting, so a later refusal has to be corrected by a second
        // state.
        run(SoundListeningBridgeFactory::kMuteGrace + 30ms);
        ASSERT_EQ(sent.size(), 1u) << "but not for long";
        EXPECT_TRUE(sent.front().state.isOn);
        EXPECT_EQ(heldUp->waiting(), 1u);
        if (c.offFirst)
            listen(false);
        // The answer comes from outside the strand, so the context is run afterwards for whatever
        // the bridge makes of it.
        heldUp->answer(c.lockCameFree);
        run();
        std::vector<bool> muted;
        for (const Sent& each : sent)
            muted.push_back(each.state.isMacMuted);
        // In the last case the second entry is the off state; the mute that lands afterwards adds
        // no state.
        EXPECT_EQ(muted, c.reportedMuted);
        EXPECT_EQ(output->state().isMuted, c.mutedAtTheEnd);
        // Only the first case is still muted here; in the others there is nothing left to give
        // back.
        bridge->stop();
        run();
        EXPECT_FALSE(output->state().isMuted) << "the end of listening gives the sound back";
    }
    audio.reset();
}

// The engine going while the output still owes the bridge a mute: the bridge, the session's
// strand and its context are gone when the mute lands. The answer, and the capture's callbacks
// still held, must neither post to that strand nor hold a copy of it (the strand service went
// with the context); the mute nobody wants any more is given back.
TEST_F(SoundListeningBridgeTest, AMuteLandingAfterTheEngineWentIsGivenBackAndTouchesNothingOfTheStrand) {
    auto heldUp = std::make_shared<HeldUpMuteOutput>(output);
    audio = heldUp;
    {
        asio::io_context network;
        // Declared after its context and so destroyed before it; any copy kept elsewhere would
        // outlive the context.
        auto sessionStrand = asio::make_strand(network);
        bridge = make(sessionStrand);
        // Calls the bridge directly, because listen() would run the fixture's context and this
        // bridge is on another one.
        bridge->handle(ListenRequest{true, true});
        // Makes sure the mute has been asked for and is unanswered before the bridge goes.
        EXPECT_TRUE(test::runUntil(network, [&] { return heldUp->waiting() == 1; }));
        bridge.reset(); // the engine stopped before the session could close
    }
    // The callback is handed a real mute with no bridge left to own it, and has to let it go.
    heldUp->answer(true);
    EXPECT_FALSE(output->state().isMuted);
    // Destroys the captures, and the callbacks they still hold, while the strand's context is
    // already gone.
    captures.clear();
    audio.reset();
}

} // namespace
} // namespace skarvo
