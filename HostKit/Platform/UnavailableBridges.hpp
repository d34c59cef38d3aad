// UnavailableBridges.hpp
//
// The per-session bridges of a host without overview, clipboard access or sound capture. They
// keep the protocol whole: the phone still gets the clipboard settings at authorisation and an
// answer to each request (a refusal saying why), and the sound-output state comes from the
// backend, so a backend that does have an output is controlled through it.
#pragma once

#include "HostKit/Platform/ClipboardBridge.hpp"
#include "HostKit/Platform/ListeningBridge.hpp"
#include "HostKit/Platform/HostControlsBridge.hpp"
#include "HostKit/Platform/OverviewFeed.hpp"

namespace skarvo {

class UnavailableOverviewFeedFactory final : public OverviewFeedFactory {
public:
    std::unique_ptr<OverviewFeed> make(asio::any_io_executor strand, OverviewFeed::Output output) override;
};

class UnavailableClipboardBridgeFactory final : public ClipboardBridgeFactory {
public:
    std::unique_ptr<ClipboardBridge> make(asio::any_io_executor strand, std::shared_ptr<HostClipboard> pasteboard,
                                          const ClipboardSettings& settings, ClipboardBridge::Output output) override;
};

class UnavailableListeningBridgeFactory final : public ListeningBridgeFactory {
public:
    std::unique_ptr<ListeningBridge> make(asio::any_io_executor strand, HostControlsBackend backend,
                                          ListeningBridge::Output output) override;
};

} // namespace skarvo
