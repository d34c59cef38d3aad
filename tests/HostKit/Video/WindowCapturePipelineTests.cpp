// WindowCapturePipelineTests.cpp
//
// The capture pipeline over a fake window and a fake encoder, on its real threads and timers:
// back-pressure, refinement, the resize debounce, the bitrate and the pipeline's end.
#include "HostKit/Video/FakeVideoParts.hpp"
#include "HostKit/Video/WindowCapturePipeline.hpp"
#include "HostKit/Video/WindowCapturePipelineFactory.hpp"
#include "HostKit/Platform/MonotonicClock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace skarvo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Polls on the calling thread and returns false on timeout instead of failing, so callers wrap it
// in ASSERT_TRUE or EXPECT_TRUE. The predicate often takes a mutex itself; a caller that already
// holds the same std::mutex would lock it twice.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 3s) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        // The deadline is looked at only after done() has failed, so the condition is tried at
        // least once and a change during the last sleep still counts.
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The callbacks write into the fixture from the pipeline's threads, and the tests read from their
// own. Pipelines are locals of the test bodies, so they are gone before the members their
// callbacks reach through this.
class PipelineTest : public ::testing::Test {
protected:
    std::unique_ptr<WindowCapturePipeline> make(bool refines = false) {
        return std::make_unique<WindowCapturePipeline>(refines, callbacks(), parts());
    }
    CapturePipeline::Callbacks callbacks() {
        CapturePipeline::Callbacks callbacks;
        callbacks.onPacket = [this](VideoPacket packet) {
            const std::lock_guard<std::mutex> guard(lock);
            packets.push_back(std::move(packet));
        };
        callbacks.onResize = [this](HostStreamInfo info) {
            const std::lock_guard<std::mutex> guard(lock);
            resizes.push_back(info);
        };
        callbacks.onStop = [this](std::string error, CaptureStop cause) {
            const std::lock_guard<std::mutex> guard(lock);
            stops.push_back(error);
            causes.push_back(cause);
        };
        return callbacks;
    }
    // Each call wraps the same window and script in new factories. Two pipelines made in one test
    // therefore share the list of encoded pictures and the counts of open sources and encoders.
    WindowCapturePipeline::Parts parts() {
        return WindowCapturePipeline::Parts{std::make_shared<FakeCaptureSourceFactory>(window),
                                            std::make_shared<FakeVideoEncoderFactory>(script),
                                            std::make_shared<MonotonicClock>()};
    }
    // The leading 5 is the window number that handle() carries too; the start test finds it again
    // in the stream's description.
    static StreamRequest request(std::int64_t fps = 100, std::int64_t kbps = 4000) {
        return StreamRequest{5, fps, kbps, VideoCodec::h264, StreamScale::native};
    }
    static WindowHandle handle() { return WindowHandle{5, 77, PlaneRect{0, 0, 640, 480}, "Notes", "Editor"}; }
    // Takes the fixture's lock, so it must not be called while a test holds it. That is why the
    // tests take their guard only after the last wait.
    std::size_t packetCount() {
        const std::lock_guard<std::mutex> guard(lock);
        return packets.size();
    }
    // Returns a copy, so the comparison runs after the script's lock is released. Unlike packets,
    // this list belongs to the script and is guarded by the script's own mutex.
    std::vector<std::uint64_t> encoded() {
        const std::lock_guard<std::mutex> guard(script->lock);
        return script->encoded;
    }

    std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
    std::shared_ptr<EncoderScript> script = std::make_shared<EncoderScript>();
    // Guards the four vectors below, which the callbacks fill. The window and the script have
    // locks of their own.
    std::mutex lock;
    std::vector<VideoPacket> packets;
    std::vector<HostStreamInfo> resizes;
    std::vector<std::string> stops;
    std::vector<CaptureStop> causes;
};

