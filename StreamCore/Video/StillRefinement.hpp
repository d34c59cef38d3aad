// StillRefinement.hpp
//
// Whether a still picture is worth encoding once more. When nothing new is captured, the last
// picture is encoded again and again so that the encoder can sharpen it; that stops once its
// luma quality is good enough, stops improving, or after a fixed number of refreshes. The
// pipeline feeds every encode result of the current still picture in and gets back the delay
// before the next refresh, or nothing.
//
// A plain value: no clock; the pipeline schedules the refresh.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace skarvo {

class StillRefinement {
public:
    static constexpr double kGoodEnoughDecibels = 45.0;
    static constexpr double kGainDecibels = 0.5;
    static constexpr int kMaxRefreshesWithoutGain = 30;
    static constexpr int kMaxRefreshes = 120;
    // After the first encode of a picture, and whenever the encoder gave no quality figure.
    static constexpr std::chrono::milliseconds kFirstDelay{100};

    // A new picture was encoded: its refinement starts from nothing.
    void restart();
    // The still picture was encoded once more.
    void refreshed() { ++refreshes_; }

    // After an encode of the still picture, with the PSNR it reached (none when the encoder did
    // not say) and the stream's frame rate: the delay before the next refresh, or nothing when
    // refinement is over.
    std::optional<std::chrono::nanoseconds> next(std::optional<double> psnr, std::int64_t fps);

    int refreshes() const noexcept { return refreshes_; }
    double bestPSNR() const noexcept { return bestPSNR_; }
    int refreshesWithoutGain() const noexcept { return withoutGain_; }

private:
    int refreshes_ = 0;
    double bestPSNR_ = 0;
    int withoutGain_ = 0;
};

} // namespace skarvo
