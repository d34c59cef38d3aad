// UnavailableBridges.hpp
//
// The per-session bridges of a host without overview, clipboard access or sound capture. They
// keep the protocol whole: the phone still gets the clipboard settings at authorisation and an
// answer to each request (a refusal saying why), and the sound-output state comes from the
// backend, so a backend that does have an output is controlled through it.
#pragma once

#include "HostKit/Services/ClipboardBridge.hpp"
#include "HostKit/Services/ListeningBridge.hpp"
#include "HostKit/Services/MacControlsBridge.hpp"
#include "HostKit/Services/OverviewFeed.hpp"

namespace skarvo {

class UnavailableOverviewFeedFactory final : public OverviewFeedFactory {
public:
    std::unique_ptr<OverviewFeed> make(asio::any_io_executor strand, OverviewFeed::Output output) override;
};

class UnavailableClipboardBridgeFactory final : public ClipboardBridgeFactory {
public:
    std::unique_ptr<ClipboardBridge> make(asio::any_io_executor strand, std::shared_ptr<MacClipboard> pasteboard,
                                          const ClipboardSettings& settings, ClipboardBridge::Output output) override;
};

// Volume and mute through the backend's output, media keys through its poster; no rate limit,
// since nothing behind it is expensive.
class BackendMacControlsBridgeFactory final : public MacControlsBridgeFactory {
public:
    std::unique_ptr<MacControlsBridge> make(asio::any_io_executor strand, MacControlsBackend backend,
                                            BridgeOutput output) override;
};

class UnavailableListeningBridgeFactory final : public ListeningBridgeFactory {
public:
    std::unique_ptr<ListeningBridge> make(asio::any_io_executor strand, MacControlsBackend backend,
                                          ListeningBridge::Output output) override;
};

} // namespace skarvo
