// SoftwareVideoEncoderTests.cpp
//
// The real x264 and x265 encoders on pictures of noise (every picture new all over, so that any
// bitrate asked for can be spent): the bitrate follows the pictures' own stamps, not the frame
// rate the encoder was opened with; HEVC rate steps do not each cost a keyframe; the PSNR comes
// when asked for; and neither library writes to standard error.
#include "HostKit/Encoders/SoftwareVideoEncoderFactory.hpp"

#include <gtest/gtest.h>

#include <random>

namespace skarvo {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kEncoderSecond = 1'000'000'000;

std::string encoderCodecName(VideoCodec codec) { return codec == VideoCodec::h264 ? "h264" : "hevc"; }

class SoftwareVideoEncoderTest : public ::testing::TestWithParam<VideoCodec> {
protected:
    // A few pictures of noise, used in turn.
    std::vector<VideoPicture> noise(PictureSize size, int count = 4) {
        std::mt19937 random(7);
        std::vector<VideoPicture> pictures;
        for (int index = 0; index < count; ++index) {
            auto pixels = std::make_shared<std::vector<std::uint8_t>>(VideoPicture::byteCount(size));
            for (std::uint8_t& value : *pixels)
                value = static_cast<std::uint8_t>(16 + random() % 220);
            pictures.push_back(VideoPicture{size, std::move(pixels)});
        }
        return pictures;
    }

    SoftwareVideoEncoderFactory factory;
};

// A window that changes 10 times a second, streamed at up to 60: the encoder spends the bitrate
// asked for, not a sixth of it. (x265 starts at the rate it was opened for and takes the
// window's own rate after a few seconds; the bitrate is measured from then on.)
TEST_P(SoftwareVideoEncoderTest, TheBitrateFollowsThePicturesStampsNotTheExpectedRate) {
    const PictureSize size{640, 360};
    constexpr std::int64_t kKbps = 2000;
    std::unique_ptr<VideoEncoder> encoder = factory.make(size, GetParam(), 60, 60, kKbps, false);
    const std::vector<VideoPicture> pictures = noise(size);
    std::uint64_t bytes = 0;
    int counted = 0;
    for (int index = 0; index < 90; ++index) {
        const std::uint64_t stamp = 5 * kEncoderSecond + static_cast<std::uint64_t>(index) * kEncoderSecond / 10;
        const std::optional<EncodedFrame> frame =
            encoder->encode(pictures[static_cast<std::size_t>(index) % pictures.size()], stamp, false);
        ASSERT_TRUE(frame) << "picture " << index;
        if (index >= 50) {
            bytes += frame->payload.size();
            ++counted;
        }
    }
    const double kbps = static_cast<double>(bytes) * 8.0 / 1000.0 / (static_cast<double>(counted) / 10.0);
    EXPECT_NEAR(kbps, static_cast<double>(kKbps), 0.2 * kKbps) << encoderCodecName(GetParam());
}

TEST_P(SoftwareVideoEncoderTest, ThePSNRComesWhenAskedForAndNothingReachesStandardError) {
    const PictureSize size{320, 240};
    const std::vector<VideoPicture> pictures = noise(size, 2);
    testing::internal::CaptureStderr();
    {
        std::unique_ptr<VideoEncoder> measuring = factory.make(size, GetParam(), 30, 30, 4000, true);
        std::unique_ptr<VideoEncoder> plain = factory.make(size, GetParam(), 30, 30, 4000, false);
        for (int index = 0; index < 6; ++index) {
            const std::uint64_t stamp = static_cast<std::uint64_t>(index) * kEncoderSecond / 30;
            const VideoPicture& picture = pictures[static_cast<std::size_t>(index) % pictures.size()];
            const std::optional<EncodedFrame> asked = measuring->encode(picture, stamp, index % 2 == 0);
            ASSERT_TRUE(asked);
            if (index % 2 == 0) {
                ASSERT_TRUE(asked->lumaPSNR) << "picture " << index;
                EXPECT_GT(*asked->lumaPSNR, 5.0);
                EXPECT_LT(*asked->lumaPSNR, 99.0) << "noise at this rate is not lossless";
            }
            const std::optional<EncodedFrame> unasked = plain->encode(picture, stamp, false);
            ASSERT_TRUE(unasked);
            EXPECT_FALSE(unasked->lumaPSNR);
        }
        measuring->setBitrate(1000);
        measuring->encode(pictures[0], 4 * kEncoderSecond, true);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << encoderCodecName(GetParam());
}

INSTANTIATE_TEST_SUITE_P(BothCodecs, SoftwareVideoEncoderTest, ::testing::Values(VideoCodec::h264, VideoCodec::hevc),
                         [](const ::testing::TestParamInfo<VideoCodec>& codec) { return encoderCodecName(codec.param); });

// The adaptive controller's steps of 15 % every 8 pictures: with a new x265 encoder per step
// every step cost a keyframe (at 0, 8, 16, 24 and 32 of 40 pictures); now the steps wait for
// the gap, and the one new encoder after it takes the rate wanted by then.
TEST(X265VideoEncoderSteps, BitrateStepsInQuickSuccessionCostOneKeyframePerGapAtMost) {
    const PictureSize size{320, 240};
    std::mt19937 random(3);
    std::vector<VideoPicture> pictures;
    for (int index = 0; index < 4; ++index) {
        auto pixels = std::make_shared<std::vector<std::uint8_t>>(VideoPicture::byteCount(size));
        for (std::uint8_t& value : *pixels)
            value = static_cast<std::uint8_t>(16 + random() % 220);
        pictures.push_back(VideoPicture{size, std::move(pixels)});
    }
    X265VideoEncoder encoder(size, 30, 30, 3000);
    std::int64_t kbps = 3000;
    std::vector<int> keyframes;
    std::vector<std::size_t> sizes;
    for (int index = 0; index < 40 + 90; ++index) {
        if (index % 8 == 0 && index > 0 && index <= 40)
            encoder.setBitrate(kbps = kbps * 85 / 100);
        const std::uint64_t stamp = static_cast<std::uint64_t>(index) * kEncoderSecond / 30;
        const std::optional<EncodedFrame> frame =
            encoder.encode(pictures[static_cast<std::size_t>(index) % pictures.size()], stamp, false);
        ASSERT_TRUE(frame);
        if (frame->isKeyframe)
            keyframes.push_back(index);
        else
            sizes.push_back(frame->payload.size());
    }
    ASSERT_EQ(keyframes.size(), 2u) << "the first picture, and one new encoder after the gap";
    EXPECT_EQ(keyframes[0], 0);
    EXPECT_GE(keyframes[1], 90) << "not before three seconds of pictures";
    const auto average = [&](std::size_t from, std::size_t to) {
        std::size_t sum = 0;
        for (std::size_t index = from; index < to; ++index)
            sum += sizes[index];
        return static_cast<double>(sum) / static_cast<double>(to - from);
    };
    EXPECT_LT(average(sizes.size() - 20, sizes.size()), 0.6 * average(1, 8))
        << "the pictures after the new encoder are made at the rate wanted by then";
}

} // namespace
} // namespace skarvo
