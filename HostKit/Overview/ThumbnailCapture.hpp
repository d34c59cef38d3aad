// ThumbnailCapture.hpp
//
// Makes the overview's pictures: a window's thumbnail as a JPEG (quality 60) of one picture from
// the capture source that streaming uses, fitted within the phone's longest side and never
// enlarged; an app's icon as a 96 × 96 PNG, stretched to the square, made once per process and
// again when its file changes (IconCache). Both block (X server, files) and run on the feed's
// pools, several at once: each thumbnail opens a capture of the factory's and lets it go on the
// same thread (the host's factory keeps its captures' connections between thumbnails).
// A window of more pixels than are read at once is read in bands and shrunk as they arrive, so
// its thumbnail never holds it whole.
#pragma once

#include "HostKit/Overview/IconCache.hpp"
#include "HostKit/Platform/IconSource.hpp"
#include "HostKit/Platform/ImageEncoder.hpp"
#include "HostKit/Platform/WindowCaptureSource.hpp"
#include "HostKit/Platform/WindowHandle.hpp"
#include "StreamCore/Overview/OverviewImage.hpp"
#include "StreamCore/Wire/NanosClock.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace skarvo {

class ThumbnailCapture {
public:
    static constexpr int kJpegQuality = 60;
    static constexpr int kIconSide = 96;

    ThumbnailCapture(std::shared_ptr<WindowCaptureSourceFactory> sources, std::shared_ptr<ImageEncoder> encoder,
                     std::shared_ptr<IconSource> icons, std::shared_ptr<const NanosClock> clock,
                     IconCache& cache = IconCache::shared(),
                     std::size_t wholeReadBytes = WindowCaptureSource::kMaxReadBytes);

    // Throws SpikeError when the window cannot be captured (gone, or minimised: it shows no
    // pixels), OverviewImageError when encoding fails.
    OverviewImage capture(const WindowHandle& window, std::int64_t maxPixelSize);
    // None when no icon can be made; nothing is cached then, so a later call tries again.
    std::optional<OverviewImage> appIcon(const std::string& bundleID);

private:
    std::shared_ptr<WindowCaptureSourceFactory> sources_;
    std::shared_ptr<ImageEncoder> encoder_;
    std::shared_ptr<IconSource> icons_;
    std::shared_ptr<const NanosClock> clock_;
    IconCache& cache_;
    std::size_t wholeReadBytes_; // a window of more bytes of pixels is read in bands
};

} // namespace skarvo
