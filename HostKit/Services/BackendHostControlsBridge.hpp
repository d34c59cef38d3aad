// BackendHostControlsBridge.hpp
//
// A session's volume, mute and media-key control: volume and mute through the backend's sound
// output, media keys through its poster; no rate limit, since nothing behind it is expensive.
// Bound to the session's strand: every call and every output happens there.
#pragma once

#include "HostKit/Platform/HostControlsBridge.hpp"

namespace skarvo {

class BackendHostControlsBridgeFactory final : public HostControlsBridgeFactory {
public:
    std::unique_ptr<HostControlsBridge> make(asio::any_io_executor strand, HostControlsBackend backend,
                                            BridgeOutput output) override;
};

} // namespace skarvo
