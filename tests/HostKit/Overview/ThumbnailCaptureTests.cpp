// ThumbnailCaptureTests.cpp
//
// Thumbnails and icons made from fake sources with the real encoders: a thumbnail fits the
// phone's size and is never enlarged, a window without pixels fails, icons are 96 × 96 PNGs
// made once per identifier and again when their file changes, scaled with their colours weighed
// by alpha, and an app without an icon is asked again next time. A window too large, or a read
// in bands stopped or too long, gives no thumbnail.
#include "HostKit/Overview/ThumbnailCapture.hpp"

#include "HostKit/Core/SpikeError.hpp"
#include "HostKit/Encoders/TurboJpegPngEncoder.hpp"
#include "Support/FakeNanosClock.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <functional>
#include <map>
#include <stop_token>

namespace skarvo {
namespace {

// A window of a fixed size whose pixels are mid-grey BGRA, one pixel per point.
class FakeSource final : public WindowCaptureSource {
public:
    FakeSource(PlaneSize size, bool hidden, int& opened, std::function<void()> onGrab)
        : size_(size), hidden_(hidden), opened_(opened), onGrab_(std::move(onGrab)) {}
    PlaneSize open(const WindowHandle&) override {
        ++opened_;
        return size_;
    }
    std::optional<CapturedWindow> grab() override {
        if (onGrab_)
            onGrab_();
        if (hidden_)
            return std::nullopt;
        const PictureSize pixels{static_cast<std::int64_t>(size_.width), static_cast<std::int64_t>(size_.height)};
        bgra_.assign(static_cast<std::size_t>(pixels.width * pixels.height * 4), 128);
        CapturedWindow captured;
        captured.pixels = BgraPixels{bgra_.data(), pixels.width * 4, pixels};
        captured.points = size_;
        return captured;
    }
    bool isHidden() const override { return hidden_; }
    PlaneSize switchWindow(const WindowHandle&) override { return size_; }

private:
    PlaneSize size_;
    bool hidden_;
    int& opened_;
    std::function<void()> onGrab_;
    std::vector<std::uint8_t> bgra_;
};

struct FakeSources final : WindowCaptureSourceFactory {
    std::unique_ptr<WindowCaptureSource> make() override {
        return std::make_unique<FakeSource>(size, hidden, opened, onGrab);
    }
    PlaneSize size;
    bool hidden = false;
    int opened = 0;                // windows opened by every source made
    std::function<void()> onGrab; // as each grab reads the pixels
};

struct FakeIcons final : IconSource {
    std::optional<IconPixels> icon(const std::string& bundleID) override {
        ++asked[bundleID];
        if (bundleID == "missing")
            return std::nullopt;
        if (bundleID == "edged") {
            // 30 × 10: opaque white on the left half, fully transparent black on the right.
            IconPixels pixels{30, 10, std::vector<std::uint8_t>(30 * 10 * 4, 0), origins[bundleID]};
            for (std::size_t pixel = 0; pixel < 300; ++pixel)
                if (pixel % 30 < 15)
                    std::fill_n(pixels.rgba.begin() + static_cast<std::ptrdiff_t>(pixel * 4), 4, 255);
            return pixels;
        }
        // A wide icon, 30 × 10, red on the left half.
        IconPixels pixels{30, 10, std::vector<std::uint8_t>(30 * 10 * 4, 255), origins[bundleID]};
        return pixels;
    }
    std::string origin(const std::string& bundleID) override { return origins[bundleID]; }
    std::map<std::string, int> asked;
    std::map<std::string, std::string> origins; // what each icon is made from now
};

// A PNG's pixels as straight RGBA.
std::vector<std::uint8_t> decodedPNG(const Bytes& data, std::int64_t side) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size()))
        return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(side * side * 4));
    if (image.width != side || image.height != side ||
        !png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    return rgba;
}

class ThumbnailCaptureTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeSources> sources = std::make_shared<FakeSources>();
    std::shared_ptr<FakeIcons> icons = std::make_shared<FakeIcons>();
    std::shared_ptr<FakeNanosClock> clock = std::make_shared<FakeNanosClock>(1000);
    IconCache cache;
    ThumbnailCapture capture{sources, std::make_shared<TurboJpegPngEncoder>(), icons, clock, cache};
    WindowHandle window{7, 99, PlaneRect{0, 0, 0, 0}, "Seven", "App", 0};
};

TEST_F(ThumbnailCaptureTest, AThumbnailFitsTheSizeAndIsNeverEnlarged) {
    struct Case { PlaneSize window; std::int64_t max; std::int64_t width, height; };
    for (const Case& c : {Case{{1920, 1080}, 480, 480, 270}, Case{{100, 80}, 640, 100, 80}, Case{{1000, 500}, 64, 64, 32}}) {
        SCOPED_TRACE(c.max);
        sources->size = c.window;
        const OverviewImage image = capture.capture(window, c.max);
        EXPECT_EQ(image.subject, OverviewImage::Subject::window(7));
        EXPECT_EQ(image.format, OverviewImage::Format::jpeg);
        EXPECT_EQ((std::vector<std::int64_t>{image.pixelWidth, image.pixelHeight}),
                  (std::vector<std::int64_t>{c.width, c.height}));
        int width = 0, height = 0, subsampling = 0, colours = 0;
        tjhandle decoder = tjInitDecompress();
        ASSERT_EQ(tjDecompressHeader3(decoder, image.data.data(), image.data.size(), &width, &height, &subsampling, &colours), 0);
        tjDestroy(decoder);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(image.capturedNanos, 1000u);
    }
}

TEST_F(ThumbnailCaptureTest, AWindowOfMoreThanAWholeReadIsShrunkFromBandsToTheSameThumbnail) {
    // Reads of at most 64 KiB: each window here is read in bands and shrunk as they arrive.
    ThumbnailCapture banded{sources, std::make_shared<TurboJpegPngEncoder>(), icons, clock, cache, 64 << 10};
    struct Case { PlaneSize window; std::int64_t max; std::int64_t width, height; };
    for (const Case& c : {Case{{1920, 1080}, 480, 480, 270}, Case{{4000, 300}, 64, 64, 5}, Case{{300, 90}, 640, 300, 90}}) {
        SCOPED_TRACE(c.window.width);
        sources->size = c.window;
        const OverviewImage image = banded.capture(window, c.max);
        ASSERT_EQ((std::vector<std::int64_t>{image.pixelWidth, image.pixelHeight}),
                  (std::vector<std::int64_t>{c.width, c.height}));
        std::vector<std::uint8_t> grey(static_cast<std::size_t>(c.width * c.height));
        tjhandle decoder = tjInitDecompress();
        ASSERT_EQ(tjDecompress2(decoder, image.data.data(), image.data.size(), grey.data(), static_cast<int>(c.width), 0,
                                static_cast<int>(c.height), TJPF_GRAY, 0),
                  0);
        tjDestroy(decoder);
        // The whole window's grey: every band was taken and shrunk.
        EXPECT_LE(*std::max_element(grey.begin(), grey.end()), 130);
        EXPECT_GE(*std::min_element(grey.begin(), grey.end()), 126);
    }
    sources->hidden = true;
    EXPECT_THROW(banded.capture(window, 480), SpikeError);
}

// A window larger than a thumbnail reads is refused by its listed size before the X server is
// asked anything, or by its size once opened; a read in bands ends when its caller stops
// wanting it or its time is up.
TEST_F(ThumbnailCaptureTest, AWindowTooLargeOrAReadTooLongGivesNoThumbnail) {
    // Whole reads of at most 64 KiB, no thumbnail of more than 1 MiB of pixels.
    ThumbnailCapture bounded{sources, std::make_shared<TurboJpegPngEncoder>(), icons, clock, cache, 64 << 10, 1 << 20};
    sources->size = {600, 600};
    WindowHandle listedLarge = window;
    listedLarge.frame = PlaneRect{0, 0, 600, 600};
    EXPECT_THROW(bounded.capture(listedLarge, 480), SpikeError);
    EXPECT_EQ(sources->opened, 0) << "a window listed too large was opened";
    EXPECT_THROW(bounded.capture(window, 480), SpikeError) << "a window grown too large since it was listed";
    EXPECT_EQ(sources->opened, 1);

    sources->size = {400, 400}; // 625 KiB: read in bands
    EXPECT_NO_THROW(bounded.capture(window, 480));
    std::stop_source unwanted;
    unwanted.request_stop();
    EXPECT_THROW(bounded.capture(window, 480, unwanted.get_token()), SpikeError);
    sources->onGrab = [this] { clock->advance(ThumbnailCapture::kBandReadTime); };
    EXPECT_THROW(bounded.capture(window, 480), SpikeError);
}

