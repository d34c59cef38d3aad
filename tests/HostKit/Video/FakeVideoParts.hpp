// FakeVideoParts.hpp
//
// A capture source that gives the pictures a test queues, and an encoder that can be held in
// the middle of an encode, records what it encoded and answers with scripted PSNRs.
#pragma once

#include "HostKit/Core/SpikeError.hpp"
#include "HostKit/Platform/VideoEncoder.hpp"
#include "HostKit/Platform/WindowCaptureSource.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace skarvo {

// Shared by the test and the source the pipeline makes.
struct FakeWindow {
    std::mutex lock;
    PlaneSize size{640, 480}; // points = pixels
    std::deque<std::uint64_t> changes; // capture stamps of pictures still to give
    std::optional<SpikeError> failsNextGrab; // what the next grab throws
    bool hidden = false; // minimised: gives nothing, queued changes wait
    std::optional<std::uint64_t> pointerMove; // the pointer alone moved: the stamp of its picture
    std::atomic<int> pointerQuestions{0};
    std::atomic<int> grabs{0};
    std::atomic<int> openSources{0};

    void change(std::uint64_t stamp) {
        const std::lock_guard<std::mutex> guard(lock);
        changes.push_back(stamp);
    }
    void movePointer(std::uint64_t stamp) {
        const std::lock_guard<std::mutex> guard(lock);
        pointerMove = stamp;
    }
    void resize(PlaneSize to, std::uint64_t stamp) {
        const std::lock_guard<std::mutex> guard(lock);
        size = to;
        changes.push_back(stamp);
    }
};

class FakeCaptureSource final : public WindowCaptureSource {
public:
    explicit FakeCaptureSource(std::shared_ptr<FakeWindow> window) : window_(std::move(window)) {}
    ~FakeCaptureSource() override {
        if (opened_)
            --window_->openSources;
    }
    PlaneSize open(const WindowHandle&) override {
        opened_ = true;
        ++window_->openSources;
        const std::lock_guard<std::mutex> guard(window_->lock);
        return window_->size;
    }
    std::optional<CapturedWindow> grab() override {
        const std::lock_guard<std::mutex> guard(window_->lock);
        ++window_->grabs;
        if (window_->failsNextGrab)
            throw *window_->failsNextGrab;
        if (window_->hidden || (window_->changes.empty() && !window_->pointerMove))
            return std::nullopt;
        CapturedWindow captured;
        if (window_->changes.empty()) {
            captured.capture = UptimeClock::fromNanos(*window_->pointerMove);
        } else {
            captured.capture = UptimeClock::fromNanos(window_->changes.front());
            window_->changes.pop_front();
        }
        window_->pointerMove.reset();
        const PictureSize pixels{static_cast<std::int64_t>(window_->size.width),
                                 static_cast<std::int64_t>(window_->size.height)};
        bgra_.assign(static_cast<std::size_t>(pixels.width * pixels.height * 4), 0x80);
        captured.pixels = BgraPixels{bgra_.data(), pixels.width * 4, pixels};
        captured.points = window_->size;
        return captured;
    }
    bool onlyPointerChanged() override {
        const std::lock_guard<std::mutex> guard(window_->lock);
        ++window_->pointerQuestions;
        return window_->pointerMove && window_->changes.empty() && !window_->hidden;
    }
    bool isHidden() const override {
        const std::lock_guard<std::mutex> guard(window_->lock);
        return window_->hidden;
    }
    PlaneSize switchWindow(const WindowHandle&) override {
        const std::lock_guard<std::mutex> guard(window_->lock);
        return window_->size;
    }

private:
    std::shared_ptr<FakeWindow> window_;
    bool opened_ = false;
    std::vector<std::uint8_t> bgra_; // the latest pixels given
};

class FakeCaptureSourceFactory final : public WindowCaptureSourceFactory {
public:
    explicit FakeCaptureSourceFactory(std::shared_ptr<FakeWindow> window) : window_(std::move(window)) {}
    std::unique_ptr<WindowCaptureSource> make() override { return std::make_unique<FakeCaptureSource>(window_); }

private:
    std::shared_ptr<FakeWindow> window_;
};

// What every encoder of one factory did, and how the test steers them.
struct EncoderScript {
    std::mutex lock;
    std::condition_variable changed;
    bool holds = false;                  // encodes wait while set
    int inEncoder = 0;                   // encodes waiting on `holds`
    std::vector<std::uint64_t> encoded;  // presentation stamps, in order
    std::vector<bool> measured;          // whether each of them was asked for its PSNR
    std::vector<PictureSize> madeSizes;  // one per encoder made
    std::vector<std::int64_t> bitrates;  // setBitrate calls
    std::deque<double> psnrs;            // given in turn; the last one repeats
    bool failsMake = false;
    std::atomic<int> openEncoders{0};

    void hold(bool on) {
        {
            const std::lock_guard<std::mutex> guard(lock);
            holds = on;
        }
        changed.notify_all();
    }
};

class FakeVideoEncoder final : public VideoEncoder {
public:
    FakeVideoEncoder(std::shared_ptr<EncoderScript> script, PictureSize size) : script_(std::move(script)), size_(size) {
        ++script_->openEncoders;
    }
    ~FakeVideoEncoder() override { --script_->openEncoders; }

    VideoCodec codec() const override { return VideoCodec::h264; }
    PictureSize size() const override { return size_; }
    bool usesLowLatencyRateControl() const override { return true; }
    std::optional<std::string> encoderID() const override { return "fake 1"; }
    const std::vector<EncoderSetting>& settingStatuses() const override { return settings_; }

    std::optional<EncodedFrame> encode(const VideoPicture&, std::uint64_t presentationNanos,
                                       bool measuresQuality) override {
        const bool keyframe = takeKeyframeRequest();
        std::unique_lock<std::mutex> guard(script_->lock);
        ++script_->inEncoder;
        script_->changed.notify_all();
        script_->changed.wait(guard, [&] { return !script_->holds; });
        --script_->inEncoder;
        script_->encoded.push_back(presentationNanos);
        script_->measured.push_back(measuresQuality);
        EncodedFrame frame;
        frame.isKeyframe = keyframe;
        frame.payload = Bytes{0, 0, 0, 1, 0x65};
        if (!script_->psnrs.empty()) {
            frame.lumaPSNR = script_->psnrs.front();
            if (script_->psnrs.size() > 1)
                script_->psnrs.pop_front();
        }
        return frame;
    }
    void setBitrate(std::int64_t kbps) override {
        const std::lock_guard<std::mutex> guard(script_->lock);
        script_->bitrates.push_back(kbps);
    }

private:
    std::shared_ptr<EncoderScript> script_;
    PictureSize size_;
    std::vector<EncoderSetting> settings_{{"RealTime", 0}};
};

class FakeVideoEncoderFactory final : public VideoEncoderFactory {
public:
    explicit FakeVideoEncoderFactory(std::shared_ptr<EncoderScript> script) : script_(std::move(script)) {}
    std::unique_ptr<VideoEncoder> make(PictureSize size, VideoCodec, std::int64_t, std::int64_t, std::int64_t,
                                       bool) override {
        {
            const std::lock_guard<std::mutex> guard(script_->lock);
            if (script_->failsMake)
                throw SpikeError::encoder(-12908);
            script_->madeSizes.push_back(size);
        }
        return std::make_unique<FakeVideoEncoder>(script_, size);
    }

private:
    std::shared_ptr<EncoderScript> script_;
};

} // namespace skarvo
