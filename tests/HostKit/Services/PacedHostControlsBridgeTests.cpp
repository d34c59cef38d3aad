// PacedHostControlsBridgeTests.cpp
//
// The controls bridge over a fake output and fake media keys, on a strand of its own: the rate
// limit on a fake clock with its held level, how each control is applied, the state pushes (one
// per burst, none unchanged), media keys, the paired check and stopping. The pushes' 30 ms and
// the held level's wake-up are real timers, run with the io_context.
#include "HostKit/Fakes/Audio/FakeAudioOutput.hpp"
#include "HostKit/Fakes/Audio/FakeMediaKeys.hpp"
#include "HostKit/Services/PacedHostControlsBridge.hpp"
#include "Support/PlatformTestSupport.hpp"
#include "Support/FakeNanosClock.hpp"

#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <atomic>
#include <condition_variable>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace skarvo {
namespace {

using namespace std::chrono_literals;
constexpr std::chrono::nanoseconds kMs = 1ms;

class PacedHostControlsBridgeTest : public ::testing::Test {
protected:
    struct Reported {
        HostControl control;
        HostControlOutcome outcome;
    };

    std::unique_ptr<HostControlsBridge> make(std::shared_ptr<FakeAudioOutput> audio, bool keysPermitted = true) {
        output = std::move(audio);
        keys = std::make_shared<FakeMediaKeys>(keysPermitted);
        HostControlsBackend backend;
        backend.audio = output;
        backend.mediaKeys = keys;
        BridgeOutput out;
        out.send = [this](ControlMessage message) { sent.push_back(std::move(message)); };
        out.isStillPaired = [this] { return paired; };
        out.refuseUnpaired = [this] { ++refusals; };
        out.report = [this](HostEvent event) {
            if (const auto* applied = std::get_if<HostEvent::HostControlApplied>(&event.value))
                reported.push_back({applied->control, applied->outcome});
        };
        return factory.make(strand, backend, out);
    }

    void run(std::chrono::milliseconds duration = 0ms) {
        if (duration == 0ms)
            io.poll();
        else
            io.run_for(duration);
        if (io.stopped())
            io.restart();
    }
    // Runs until `done` holds, however late the pushes' timers fire; false after 5 s.
    bool runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            run(5ms);
        }
        return true;
    }

    std::vector<HostAudioState> states() const {
        std::vector<HostAudioState> found;
        for (const ControlMessage& message : sent)
            if (const auto* audio = std::get_if<ControlMessage::HostAudio>(&message.value))
                found.push_back(audio->state);
        return found;
    }
    std::vector<HostError> errors() const {
        std::vector<HostError> found;
        for (const ControlMessage& message : sent)
            if (const auto* error = std::get_if<ControlMessage::Error>(&message.value))
                found.push_back(error->error);
        return found;
    }
    std::size_t count(HostControlOutcome outcome) const {
        return static_cast<std::size_t>(std::count_if(reported.begin(), reported.end(),
                                                      [&](const Reported& r) { return r.outcome == outcome; }));
    }
    static HostControl volume(double level) { return HostControl{HostControl::SetVolume{level}}; }
    static HostControl muted(bool flag) { return HostControl{HostControl::SetMuted{flag}}; }

    asio::io_context io;
    asio::strand<asio::io_context::executor_type> strand = asio::make_strand(io);
    std::shared_ptr<FakeNanosClock> clock = std::make_shared<FakeNanosClock>(UptimeClock::time_point{1000 * kMs});
    PacedHostControlsBridgeFactory factory{clock, asio::any_io_executor(io.get_executor())};
    std::shared_ptr<FakeAudioOutput> output;
    std::shared_ptr<FakeMediaKeys> keys;
    std::vector<ControlMessage> sent;
    std::vector<Reported> reported;
    bool paired = true;
    int refusals = 0;
};