TEST_F(ThumbnailCaptureTest, AWindowWithoutPixelsGivesNoThumbnail) {
    sources->size = {640, 480};
    sources->hidden = true;
    EXPECT_THROW(capture.capture(window, 480), SpikeError);
}

TEST_F(ThumbnailCaptureTest, IconsAre96PixelPngsMadeOncePerApp) {
    const std::optional<OverviewImage> first = capture.appIcon("org.example.app");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->format, OverviewImage::Format::png);
    EXPECT_EQ((std::vector<std::int64_t>{first->pixelWidth, first->pixelHeight}), (std::vector<std::int64_t>{96, 96}));
    ASSERT_GT(first->data.size(), 24u);
    EXPECT_EQ(std::vector<std::uint8_t>(first->data.begin() + 1, first->data.begin() + 4), (std::vector<std::uint8_t>{'P', 'N', 'G'}));
    // IHDR: width and height, big-endian, at bytes 16 and 20.
    EXPECT_EQ(first->data[19], 96);
    EXPECT_EQ(first->data[23], 96);
    const std::optional<OverviewImage> second = capture.appIcon("org.example.app");
    EXPECT_EQ(second, first);
    EXPECT_EQ(icons->asked["org.example.app"], 1);

    EXPECT_FALSE(capture.appIcon("missing"));
    EXPECT_FALSE(capture.appIcon("missing"));
    EXPECT_EQ(icons->asked["missing"], 2) << "nothing cached, so the source is asked again";
}

TEST_F(ThumbnailCaptureTest, AnIconIsMadeAgainWhenWhatItIsMadeFromChanges) {
    icons->origins["org.example.app"] = "/icons/app.png|100|1.0";
    const std::optional<OverviewImage> first = capture.appIcon("org.example.app");
    ASSERT_TRUE(first);
    EXPECT_TRUE(capture.appIcon("org.example.app"));
    EXPECT_EQ(icons->asked["org.example.app"], 1) << "the same file: kept";
    icons->origins["org.example.app"] = "/icons/app.png|100|2.0"; // replaced in its theme
    EXPECT_TRUE(capture.appIcon("org.example.app"));
    EXPECT_EQ(icons->asked["org.example.app"], 2);
    EXPECT_TRUE(capture.appIcon("org.example.app"));
    EXPECT_EQ(icons->asked["org.example.app"], 2);
}

TEST_F(ThumbnailCaptureTest, AnIconsTransparentEdgesKeepTheirColourWhenScaled) {
    const std::optional<OverviewImage> icon = capture.appIcon("edged");
    ASSERT_TRUE(icon);
    const std::vector<std::uint8_t> rgba = decodedPNG(icon->data, ThumbnailCapture::kIconSide);
    ASSERT_FALSE(rgba.empty());
    // Where the white half meets the transparent one, the pixels are partly transparent: still
    // white, not greyed by the black of the pixels that cannot be seen.
    int edge = 0;
    for (std::size_t at = 0; at < rgba.size(); at += 4) {
        const std::uint8_t alpha = rgba[at + 3];
        if (alpha == 0 || alpha == 255)
            continue;
        ++edge;
        SCOPED_TRACE(at / 4);
        EXPECT_GE(rgba[at], 245);
        EXPECT_GE(rgba[at + 1], 245);
        EXPECT_GE(rgba[at + 2], 245);
    }
    EXPECT_GT(edge, 0) << "the scale blends the two halves somewhere";
}

} // namespace
} // namespace skarvo
