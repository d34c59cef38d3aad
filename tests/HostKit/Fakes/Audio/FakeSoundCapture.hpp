// FakeSoundCapture.hpp
//
// A sound capture that captures nothing: it records the sources asked for and keeps the
// callbacks, and the test decides when start and change complete (or lets them complete at
// once), emits packets and makes the capture fail.
#pragma once

#include "HostKit/Core/SpikeError.hpp"
#include "HostKit/Platform/SoundCapture.hpp"

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace skarvo {

// Stands in for a sound source by parking the callbacks it is given and running them on the
// caller's thread. A start or change stores its completion under the mutex, and the matching
// complete call takes it out and answers it, either within the same call or when the test says so.
// Packets and failures go through the sinks kept by the latest start until a stop drops them.
// Callbacks run after the mutex is released, so they may call back into this object.
class FakeSoundCapture final : public SoundCapture {
public:
    enum class Completes { atOnce, whenTold };
    enum class Start { succeeds, fails };

    explicit FakeSoundCapture(Completes completes = Completes::atOnce, Start start = Start::succeeds)
        : completes_(completes), start_(start) {}

    // A source with pid 42 becomes an app named "App 42"; one without a pid stands for the whole
    // Mac.
    static ListenSource described(const SoundSource& source) {
        return source.pid ? ListenSource::app("App " + std::to_string(*source.pid)) : ListenSource::wholeMac();
    }

    AudioFormat format() const override {
        AudioFormat format;
        format.sampleRate = 48000;
        format.channels = 2;
        // 480 frames at 48000 per second make each packet 10 ms long; emit uses the same frame
        // count.
        format.framesPerPacket = 480;
        format.cookie = Bytes(19, 79);
        return format;
    }

    void start(SoundSource source, PacketSink onPacket, StopSink onStop, Completion completion) override {
        {
            const std::lock_guard lock(mutex_);
            sources_.push_back(source);
            onPacket_ = std::move(onPacket);
            onStop_ = std::move(onStop);
            // Set before the completion runs, so a held start that will succeed already counts as
            // running.
            isRunning_ = start_ == Start::succeeds;
            pendingStart_ = std::move(completion);
            pendingStartSource_ = source;
        }
        // Must stay outside the block above: completeStart locks the same mutex, which is not
        // recursive.
        if (completes_ == Completes::atOnce)
            completeStart();
    }
    void change(SoundSource source, Completion completion) override {
        {
            const std::lock_guard lock(mutex_);
            sources_.push_back(source);
            changeTimes_.push_back(std::chrono::steady_clock::now());
            pendingChange_ = std::move(completion);
            pendingChangeSource_ = source;
        }
        if (completes_ == Completes::atOnce)
            completeChange(changeFails_ ? Start::fails : Start::succeeds);
    }
    // Held completions are kept, so a start or change can still be answered after the stop.
    void stop() override {
        const std::lock_guard lock(mutex_);
        onPacket_ = nullptr;
        onStop_ = nullptr;
        isRunning_ = false;
        isStopped_ = true;
    }

    // Finishes a start the test held back.
    void completeStart() {
        Completion completion;
        Result result = std::make_exception_ptr(SpikeError::soundSourceGone());
        {
            const std::lock_guard lock(mutex_);
            // Emptying the slot makes each completion run at most once; a second call finds
            // nothing and does nothing.
            completion = std::exchange(pendingStart_, nullptr);
            if (start_ == Start::succeeds)
                result = described(pendingStartSource_);
        }
        if (completion)
            completion(std::move(result));
    }
    // The outcome comes from the argument, so failChanges affects only changes that complete at
    // once.
    void completeChange(Start outcome) {
        Completion completion;
        Result result = std::make_exception_ptr(SpikeError::soundSourceGone());
        {
            const std::lock_guard lock(mutex_);
            completion = std::exchange(pendingChange_, nullptr);
            if (outcome == Start::succeeds)
                result = described(pendingChangeSource_);
        }
        if (completion)
            completion(std::move(result));
    }
    void failChanges() {
        const std::lock_guard lock(mutex_);
        changeFails_ = true;
    }

    // One packet of `size` bytes of value 1, seq counting from 0.
    void emit(std::size_t size = 10) {
        PacketSink sink;
        AudioPacket packet;
        {
            const std::lock_guard lock(mutex_);
            sink = onPacket_;
            // The number is used up even when no sink is set: after one emit before the start, the
            // first delivered packet has seq 1.
            packet.seq = nextSeq_++;
            packet.frameCount = 480;
            packet.payload = Bytes(size, 1);
        }
        if (sink)
            sink(std::move(packet));
    }
    // Only reports the error; isRunning and the sinks stay as they were until stop is called.
    void fail() {
        StopSink sink;
        {
            const std::lock_guard lock(mutex_);
            sink = onStop_;
        }
        if (sink)
            sink(std::make_exception_ptr(SpikeError::soundSourceGone()));
    }

    // Holds starts and changes in call order, so one start and two changes give three sources but
    // two change times.
    std::vector<SoundSource> sources() {
        const std::lock_guard lock(mutex_);
        return sources_;
    }
    // When each source change was asked for.
    std::vector<std::chrono::steady_clock::time_point> changeTimes() {
        const std::lock_guard lock(mutex_);
        return changeTimes_;
    }
    bool isRunning() {
        const std::lock_guard lock(mutex_);
        return isRunning_;
    }
    bool isStopped() {
        const std::lock_guard lock(mutex_);
        return isStopped_;
    }

private:
    std::mutex mutex_;
    Completes completes_;
    Start start_;
    bool changeFails_ = false;
    std::vector<SoundSource> sources_;
    std::vector<std::chrono::steady_clock::time_point> changeTimes_;
    PacketSink onPacket_;
    StopSink onStop_;
    Completion pendingStart_;
    SoundSource pendingStartSource_;
    Completion pendingChange_;
    SoundSource pendingChangeSource_;
    // Not reset by start, so numbering continues across restarts.
    std::uint32_t nextSeq_ = 0;
    bool isRunning_ = false;
    bool isStopped_ = false;
};

} // namespace skarvo