TEST_F(PipelineTest, StartDescribesTheStreamAndTheFirstPictureIsAKeyframe) {
    // Width 31 is raised to 64 and height 100.25 becomes 100. The request below adds a rate of 0,
    // which becomes 1, and 50 kbps, which becomes 100.
    window->size = PlaneSize{31, 100.25};
    auto pipeline = make();
    const HostStreamInfo info = pipeline->start(handle(), request(0, 50), std::nullopt);
    EXPECT_EQ(info.stream, (StreamInfo{5, 64, 100, VideoCodec::h264, 1})) << "sizes even, at least 64; fps at least 1";
    EXPECT_EQ(info.bitrateKbps, 100) << "the bitrate is held to its bounds at start";
    EXPECT_EQ(info.windowTitle, "Notes");
    window->change(1000);
    ASSERT_TRUE(eventually([&] { return packetCount() == 1; }));
    // Declared after the pipeline, so it is released before the pipeline is destroyed. The other
    // way round, a callback waiting for this lock could keep the pipeline's threads from ending.
    const std::lock_guard<std::mutex> guard(lock);
    EXPECT_TRUE(packets[0].isKeyframe);
    EXPECT_EQ(packets[0].seq, 0u);
    EXPECT_EQ(packets[0].captureNanos, 1000u);
    EXPECT_GE(packets[0].encodedNanos, packets[0].captureNanos);
}

TEST_F(PipelineTest, PicturesArrivingWhileTheEncoderIsBusyLeaveOnlyTheNewestWaiting) {
    auto pipeline = make();
    pipeline->start(handle(), request(), std::nullopt);
    script->hold(true);
    window->change(1);
    // Picture 1 must be inside the encoder before the others come. If it were still waiting, a
    // later one could replace it and it would be missing from the expected list.
    ASSERT_TRUE(eventually([&] {
        const std::lock_guard<std::mutex> guard(script->lock);
        return script->inEncoder == 1;
    }));
    for (std::uint64_t stamp : {2, 3, 4})
        window->change(stamp);
    // An empty list means the source has taken the changes, not that the last one has reached the
    // waiting place yet; the short sleep below leaves time for that.
    ASSERT_TRUE(eventually([&] {
        const std::lock_guard<std::mutex> guard(window->lock);
        return window->changes.empty();
    }));
    std::this_thread::sleep_for(20ms);
    script->hold(false);
    ASSERT_TRUE(eventually([&] { return packetCount() == 2; }));
    // Time for a wrongly kept 2 or 3 to show up; without it the check could pass too early.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(encoded(), (std::vector<std::uint64_t>{1, 4})) << "2 and 3 were replaced while waiting";
    const std::lock_guard<std::mutex> guard(lock);
    // Sequence numbers count the packets sent, not the pictures captured: picture 4 gets number 1,
    // so replaced pictures leave no gap.
    EXPECT_EQ(packets[1].seq, 1u);
}

