// PictureFitTests.cpp
//
// Where a window's pixels go in its stream picture, and where the phone's taps land through
// the geometry that says so: an odd side loses its last column or row to the rounding to even
// (cropped, not scaled), and a tap still reaches every column of the window, the last one
// included; a window of another size (a resize not yet taken over) is letterboxed. The
// conversion puts the window's pixels one to one into the picture, so what a tap hits is what
// the picture showed there.
#include "HostKit/Fakes/FakeWindowSystem.hpp"
#include "HostKit/Fakes/RecordingEventPoster.hpp"
#include "HostKit/Fakes/Services/FakeDesktopServices.hpp"
#include "HostKit/Input/NoMenuSource.hpp"
#include "HostKit/Input/SystemInputInjector.hpp"
#include "HostKit/Video/PictureConversion.hpp"
#include "HostKit/Video/PictureFit.hpp"
#include "Support/FakeNanosClock.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

constexpr std::uint32_t kFitWindow = 5;
constexpr std::int32_t kFitPID = 77;

class FitNobodysFocus final : public KeyboardFocus {
public:
    std::optional<std::int32_t> keyboardOwner() override { return std::nullopt; }
};

// A tap on the picture as the phone gives it (fractions of the picture) landing on the screen.
PlanePoint tapLanding(PlaneRect frame, PictureSize picture, double x, double y) {
    const PictureSize window{static_cast<std::int64_t>(frame.width), static_cast<std::int64_t>(frame.height)};
    const CaptureGeometry geometry{pictureFit(window, picture).box.content, PlaneSize{frame.width, frame.height}};
    auto catalog = std::make_shared<FakeWindowCatalog>();
    catalog->windows = {WindowHandle{kFitWindow, kFitPID, frame, "Editor", "Editor"}};
    InjectorBackends backends;
    backends.windows = catalog;
    backends.windowSystem = std::make_shared<FakeWindowSystem>();
    backends.planner = std::make_shared<ShortcutPlanner>(nullptr);
    backends.menus = std::make_shared<NoMenuSource>();
    backends.clock = std::make_shared<FakeNanosClock>(UptimeClock::time_point{std::chrono::seconds(1)});
    backends.sleep = [](std::chrono::nanoseconds) {};
    backends.makePoster = [] { return std::make_shared<RecordingEventPoster>(); };
    backends.makeFocus = [] { return std::make_shared<FitNobodysFocus>(); };
    SystemInputInjector injector(backends, kFitWindow, kFitPID, frame, [geometry] { return geometry; });
    return injector.screenPoint(x, y);
}

TEST(PictureFit, AnOddSideIsCroppedAndEveryTapLandsOnThePixelThePictureShowedThere) {
    const struct {
        const char* name;
        PlaneRect frame;     // the window on the screen; its size is its pixel size
        PictureSize picture; // the stream's picture size (even sides)
        double x, y;         // the tap, as fractions of the picture
        PlanePoint landed;   // on the screen
    } cases[] = {
        // 1919 × 1055 in a 1918 × 1054 picture: the last column and row are not in the picture.
        // The picture's middle is the middle of its 1918 columns: column 959 of the window.
        {"far right edge: the window's last column", {100, 50, 1919, 1055}, {1918, 1054}, 1.0, 0.5, {2018, 577}},
        {"far bottom edge: the window's last row", {100, 50, 1919, 1055}, {1918, 1054}, 0.5, 1.0, {1059, 1104}},
        {"far corner", {100, 50, 1919, 1055}, {1918, 1054}, 1.0, 1.0, {2018, 1104}},
        {"middle of the picture's last column: the column it showed",
         {100, 50, 1919, 1055}, {1918, 1054}, 1917.5 / 1918.0, 0.5, {2017.5, 577}},
        {"middle of the first pixel", {100, 50, 1919, 1055}, {1918, 1054}, 0.5 / 1918.0, 0.5 / 1054.0, {100.5, 50.5}},
        {"odd width only", {0, 0, 641, 480}, {640, 480}, 1.0, 0.25, {640, 120}},
        {"odd height only", {0, 0, 640, 481}, {640, 480}, 0.25, 1.0, {160, 480}},
        {"even: one to one", {0, 0, 640, 480}, {640, 480}, 1.0, 1.0, {639, 479}},
        {"even: the middle", {0, 0, 640, 480}, {640, 480}, 0.5, 0.5, {320, 240}},
        // A window twice as wide as its picture allows (a resize not yet taken over): letterboxed,
        // bars above and below; a tap on a bar lands on the window's nearest edge.
        {"letterboxed: the middle", {0, 0, 1280, 480}, {640, 480}, 0.5, 0.5, {640, 240}},
        {"letterboxed: the top bar", {0, 0, 1280, 480}, {640, 480}, 0.5, 0.0, {640, 0}},
    };
    for (const auto& c : cases) {
        const PlanePoint landed = tapLanding(c.frame, c.picture, c.x, c.y);
        EXPECT_NEAR(landed.x, c.landed.x, 1e-6) << c.name;
        EXPECT_NEAR(landed.y, c.landed.y, 1e-6) << c.name;
    }
}

TEST(PictureFit, OnlyTheRoundingToEvenIsCroppedAnythingElseIsScaled) {
    const struct {
        PictureSize window, picture;
        bool scales;
        PictureArea area;
    } cases[] = {
        {{1919, 1055}, {1918, 1054}, false, {0, 0, 1918, 1054}},
        {{1920, 1080}, {1920, 1080}, false, {0, 0, 1920, 1080}},
        {{1921, 1080}, {1918, 1080}, true, {0, 0, 1918, 1078}}, // three columns off: a resize, scaled
        {{1280, 480}, {640, 480}, true, {0, 120, 640, 240}},
        {{320, 240}, {320, 480}, false, {0, 120, 320, 240}},     // fits as it is: bars, no scaling
    };
    for (const auto& c : cases) {
        const PictureFit fit = pictureFit(c.window, c.picture);
        EXPECT_EQ(fit.scales, c.scales) << c.window.width << "x" << c.window.height;
        EXPECT_EQ(fit.box.area, c.area) << c.window.width << "x" << c.window.height;
    }
}

// The picture of an odd-sized window holds the window's own pixels, column for column: each
// column a grey of its own, none of them blended with a neighbour as scaling would.
TEST(PictureFit, TheCroppedPictureHoldsTheWindowsOwnColumns) {
    const PictureSize window{67, 65};
    const PictureSize picture{66, 64};
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(window.width * window.height * 4));
    for (std::int64_t y = 0; y < window.height; ++y)
        for (std::int64_t x = 0; x < window.width; ++x) {
            std::uint8_t* pixel = bgra.data() + (y * window.width + x) * 4;
            const auto grey = static_cast<std::uint8_t>(x * 3);
            pixel[0] = pixel[1] = pixel[2] = grey;
            pixel[3] = 255;
        }
    PictureConversion conversion;
    const VideoPicture converted = conversion.convert(BgraPixels{bgra.data(), window.width * 4, window}, picture);
    // Limited-range luma of a grey g is 16 + g × 219 / 255, within rounding.
    for (std::int64_t x = 0; x < picture.width; ++x) {
        const double expected = 16.0 + static_cast<double>(x * 3) * 219.0 / 255.0;
        for (std::int64_t y : {std::int64_t{0}, picture.height - 1})
            EXPECT_NEAR(converted.luma()[y * picture.width + x], expected, 1.0) << "column " << x << " row " << y;
    }
}

} // namespace
} // namespace skarvo