TEST_F(PacedHostControlsBridgeTest, ControlsAreAppliedAsTheOutputCanTakeThem) {
    const HostAudioState fixed{"Line out", 0.5, false, false, false};
    const struct Case {
        const char* name;
        HostAudioState before;
        HostControl control;
        HostControlOutcome outcome;
        double level;
        bool isMuted;
        std::size_t writes;
    } cases[] = {
        {"a level on a muted output unmutes it", FakeAudioOutput::speakers(true), volume(0.4),
         HostControlOutcome::applied, 0.4, false, 2},
        {"a level of 0 leaves the mute", FakeAudioOutput::speakers(true), volume(0), HostControlOutcome::applied, 0, true, 1},
        {"NaN writes nothing", FakeAudioOutput::speakers(), volume(std::numeric_limits<double>::quiet_NaN()),
         HostControlOutcome::notAdjustable, 0.5, false, 0},
        {"infinity writes nothing", FakeAudioOutput::speakers(), volume(INFINITY), HostControlOutcome::notAdjustable, 0.5,
         false, 0},
        {"levels are clamped", FakeAudioOutput::speakers(), volume(1.7), HostControlOutcome::applied, 1, false, 1},
        {"a step up snaps to sixteenths", FakeAudioOutput::speakers(), HostControl{HostControl::StepVolume{true}},
         HostControlOutcome::applied, 0.5625, false, 1},
        {"a step up unmutes", FakeAudioOutput::speakers(true), HostControl{HostControl::StepVolume{true}},
         HostControlOutcome::applied, 0.5625, false, 2},
        {"a step on a fixed output", fixed, HostControl{HostControl::StepVolume{false}}, HostControlOutcome::notAdjustable,
         0.5, false, 0},
        {"a level on a fixed output", fixed, volume(0.2), HostControlOutcome::notAdjustable, 0.5, false, 0},
        {"a mute that cannot be set", fixed, muted(true), HostControlOutcome::notAdjustable, 0.5, false, 0},
        {"a mute", FakeAudioOutput::speakers(), muted(true), HostControlOutcome::applied, 0.5, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reported.clear();
        auto bridge = make(std::make_shared<FakeAudioOutput>(c.before));
        bridge->handle(c.control);
        run();
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0].outcome, c.outcome);
        EXPECT_EQ(output->state().level, c.level);
        EXPECT_EQ(output->state().isMuted, c.isMuted);
        EXPECT_EQ(output->applied().size(), c.writes);
    }
}

TEST_F(PacedHostControlsBridgeTest, ThePhoneHearsTheStateOncePerBurstAndNeverTwiceUnchanged) {
    // The name is cut to 64 bytes between characters, and the first push always sends.
    std::string longName;
    for (int index = 0; index < 40; ++index)
        longName += "\xC3\xA9";
    auto bridge = make(std::make_shared<FakeAudioOutput>(HostAudioState{longName, 0.25, false, true, true}));
    bridge->startObserving();
    bridge->pushState();
    run();
    ASSERT_EQ(states().size(), 1u);
    EXPECT_EQ(states()[0].outputName, longName.substr(0, 64));
    EXPECT_EQ(states()[0].level, 0.25);
    bridge->pushState();
    run();
    EXPECT_EQ(states().size(), 1u);

    // The user turns the volume on the desktop: one state about 30 ms later.
    output->set(HostAudioState{longName, 0.75, false, true, true});
    run(10ms);
    EXPECT_EQ(states().size(), 1u);
    ASSERT_TRUE(runUntil([&] { return states().size() >= 2; }));
    ASSERT_EQ(states().size(), 2u);
    EXPECT_EQ(states()[1].level, 0.75);

    // Two controls within 30 ms: one state. Muting a muted output: none.
    bridge->handle(volume(0.1));
    bridge->handle(volume(0.2));
    ASSERT_TRUE(runUntil([&] { return states().size() >= 3; }));
    ASSERT_EQ(states().size(), 3u);
    EXPECT_EQ(states()[2].level, 0.2);
    bridge->handle(muted(true));
    ASSERT_TRUE(runUntil([&] { return states().size() >= 4; }));
    ASSERT_EQ(states().size(), 4u);
    bridge->handle(muted(true));
    ASSERT_TRUE(runUntil([&] { return count(HostControlOutcome::applied) == 4; }));
    run(80ms); // the push it asked for finds the state unchanged
    EXPECT_EQ(states().size(), 4u);
    EXPECT_EQ(count(HostControlOutcome::applied), 4u);
}

