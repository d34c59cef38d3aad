// SessionAnchorTests.cpp
//
// The session's anchor: callbacks from other threads run on the strand only while the session
// lives and its anchor is open; once it is closed they are dropped where they arrive and hold no
// copy of the strand, so that a capture, a fitter or a task pool that lets go of them after the
// engine's network context (and with it the strand's service) has gone touches nothing of it.
#include "HostKit/Session/SessionAnchor.hpp"
#include "HostKit/Session/SessionHarness.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

namespace skarvo {
namespace {

using namespace std::chrono_literals;

class SessionAnchorTest : public ::testing::Test {
protected:
    void run() {
        io.run_for(20ms);
        if (io.stopped())
            io.restart();
    }

    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    std::shared_ptr<int> session = std::make_shared<int>(0);
    SessionAnchor anchor{asio::make_strand(io), session, io.get_executor()};
};

TEST_F(SessionAnchorTest, ACallbackFromElsewhereRunsOnTheStrandOnlyWhileTheSessionLivesAndTheAnchorIsOpen) {
    struct Case {
        const char* name;
        bool closed;
        bool sessionGone;
        int expected;
    };
    for (const Case& c : {Case{"open, session alive", false, false, 1}, Case{"closed", true, false, 0},
                          Case{"session gone", false, true, 0}}) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<int> owner = std::make_shared<int>(0);
        SessionAnchor made(anchor.strand(), owner, io.get_executor());
        std::atomic<int> ran{0};
        std::atomic<bool> onStrand{false};
        auto callback = made.whileAlive(Arrival::fromElsewhere, [&](int value) {
            ran += value;
            onStrand = made.strand().running_in_this_thread();
        });
        if (c.closed)
            made.close();
        if (c.sessionGone)
            owner.reset();
        std::thread([&] { callback(1); }).join();
        run();
        EXPECT_EQ(ran, c.expected);
        EXPECT_EQ(onStrand, c.expected == 1);
    }
}

TEST_F(SessionAnchorTest, ACallbackOnTheStrandRunsAtOnceEvenOnceTheAnchorIsClosed) {
    SessionAnchor copy = anchor; // shares the closing
    copy.close();
    int ran = 0;
    anchor.whileAlive(Arrival::onStrand, [&] { ++ran; })();
    EXPECT_EQ(anchor.whileAlive(Arrival::onStrand, [] { return 7; })(), 7);
    EXPECT_EQ(ran, 1);
    session.reset();
    EXPECT_EQ(anchor.whileAlive(Arrival::onStrand, [] { return 7; })(), 0);
}

TEST_F(SessionAnchorTest, ACallbackFromElsewhereMadeByACopyIsDroppedOnceAnyCopyClosed) {
    const SessionAnchor copy = anchor;
    int ran = 0;
    auto callback = copy.whileAlive(Arrival::fromElsewhere, [&] { ++ran; });
    anchor.close();
    callback();
    run();
    EXPECT_EQ(ran, 0);
}

// A task still running on the pool when its session went and the engine stopped: its result is
// dropped on the pool, and the job, ending there, lets go of no strand.
TEST(SessionAnchorOnTheEngine, ATaskEndingAfterTheEngineWentTouchesNothingOfTheSessionsStrand) {
    asio::thread_pool tasks(1);
    std::promise<void> release;
    std::promise<void> running;
    std::atomic<int> done{0};
    {
        asio::io_context network;
        auto session = std::make_shared<int>(0);
        SessionAnchor anchor(asio::make_strand(network), session, tasks.get_executor());
        anchor.runTask(
            [held = release.get_future().share(), &running] {
                running.set_value();
                held.wait();
                return 1;
            },
            [&](int result) { done += result; });
        running.get_future().wait();
        anchor.close(); // the session is destroyed as the engine stops
        session.reset();
    }
    release.set_value();
    tasks.join();
    EXPECT_EQ(done, 0);
}

// The capture's callbacks, held by a pipeline that ends on its own thread after the engine with
// the session on it went: its last pictures, sizes and stop neither reach nor hold the strand.
TEST(SessionAnchorOnTheEngine, CaptureCallbacksEndingAfterTheEngineWentTouchNothingOfTheSessionsStrand) {
    constexpr std::uint32_t kWindow = 11;
    auto harness = std::make_unique<SessionHarness>();
    harness->catalog->windows = {WindowHandle{kWindow, 100, PlaneRect{10, 20, 800, 600}, "Notes", "Editor"}};
    ASSERT_TRUE(harness->authorize());
    harness->connection->feed(ControlMessage{
        ControlMessage::StartStream{StreamRequest{kWindow, 30, 4000, VideoCodec::h264, StreamScale::native}}});
    ASSERT_TRUE(harness->runUntil([&] { return harness->has(HostEvent::Kind::streamStarted); }));
    std::shared_ptr<FakeCapturePipeline> pipeline = harness->pipelines->last();
    ASSERT_NE(pipeline, nullptr);

    harness.reset(); // the session closes and goes, then the network context
    std::thread([&] {
        pipeline->produce(true);
        pipeline->resize(320, 240);
        pipeline->stopOnItsOwn("the window went");
        pipeline.reset(); // the last copy of its callbacks goes here
    }).join();
}

} // namespace
} // namespace skarvo
