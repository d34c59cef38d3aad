// ThumbnailCapture.cpp
#include "HostKit/Overview/ThumbnailCapture.hpp"

#include "HostKit/Core/SpikeError.hpp"
#include "HostKit/Overview/BgraAreaScale.hpp"
#include "HostKit/Overview/BgraBandReducer.hpp"
#include "HostKit/Overview/PremultipliedAreaScale.hpp"
#include "StreamCore/Common/UptimeClock.hpp"
#include "StreamCore/Overview/ThumbnailSizing.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace skarvo {
namespace {

// The most bytes of one band of a window read in bands.
constexpr std::size_t kBandBytes = std::size_t{16} << 20;

// The window's pixels scaled to the thumbnail's size, as BGRA rows; never enlarged beyond the
// pixels the window has.
std::vector<std::uint8_t> thumbnailPixels(const BgraPixels& pixels, PictureSize& size) {
    // Each side is clamped to between one pixel and what the window has, so the window must have
    // at least one pixel each way, which capture checks first. The clamped size goes back through
    // the reference, and the caller describes the JPEG with it.
    size.width = std::clamp<std::int64_t>(size.width, 1, pixels.size.width);
    size.height = std::clamp<std::int64_t>(size.height, 1, pixels.size.height);
    return bgraAreaScaled(pixels, size);
}

// The whole factor a window read in bands is first shrunk by: its result still has at least twice
// the thumbnail's pixels each way, for the area scale to average from.
std::int64_t bandFactor(PictureSize whole, PictureSize thumbnail) {
    // The side with less to spare decides. A window of 8000 × 6000 for a thumbnail of 400 × 300
    // gives 8000 / 800 = 10 and 6000 / 600 = 10, so it is shrunk to 800 × 600 first. A window less
    // than twice the thumbnail's size divides to 0, which the outer max lifts to 1, meaning no
    // shrinking; the inner ones keep a zero side from dividing by zero.
    return std::max<std::int64_t>(1, std::min(whole.width / (2 * std::max<std::int64_t>(1, thumbnail.width)),
                                              whole.height / (2 * std::max<std::int64_t>(1, thumbnail.height))));
}

} // namespace

ThumbnailCapture::ThumbnailCapture(std::shared_ptr<WindowCaptureSourceFactory> sources,
                                   std::shared_ptr<ImageEncoder> encoder, std::shared_ptr<IconSource> icons,
                                   std::shared_ptr<const NanosClock> clock, IconCache& cache,
                                   std::size_t wholeReadBytes, std::size_t largestBytes)
    : sources_(std::move(sources)), encoder_(std::move(encoder)), icons_(std::move(icons)), clock_(std::move(clock)),
      cache_(cache), wholeReadBytes_(wholeReadBytes), largestBytes_(largestBytes) {}

void ThumbnailCapture::refuseLarger(std::uint32_t windowID, PlaneSize points) const {
    // Four bytes per pixel, reckoned in floating point so that huge sides cannot overflow an
    // integer. A window of exactly the limit still passes.
    if (points.width * points.height * 4 <= static_cast<double>(largestBytes_))
        return;
    throw SpikeError::failed("window " + std::to_string(windowID) + " is " + std::to_string(std::llround(points.width)) +
                             " × " + std::to_string(std::llround(points.height)) +
                             " pixels, more than a thumbnail reads (" + std::to_string(largestBytes_ >> 20) + " MiB)");
}