TEST_F(PacedHostControlsBridgeTest, TheFirstStatesCallbackRunsOnceAfterItsOwnPush) {
    auto bridge = make(std::make_shared<FakeAudioOutput>(FakeAudioOutput::speakers(false)));
    std::vector<std::size_t> statesWhenCalled;
    bridge->pushState();
    bridge->pushFirstState([&] { statesWhenCalled.push_back(states().size()); });
    output->set(FakeAudioOutput::speakers(true)); // read by both pushes, the first sends it
    run();
    EXPECT_EQ(states().size(), 1u);
    EXPECT_EQ(statesWhenCalled, std::vector<std::size_t>{1});

    output->set(FakeAudioOutput::speakers(false));
    bridge->pushFirstState([&] { statesWhenCalled.push_back(states().size()); });
    bridge->pushState();
    run();
    EXPECT_EQ(states().size(), 2u);
    EXPECT_EQ(statesWhenCalled, (std::vector<std::size_t>{1, 2}));
}

TEST_F(PacedHostControlsBridgeTest, WithoutAnOutputThePhoneHearsTheEmptyState) {
    auto bridge = make(std::make_shared<FakeAudioOutput>(HostAudioState::unavailable));
    bridge->startObserving();
    bridge->pushState();
    run();
    EXPECT_EQ(states(), std::vector<HostAudioState>{HostAudioState::unavailable});
}

TEST_F(PacedHostControlsBridgeTest, MutesBeyondTheBurstAreDropped) {
    auto bridge = make(std::make_shared<FakeAudioOutput>());
    for (int index = 0; index < 11; ++index)
        bridge->handle(muted(index % 2 == 0));
    ASSERT_TRUE(runUntil([&] { return reported.size() >= 11; }));
    EXPECT_EQ(count(HostControlOutcome::applied), 10u);
    ASSERT_EQ(reported.size(), 11u);
    EXPECT_EQ(reported.back().outcome, HostControlOutcome::rateLimited);
    EXPECT_EQ(output->applied().size(), 10u);
    EXPECT_FALSE(output->state().isMuted); // the tenth unmuted; the eleventh had no effect
}

TEST_F(PacedHostControlsBridgeTest, TheLatestRefusedLevelIsAppliedOnceATokenIsDue) {
    auto bridge = make(std::make_shared<FakeAudioOutput>());
    bridge->startObserving();
    bridge->pushState();
    for (int index = 1; index <= 15; ++index)
        bridge->handle(volume(index / 100.0));
    run();
    EXPECT_EQ(count(HostControlOutcome::applied), 10u);
    EXPECT_EQ(count(HostControlOutcome::rateLimited), 5u);
    clock->advance(34 * kMs); // one token refilled by the time the wake-up runs
    ASSERT_TRUE(runUntil([&] { return count(HostControlOutcome::applied) >= 11 && states().size() >= 3; }));
    EXPECT_EQ(count(HostControlOutcome::applied), 11u);
    ASSERT_EQ(output->applied().size(), 11u);
    EXPECT_EQ(output->applied().back(), volume(0.15));
    // The first state, one after the burst, one after the held level.
    ASSERT_EQ(states().size(), 3u);
    EXPECT_EQ(states()[1].level, 0.10);
    EXPECT_EQ(states()[2].level, 0.15);
}