TEST_F(PipelineTest, APictureOfThePointerAloneAfterAQuietSpellIsHeldAMomentAndThenSent) {
    auto pipeline = make();
    pipeline->start(handle(), request(100), std::nullopt);
    window->change(1);
    ASSERT_TRUE(eventually([&] { return packetCount() == 1; }));
    const int grabs = window->grabs;
    // At least two further grabs without a change make up the quiet spell, after which a move of
    // the pointer alone is treated specially.
    ASSERT_TRUE(eventually([&] { return window->grabs > grabs + 1; })) << "ticks that find nothing";
    const int questions = window->pointerQuestions;
    window->movePointer(2);
    ASSERT_TRUE(eventually([&] { return packetCount() == 2; }));
    EXPECT_GT(window->pointerQuestions, questions) << "the source was asked whether the pointer alone moved";
    // Stamp 3 gets no encode of its own: the change comes while the pointer's picture is still
    // held back, so only 4 follows 2.
    window->movePointer(3);
    window->change(4);
    ASSERT_TRUE(eventually([&] { return packetCount() == 3; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(encoded(), (std::vector<std::uint64_t>{1, 2, 4})) << "a pointer that moved with a change is read with it";
}

TEST_F(PipelineTest, AStillPictureIsRefinedUntilItIsGoodEnough) {
    // One value per encode. A single change gives four encodes: the picture itself at 30 dB, then
    // refreshes at 36, 42 and 45.
    script->psnrs = {30.0, 36.0, 42.0, 45.0};
    auto pipeline = make(true);
    pipeline->start(handle(), request(100), std::nullopt);
    window->change(1);
    ASSERT_TRUE(eventually([&] { return encoded().size() == 4; }));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(encoded().size(), 4u) << "45 dB ends the refinement";

    // Without refinement the picture is encoded once.
    auto plain = make(false);
    script->psnrs = {30.0};
    // The script is shared with the refining pipeline, whose four encodes are already in the list,
    // so only the growth from here counts.
    const std::size_t before = encoded().size();
    plain->start(handle(), request(100), std::nullopt);
    // Both pipelines watch the same window. The refining one has to go before the change, or its
    // encodes would be counted as the plain one's.
    pipeline.reset();
    window->change(2);
    ASSERT_TRUE(eventually([&] { return encoded().size() == before + 1; }));
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(encoded().size(), before + 1);
}

TEST_F(PipelineTest, OnlyAPipelineThatRefinesAsksTheEncoderForThePSNR) {
    for (const bool refines : {true, false}) {
        {
            // The script outlives each round's pipeline, so the answers of the refining round must
            // be cleared before the plain one starts.
            const std::lock_guard<std::mutex> guard(script->lock);
            script->measured.clear();
            script->psnrs = {30.0, 45.0};
        }
        auto pipeline = make(refines);
        pipeline->start(handle(), request(100), std::nullopt);
        // Without refinement a picture is encoded once, so two changes are needed for the two
        // entries waited for below.
        window->change(1);
        window->change(2);
        ASSERT_TRUE(eventually([&] {
            const std::lock_guard<std::mutex> guard(script->lock);
            return script->measured.size() >= 2;
        }));
        const std::lock_guard<std::mutex> guard(script->lock);
        for (const bool measured : script->measured)
            EXPECT_EQ(measured, refines) << (refines ? "refining" : "not refining");
    }
}

TEST_F(PipelineTest, AMinimisedWindowIsNotRefinedUntilItShowsAgain) {
    // All ten values lie below the 45 dB that ends a refinement, so if refreshes stop, it is
    // because the window is hidden and not because the picture is good enough.
    script->psnrs = {30.0, 31.0, 32.0, 33.0, 34.0, 35.0, 36.0, 37.0, 38.0, 39.0};
    auto pipeline = make(true);
    pipeline->start(handle(), request(100), std::nullopt);
    // The window goes while its picture is in the encoder: no refresh may follow that encode.
    script->hold(true);
    window->change(1);
    ASSERT_TRUE(eventually([&] {
        const std::lock_guard<std::mutex> guard(script->lock);
        return script->inEncoder == 1;
    }));
    {
        const std::lock_guard<std::mutex> guard(window->lock);
        window->hidden = true;
    }
    const int grabsBefore = window->grabs;
    // Two grabs, because the first may have begun before the window was hidden; the second has
    // surely seen it. Only then may the encoder finish.
    ASSERT_TRUE(eventually([&] { return window->grabs >= grabsBefore + 2; }));
    script->hold(false);
    ASSERT_TRUE(eventually([&] { return encoded().size() == 1; }));
    std::this_thread::sleep_for(300ms); // three times the first refresh's delay
    EXPECT_EQ(encoded().size(), 1u) << "no refresh of a hidden window's picture";

    // Shown again, its new picture is refined as usual.
    {
        const std::lock_guard<std::mutex> guard(window->lock);
        window->hidden = false;
    }
    window->change(2);
    // Three is the one encode from before, the new picture, and at least one refresh of it.
    EXPECT_TRUE(eventually([&] { return encoded().size() >= 3; }));
}

TEST_F(PipelineTest, AResizeTakesEffectAfterTheDebounceAndAnUndoneOneRebuildsNothing) {
    auto pipeline = make();
    pipeline->start(handle(), request(), std::nullopt);
    window->change(1);
    ASSERT_TRUE(eventually([&] { return packetCount() == 1; }));

    // Larger for a moment, then back: no new encoder.
    window->resize(PlaneSize{800, 600}, 2);
    // Well short of the debounce, which the check further down puts at 280 ms or more.
    std::this_thread::sleep_for(100ms);
    window->resize(PlaneSize{640, 480}, 3);
    // Longer than the debounce, so a pending change to 800 × 600 that was not dropped would have
    // taken effect by now.
    std::this_thread::sleep_for(400ms);
    EXPECT_TRUE(resizes.empty());
    {
        const std::lock_guard<std::mutex> guard(script->lock);
        // The one size is that of the encoder made at start.
        EXPECT_EQ(script->madeSizes.size(), 1u);
    }
    // Between the change and the new encoder, pictures keep the old size with the window
    // letterboxed; then a keyframe of the new size follows.
    const auto changedAt = Clock::now();
    // The window fills 320 of the picture's 640 columns, a width of 0.5. The other 320 are split
    // into two bars of 160, so the content starts at 160 / 640 = 0.25.
    window->resize(PlaneSize{320, 480}, 4);
    ASSERT_TRUE(eventually([&] { return pipeline->latestGeometry() && pipeline->latestGeometry()->capturedSize.width == 320; }));
    const std::optional<CaptureGeometry> boxed = pipeline->latestGeometry();
    EXPECT_DOUBLE_EQ(boxed->content.width, 0.5) << "320 × 480 in a 640 × 480 picture";
    EXPECT_DOUBLE_EQ(boxed->content.x, 0.25);
    ASSERT_TRUE(eventually([&] {
        const std::lock_guard<std::mutex> guard(lock);
        return !resizes.empty();
    }));
    // changedAt was taken before the resize, so the measured time covers the whole debounce and
    // can only come out longer, never shorter.
    EXPECT_GE(Clock::now() - changedAt, 280ms);
    {
        const std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(resizes[0].stream.pixelWidth, 320);
        EXPECT_EQ(resizes[0].stream.pixelHeight, 480);
    }
    window->change(5);
    // Waits for the stamp and not for a packet count, since letterboxed pictures of the old size
    // may have been sent in between. back() is valid: the first packet came before the resizes and
    // packets are not removed.
    ASSERT_TRUE(eventually([&] {
        const std::lock_guard<std::mutex> guard(lock);
        return packets.back().captureNanos == 5;
    }));
    const std::lock_guard<std::mutex> guard(lock);
    EXPECT_TRUE(packets.back().isKeyframe) << "a new encoder begins with a keyframe";
    EXPECT_EQ(pipeline->latestGeometry()->content, (PlaneRect{0, 0, 1, 1}));
}

TEST_F(PipelineTest, BitrateChangesReachTheEncoderOnlyWhenTheyChangeSomething) {
    auto pipeline = make();
    pipeline->setBitrate(2000); // before start: forgotten
    pipeline->start(handle(), request(30, 4000), std::nullopt);
    pipeline->setBitrate(4000); // the current value
    // Passed on as 50, whereas the same value given at start is raised to 100. The repeat below is
    // then the current value, so the encoder hears of 50 once.
    pipeline->setBitrate(50);   // not clamped
    pipeline->setBitrate(50);
    ASSERT_TRUE(eventually([&] {
        const std::lock_guard<std::mutex> guard(script->lock);
        return !script->bitrates.empty();
    }));
    std::this_thread::sleep_for(30ms);
    const std::lock_guard<std::mutex> guard(script->lock);
    EXPECT_EQ(script->bitrates, (std::vector<std::int64_t>{50}));
}

TEST_F(PipelineTest, KeyframeRequestsMakeTheNextPictureAKeyframe) {
    auto pipeline = make();
    pipeline->start(handle(), request(), std::nullopt);
    window->change(1);
    window->change(2);
    ASSERT_TRUE(eventually([&] { return packetCount() == 2; }));
    pipeline->requestKeyframe();
    // Lets the request arrive before the next change, so that picture 3 is the one it applies to.
    std::this_thread::sleep_for(20ms);
    window->change(3);
    ASSERT_TRUE(eventually([&] { return packetCount() == 3; }));
    const std::lock_guard<std::mutex> guard(lock);
    // The second picture shows that a keyframe is not the default: only the first picture and the
    // requested one are.
    EXPECT_FALSE(packets[1].isKeyframe);
    EXPECT_TRUE(packets[2].isKeyframe);
}

TEST_F(PipelineTest, AFailedStartLeavesNothingRunning) {
    script->failsMake = true;
    auto pipeline = make();
    try {
        pipeline->start(handle(), request(), std::nullopt);
        FAIL() << "the start should throw";
    } catch (const SpikeError& error) {
        EXPECT_EQ(error, SpikeError::encoder(-12908));
    }
    // The source must be closed again although it was the encoder that failed. Switching the
    // window then throws as well, as there is no running capture to switch.
    EXPECT_EQ(window->openSources.load(), 0);
    EXPECT_THROW(pipeline->switchWindow(handle()), SpikeError);
}

TEST_F(PipelineTest, StoppingOrDestroyingThePipelineEndsItsCapture) {
    auto stopped = make();
    stopped->start(handle(), request(), std::nullopt);
    EXPECT_EQ(window->openSources.load(), 1);
    stopped->stop();
    // stop() may return before the teardown is complete, so the counts are polled. They must reach
    // zero here because the second pipeline uses the same counters.
    ASSERT_TRUE(eventually([&] { return window->openSources.load() == 0 && script->openEncoders.load() == 0; }));

    auto dropped = make();
    dropped->start(handle(), request(), std::nullopt);
    EXPECT_EQ(window->openSources.load(), 1);
    dropped.reset();
    // Read at once, without polling: destroying a pipeline directly returns only when its source
    // and encoder are gone.
    EXPECT_EQ(window->openSources.load(), 0);
    EXPECT_EQ(script->openEncoders.load(), 0);
}

// Whoever drops the last reference to a pipeline of the factory (a session's strand) does not
// wait for it to go: here its encoder is held in the middle of a picture, which a teardown on
// the dropping thread would wait for without end. It goes once the picture is done.
TEST_F(PipelineTest, APipelineOfTheFactoryIsTakenDownOffTheThreadThatDropsIt) {
    auto factory = std::make_unique<WindowCapturePipelineFactory>(parts());
    std::shared_ptr<CapturePipeline> pipeline = factory->make(false, callbacks());
    pipeline->start(handle(), request(), std::nullopt);
    script->hold(true);
    window->change(1);
    // The picture must be in the encoder before the reference is dropped; otherwise the pipeline
    // could go without having anything to wait for.
    ASSERT_TRUE(eventually([&] {
        const std::lock_guard<std::mutex> guard(script->lock);
        return script->inEncoder == 1;
    }));
    pipeline.reset();
    EXPECT_EQ(script->openEncoders.load(), 1) << "the encoder is still busy with its picture";
    // Comes after the drop on purpose: had reset() waited for the encoder, this line would never
    // be reached and the test would hang.
    script->hold(false);
    EXPECT_TRUE(eventually([&] { return window->openSources.load() == 0 && script->openEncoders.load() == 0; }));
    factory.reset(); // waits for whatever it still takes down: nothing here
}

// The stop says whether the window grew past what can be captured, which no new capture mends.
TEST_F(PipelineTest, ACaptureThatFailsReportsItsStopOnce) {
    struct Case {
        const char* name;
        SpikeError error;
        CaptureStop cause;
    };
    const Case cases[] = {
        {"the window went", SpikeError::windowGone(1), CaptureStop::failed},
        {"the window grew too large", SpikeError::tooLarge(5, 9000, 8000, WindowCaptureSource::kMaxReadBytes),
         CaptureStop::windowTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The fixture lives through both cases, so the first one's report would otherwise
            // count as the second one's.
            const std::lock_guard<std::mutex> guard(lock);
            stops.clear();
            causes.clear();
        }
        auto pipeline = make();
        pipeline->start(handle(), request(), std::nullopt);
        {
            const std::lock_guard<std::mutex> guard(window->lock);
            // No change of the window is needed to trigger this, since the source is grabbed on
            // ticks that find nothing new too.
            window->failsNextGrab = c.error;
        }
        ASSERT_TRUE(eventually([&] {
            const std::lock_guard<std::mutex> guard(lock);
            return !stops.empty();
        }));
        // Checked as soon as the report is seen, without polling, so the source has to be closed
        // before onStop is called.
        EXPECT_EQ(window->openSources.load(), 0);
        // Its threads have ended with it: no second report is under way.
        pipeline.reset();
        {
            const std::lock_guard<std::mutex> guard(lock);
            EXPECT_EQ(stops, (std::vector<std::string>{c.error.what()}));
            EXPECT_EQ(causes, (std::vector<CaptureStop>{c.cause}));
        }
        const std::lock_guard<std::mutex> guard(window->lock);
        // Leaves the shared window without a pending failure for the next case.
        window->failsNextGrab.reset();
    }
}

} // namespace
} // namespace skarvo