// Opens the window, reads it whole or in bands by its size, scales the pixels and encodes them as
// JPEG. There is no empty result: a window that is too large, shows nothing or cannot be scaled
// ends in a throw, which the caller must expect.
OverviewImage ThumbnailCapture::capture(const WindowHandle& window, std::int64_t maxPixelSize, std::stop_token stop) {
    // By the size the window was listed with, before anything asks the X server for it.
    refuseLarger(window.windowID, PlaneSize{std::max(0.0, window.frame.width), std::max(0.0, window.frame.height)});
    const std::unique_ptr<WindowCaptureSource> source = sources_->make();
    // Windows are listed one pixel per point, so the scale is 1.
    const PlaneSize points = source->open(window);
    refuseLarger(window.windowID, points); // it grew since it was listed
    PictureSize size = thumbnailSize(points, 1.0, maxPixelSize);
    const std::uint64_t start = UptimeClock::nanosOf(clock_->now());
    // The deadline is fixed before reading starts and covers all the bands together, not each one.
    // A whole read checks neither it nor the stop token.
    const UptimeClock::time_point bandsEnd = clock_->now() + kBandReadTime;
    std::optional<CapturedWindow> captured;
    std::optional<BgraBandReducer> reduced;
    // Small windows are read in one piece; larger ones are shrunk band by band, so that their full
    // picture is never held here at once.
    if (points.width * points.height * 4 <= static_cast<double>(wholeReadBytes_)) {
        captured = source->grab();
        // A hidden window is not tried again, as a second read would show no more than the first.
        if (!captured && !source->isHidden())
            captured = source->grab(); // the window's pixmap is named on the first read; one retry
    } else {
        // A band never exceeds the whole-read limit either, should that be set below 16 MiB. Stop
        // and deadline are looked at as each band arrives, so giving up waits at most for the band
        // being read.
        const bool shown = source->grabInBands(std::min(kBandBytes, wholeReadBytes_),
                                               [&](const BgraPixels& band, std::int64_t top, PictureSize whole) {
                                                   // Thrown through the source, which lets go of
                                                   // the band it read.
                                                   if (stop.stop_requested() || clock_->now() >= bandsEnd)
                                                       throw SpikeError::failed(
                                                           "window " + std::to_string(window.windowID) +
                                                           "'s thumbnail was given up at row " + std::to_string(top));
                                                   // Made on the first band, because the window's real
                                                   // pixel size is only known from there; the later
                                                   // bands must go to the same reducer.
                                                   if (!reduced)
                                                       reduced.emplace(whole, bandFactor(whole, size));
                                                   reduced->add(band);
                                               });
        // Bands that do not cover the whole window are discarded, leaving nothing captured and so
        // the throw below, rather than a thumbnail with missing rows.
        if (shown && reduced && reduced->complete())
            captured = CapturedWindow{reduced->result(), clock_->now(), points};
    }
    if (!captured)
        throw SpikeError::failed("window " + std::to_string(window.windowID) + " shows no picture to capture");
    // Taken before scaling, so the scaling counts as encoding time and not as capture time.
    const std::uint64_t arrival = UptimeClock::nanosOf(clock_->now());
    if (captured->pixels.size.width <= 0 || captured->pixels.size.height <= 0)
        throw SpikeError::failed("window " + std::to_string(window.windowID) + " has no pixels");
    const std::vector<std::uint8_t> bgra = thumbnailPixels(captured->pixels, size);
    if (bgra.empty())
        throw SpikeError::failed("window " + std::to_string(window.windowID) + "'s picture could not be scaled");
    const PictureArea area{0, 0, size.width, size.height};
    OverviewImage image;
    image.subject = OverviewImage::Subject::window(window.windowID);
    image.format = OverviewImage::Format::jpeg;
    // The scaled rows have no padding, so the stride is the clamped width times four. An encoder's
    // error is not caught here, unlike in appIcon, and reaches the caller.
    image.data = encoder_->jpeg(PixelRows{bgra.data(), static_cast<int>(area.width * 4), static_cast<int>(area.width),
                                          static_cast<int>(area.height)},
                                kJpegQuality);
    const std::uint64_t done = UptimeClock::nanosOf(clock_->now());
    image.pixelWidth = area.width;
    image.pixelHeight = area.height;
    image.capturedNanos = arrival;
    // The clock started after the window was opened, so opening is not counted. With a start at
    // 1.000 s, arrival at 1.012 s and encoding done at 1.017 s, this is 12000 and the next 5000.
    image.captureMicros = saturatedMicros(UptimeClock::fromNanos(arrival) - UptimeClock::fromNanos(start));
    image.encodeMicros = saturatedMicros(UptimeClock::fromNanos(done) - UptimeClock::fromNanos(arrival));
    return image;
}

// Looks in the cache under the identifier and the icon's present origin before reading any pixels.
// Each failure returns before the store at the end, so nothing is remembered about it and a later
// call tries afresh.
std::optional<OverviewImage> ThumbnailCapture::appIcon(const std::string& bundleID) {
    if (std::optional<OverviewImage> cached = cache_.image(bundleID, icons_->origin(bundleID)))
        return cached;
    const std::uint64_t start = UptimeClock::nanosOf(clock_->now());
    const std::optional<IconPixels> icon = icons_->icon(bundleID);
    // The scaler trusts the stride and height it is given, so a buffer shorter than they say would
    // be read past its end. A 48 × 48 icon must hold exactly 9216 bytes.
    if (!icon || icon->width <= 0 || icon->height <= 0 ||
        icon->rgba.size() != static_cast<std::size_t>(icon->width * icon->height * 4))
        return std::nullopt;
    // Stretched to the square whatever its aspect, colours weighed by their alpha.
    const std::vector<std::uint8_t> square = premultipliedAreaScaled(
        BgraPixels{icon->rgba.data(), icon->width * 4, PictureSize{icon->width, icon->height}},
        PictureSize{kIconSide, kIconSide});
    if (square.empty())
        return std::nullopt;
    OverviewImage image;
    image.subject = OverviewImage::Subject::app(bundleID);
    image.format = OverviewImage::Format::png;
    try {
        // These rows are still RGBA, the order icons come in, while the JPEG above is made from
        // BGRA.
        image.data = encoder_->png(PixelRows{square.data(), kIconSide * 4, kIconSide, kIconSide});
    } catch (const OverviewImageError&) {
        // Only the encoder's own error becomes "no icon"; any other exception passes through to
        // the caller.
        return std::nullopt;
    }
    image.pixelWidth = kIconSide;
    image.pixelHeight = kIconSide;
    // Covers reading the icon, scaling and PNG encoding together; no separate capture time is set.
    image.encodeMicros = saturatedMicros(clock_->now() - UptimeClock::fromNanos(start));
    // Stored under the origin that came with the pixels, not the one looked up at the start, so an
    // icon replaced in between is filed under what was really read.
    cache_.store(image, bundleID, icon->origin);
    return image;
}

} // namespace skarvo