TEST_F(PacedHostControlsBridgeTest, ADirectLevelSupersedesAHeldOne) {
    auto bridge = make(std::make_shared<FakeAudioOutput>());
    for (int index = 1; index <= 11; ++index)
        bridge->handle(volume(index / 100.0));
    clock->advance(40 * kMs);
    bridge->handle(volume(0.9)); // before the wake-up
    ASSERT_TRUE(runUntil([&] { return count(HostControlOutcome::applied) >= 11; }));
    EXPECT_EQ(count(HostControlOutcome::applied), 11u);
    EXPECT_EQ(output->applied().back(), volume(0.9));
    EXPECT_EQ(output->state().level, 0.9);
}

TEST_F(PacedHostControlsBridgeTest, MediaKeysAreReportedAndAPressNotAllowedTellsThePhone) {
    for (const bool permitted : {true, false}) {
        SCOPED_TRACE(permitted);
        sent.clear();
        reported.clear();
        auto bridge = make(std::make_shared<FakeAudioOutput>(), permitted);
        bridge->handle(HostControl{HostControl::Media{MediaKey::playPause}});
        ASSERT_TRUE(runUntil([&] { return !reported.empty() && (permitted || !errors().empty()); }));
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0].outcome, permitted ? HostControlOutcome::applied : HostControlOutcome::notPermitted);
        EXPECT_EQ(keys->pressed().size(), permitted ? 1u : 0u);
        EXPECT_TRUE(states().empty()); // a media key never pushes the state
        EXPECT_EQ(errors(), permitted ? std::vector<HostError>{} : std::vector<HostError>{HostError::mediaKeysNotPermitted()});
    }
}

TEST_F(PacedHostControlsBridgeTest, APhoneNoLongerPairedIsRefusedAndNothingIsApplied) {
    auto bridge = make(std::make_shared<FakeAudioOutput>());
    paired = false;
    bridge->handle(volume(0.9));
    bridge->handle(HostControl{HostControl::Media{MediaKey::next}});
    run(); // refused at once, nothing handed on
    EXPECT_EQ(refusals, 2);
    EXPECT_TRUE(reported.empty());
    EXPECT_TRUE(output->applied().empty());
    EXPECT_TRUE(keys->pressed().empty());
    EXPECT_TRUE(sent.empty());
}

TEST_F(PacedHostControlsBridgeTest, AfterStopNothingHappens) {
    auto bridge = make(std::make_shared<FakeAudioOutput>());
    bridge->startObserving();
    run();
    EXPECT_EQ(output->observerCount(), 1u);
    for (int index = 1; index <= 11; ++index)
        bridge->handle(volume(index / 100.0)); // the eleventh is held
    bridge->stop();
    run();
    EXPECT_EQ(output->observerCount(), 0u);
    clock->advance(100 * kMs);
    bridge->handle(volume(0.9));
    bridge->pushState();
    output->set(FakeAudioOutput::speakers());
    run(120ms);
    EXPECT_EQ(output->applied().size(), 10u); // neither the held level nor the later one
    EXPECT_TRUE(states().empty());
}

TEST_F(PacedHostControlsBridgeTest, ALevelAboveZeroEndsAListeningMuteWhoseRestoreThenChangesNothing) {
    auto bridge = make(std::make_shared<FakeAudioOutput>());
    const std::shared_ptr<TemporaryMute> listening = output->muteTemporarily();
    ASSERT_TRUE(listening);
    bridge->handle(volume(0.4));
    run();
    EXPECT_FALSE(output->state().isMuted);
    listening->restore();
    EXPECT_EQ(output->unmutes(), 1);
    EXPECT_FALSE(output->state().isMuted);
    EXPECT_EQ(output->state().level, 0.4);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].outcome, HostControlOutcome::applied);
}

// An output whose every call waits until the test opens it, as one does while the sound server
// is slow or being looked for.
class WaitingAudioOutput final : public AudioOutput {
public:
    explicit WaitingAudioOutput(std::shared_ptr<FakeAudioOutput> inner) : inner_(std::move(inner)) {}

