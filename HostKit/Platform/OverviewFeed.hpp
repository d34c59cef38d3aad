// OverviewFeed.hpp
//
// A session's window overview: the window list and its changes, thumbnails, app icons, window
// activation, the app list and app launching. Made on the session's strand at first use and used
// only there; its own work runs as tasks that come back to the strand.
#pragma once

#include "StreamCore/Messages/ControlMessage.hpp"
#include "StreamCore/Overview/OverviewImage.hpp"

#include <asio/any_io_executor.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace skarvo {

class OverviewFeed {
public:
    struct Output {
        std::function<void(ControlMessage message)> sendMessage;
        // The completion runs when the image has left (at once when the session is closed).
        std::function<void(OverviewImage image, std::function<void()> completion)> sendImage;
    };

    virtual ~OverviewFeed() = default;

    // Ends watching and all pending work; later task results are ignored.
    virtual void stop() = 0;
    virtual void setWatching(bool watching) = 0;
    // A full list is wanted; loads it unless a load already runs.
    virtual void requestList() = 0;
    // At most the first 48 distinct IDs count; the size is bounded by the feed.
    virtual void requestThumbnails(const std::vector<std::uint32_t>& windowIDs, std::int64_t maxPixelSize) = 0;
    virtual void requestIcons(const std::vector<std::string>& bundleIDs) = 0;
    virtual void activate(std::uint32_t windowID) = 0;
    virtual void requestAppList() = 0;
    virtual void launchApp(const std::string& bundleID) = 0;
};

class OverviewFeedFactory {
public:
    virtual ~OverviewFeedFactory() = default;
    virtual std::unique_ptr<OverviewFeed> make(asio::any_io_executor strand, OverviewFeed::Output output) = 0;
};

} // namespace skarvo
