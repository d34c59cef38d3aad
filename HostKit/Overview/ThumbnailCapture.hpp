// ThumbnailCapture.hpp
//
// Makes the overview's pictures: a window's thumbnail as a JPEG (quality 60) of one picture from
// the capture source that streaming uses, fitted within the phone's longest side and never
// enlarged; an app's icon as a 96 × 96 PNG, stretched to the square, made once per process and
// again when its file changes (IconCache). Both block (X server, files) and run on the feed's
// pools, several at once: each thumbnail opens a capture of the factory's and lets it go on the
// same thread (the host's factory keeps its captures' connections between thumbnails).
// A window of more pixels than are read at once is read in bands and shrunk as they arrive, so
// its thumbnail never holds it whole. Reading costs the X server as much as it costs us (it
// copies every pixel, and first makes a pixmap of the window's size to read from), so a window of
// more than `largestBytes` of pixels gets no thumbnail and is not even opened; and a read in
// bands ends when its caller stops wanting it (the phone went) or kBandReadTime has passed,
// rather than keep both sides busy for a picture nobody waits for.
#pragma once

#include "HostKit/Overview/IconCache.hpp"
#include "HostKit/Platform/IconSource.hpp"
#include "HostKit/Platform/ImageEncoder.hpp"
#include "HostKit/Platform/WindowCaptureSource.hpp"
#include "HostKit/Platform/WindowHandle.hpp"
#include "StreamCore/Overview/OverviewImage.hpp"
#include "StreamCore/Wire/NanosClock.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace skarvo {

class ThumbnailCapture {
public:
    static constexpr int kJpegQuality = 60;
    static constexpr int kIconSide = 96;
    // Twice a whole read: 11585 × 11585 BGRA pixels, or 16384 × 8192.
    static constexpr std::size_t kLargestBytes = 2 * WindowCaptureSource::kMaxReadBytes;
    // A backstop only: the phone going or the feed stopping ends a read at once. A window near
    // the largest read whole takes a few seconds on a slow or busy machine, and is still shown.
    static constexpr std::chrono::milliseconds kBandReadTime{10000};

    ThumbnailCapture(std::shared_ptr<WindowCaptureSourceFactory> sources, std::shared_ptr<ImageEncoder> encoder,
                     std::shared_ptr<IconSource> icons, std::shared_ptr<const NanosClock> clock,
                     IconCache& cache = IconCache::shared(),
                     std::size_t wholeReadBytes = WindowCaptureSource::kMaxReadBytes,
                     std::size_t largestBytes = kLargestBytes);

    // Throws SpikeError when the window cannot be captured (gone, minimised: it shows no
    // pixels, larger than largestBytes, or its read in bands was stopped or took too long),
    // OverviewImageError when encoding fails.
    OverviewImage capture(const WindowHandle& window, std::int64_t maxPixelSize, std::stop_token stop = {});
    // None when no icon can be made; nothing is cached then, so a later call tries again.
    std::optional<OverviewImage> appIcon(const std::string& bundleID);

private:
    // Throws when a window of `points` is larger than a thumbnail reads.
    void refuseLarger(std::uint32_t windowID, PlaneSize points) const;

    std::shared_ptr<WindowCaptureSourceFactory> sources_;
    std::shared_ptr<ImageEncoder> encoder_;
    std::shared_ptr<IconSource> icons_;
    std::shared_ptr<const NanosClock> clock_;
    IconCache& cache_;
    std::size_t wholeReadBytes_; // a window of more bytes of pixels is read in bands
    std::size_t largestBytes_;   // a window of more bytes of pixels gets no thumbnail
};

} // namespace skarvo