    HostAudioState state() override {
        waitUntilOpen();
        return inner_->state();
    }
    bool setLevel(double level) override {
        waitUntilOpen();
        return inner_->setLevel(level);
    }
    bool setMuted(bool muted) override {
        waitUntilOpen();
        return inner_->setMuted(muted);
    }
    std::shared_ptr<AudioObservation> observe(std::function<void()> onChange) override {
        waitUntilOpen();
        return inner_->observe(std::move(onChange));
    }
    std::shared_ptr<TemporaryMute> muteTemporarily() override { return inner_->muteTemporarily(); }
    std::uint32_t defaultOutputID() override { return inner_->defaultOutputID(); }
    void restoreTemporaryMutes() override { inner_->restoreTemporaryMutes(); }

    void open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    int waiting() {
        const std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    void waitUntilOpen() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        opened_.wait(lock, [this] { return open_; });
        --waiting_;
    }

    std::shared_ptr<FakeAudioOutput> inner_;
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    int waiting_ = 0;
};

TEST_F(PacedHostControlsBridgeTest, AnOutputThatWaitsNeverHoldsUpTheStrand) {
    // The factory's own threads carry the calls into the backend, as in the host.
    PacedHostControlsBridgeFactory threads(clock);
    auto fake = std::make_shared<FakeAudioOutput>(FakeAudioOutput::speakers(true));
    auto waiting = std::make_shared<WaitingAudioOutput>(fake);
    keys = std::make_shared<FakeMediaKeys>(true);
    BridgeOutput out;
    std::mutex mutex;
    out.send = [&](ControlMessage message) {
        const std::lock_guard lock(mutex);
        sent.push_back(std::move(message));
    };
    out.isStillPaired = [] { return true; };
    out.report = [&](HostEvent event) {
        const std::lock_guard lock(mutex);
        if (const auto* applied = std::get_if<HostEvent::HostControlApplied>(&event.value))
            reported.push_back({applied->control, applied->outcome});
    };
    auto bridge = threads.make(strand, HostControlsBackend{waiting, keys, nullptr}, out);

    // Observing, the first state, a level and a media key: every call returns while the output
    // holds the bridge's queue, and the strand goes on serving other work.
    bridge->startObserving();
    bridge->pushState();
    bridge->handle(volume(0.4));
    bridge->handle(HostControl{HostControl::Media{MediaKey::next}});
    ASSERT_TRUE(test::runUntil(io, [&] { return waiting->waiting() == 1; }));
    bool strandServed = false;
    asio::post(strand, [&] { strandServed = true; });
    EXPECT_TRUE(test::runUntil(io, [&] { return strandServed; }));
    {
        const std::lock_guard lock(mutex);
        EXPECT_TRUE(sent.empty());
        EXPECT_TRUE(reported.empty());
    }
    EXPECT_TRUE(fake->applied().empty());

    // Once the output answers, everything lands in the order it was asked for.
    waiting->open();
    ASSERT_TRUE(test::runUntil(io, [&] {
        const std::lock_guard lock(mutex);
        return reported.size() == 2 && !sent.empty();
    }));
    const std::lock_guard lock(mutex);
    EXPECT_EQ(reported[0].outcome, HostControlOutcome::applied);
    EXPECT_EQ(reported[1].outcome, HostControlOutcome::applied);
    EXPECT_EQ(reported[1].control, (HostControl{HostControl::Media{MediaKey::next}}));
    ASSERT_FALSE(states().empty());
    EXPECT_TRUE(states()[0].isMuted); // read before the level was written
    EXPECT_EQ(fake->state().level, 0.4);
    EXPECT_FALSE(fake->state().isMuted);
    EXPECT_EQ(keys->pressed(), std::vector<MediaKey>{MediaKey::next});
}

// The engine stopping while a session is still open: the session never gets to stop its bridge,
// and the server's thread lets it go while the session's strand, on threads of its own as the
// engine's network threads are, still runs the bridge's pushes, held levels and results, and the
// sound server still reports changes. Nothing may race there (the thread sanitizer's build checks
// it), and the output keeps no observer of the bridge once it has gone.
// Polls `done`, which other threads make true, until it holds or `timeout` passes.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(PacedHostControlsBridgeOnTheEngine, ABridgeLetGoWithItsSessionStillOpenLeavesNothingBehind) {
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        asio::io_context network;
        auto work = asio::make_work_guard(network);
        std::vector<std::thread> networkThreads;
        for (int index = 0; index < 2; ++index)
            networkThreads.emplace_back([&network] { network.run(); });
        auto strand = asio::make_strand(network);
        PacedHostControlsBridgeFactory factory; // the bridges' queues on the factory's own threads
        auto output = std::make_shared<FakeAudioOutput>();
        std::atomic<int> sent{0};
        BridgeOutput out;
        out.send = [&sent](ControlMessage) { ++sent; };
        out.isStillPaired = [] { return true; };
        auto bridge = factory.make(strand, HostControlsBackend{output, std::make_shared<FakeMediaKeys>(true), nullptr}, out);

        // On the strand, as the session does once the phone is in: observing, the first state, and
        // more levels than the burst lets through, so that one is held for later.
        std::promise<void> begun;
        asio::post(strand, [&] {
            bridge->startObserving();
            bridge->pushFirstState(nullptr);
            for (int index = 1; index <= 15; ++index)
                bridge->handle(HostControl{HostControl::SetVolume{index / 100.0}});
            begun.set_value();
        });
        begun.get_future().wait();
        ASSERT_TRUE(waitUntil([&] { return output->observerCount() == 1 && sent.load() > 0; }))
            << "round " << round;

        // The sound server keeps changing while the session is let go, never stopped.
        std::atomic<bool> changing{true};
        std::thread soundServer([&] {
            for (int index = 0; changing; index = (index + 1) % 100)
                output->set(HostAudioState{"Speakers", index / 100.0, false, true, true});
        });
        bridge.reset();
        changing = false;
        soundServer.join();
        EXPECT_TRUE(waitUntil([&] { return output->observerCount() == 0; }))
            << "round " << round << ": the output still has the bridge's observer";

        work.reset();
        network.stop();
        for (std::thread& thread : networkThreads)
            thread.join();
    }
}

// The engine going while the output still holds the bridge's queue: the bridge, the session's
// strand and its context are gone by the time the output answers, and the queue's handlers find
// the way back closed. What they then let go (the way back itself, the session's callback for the
// first state) must hold no copy of the strand: the last copy to go reaches into the strand
// service, which went with the context.
TEST(PacedHostControlsBridgeOnTheEngine, AnAnswerAfterTheEngineWentTouchesNothingOfTheSessionsStrand) {
    asio::thread_pool backend(1); // the queue's thread, which the test drains at the end
    PacedHostControlsBridgeFactory factory(nullptr, asio::any_io_executor(backend.get_executor()));
    auto output = std::make_shared<FakeAudioOutput>();
    auto waiting = std::make_shared<WaitingAudioOutput>(output);
    {
        asio::io_context network;
        auto strand = asio::make_strand(network);
        BridgeOutput out;
        out.send = [](ControlMessage) {};
        out.isStillPaired = [] { return true; };
        auto bridge = factory.make(strand, HostControlsBackend{waiting, std::make_shared<FakeMediaKeys>(true), nullptr}, out);
        // At authorisation, as the session does (nothing runs the strand, so this is on it); the
        // callback for the first state is the session's, bound to its strand.
        bridge->startObserving();
        bridge->pushFirstState([strand] {});
        EXPECT_TRUE(waitUntil([&] { return waiting->waiting() == 1; }));
        bridge.reset(); // the engine stopped before the session could close
    }
    waiting->open();
    backend.join(); // every handler of the queue has run and let go of what it held
    EXPECT_EQ(output->observerCount(), 0u);
}

} // namespace
} // namespace skarvo
