// BackendMacControlsBridge.hpp
//
// A session's volume, mute and media-key control: volume and mute through the backend's sound
// output, media keys through its poster; no rate limit, since nothing behind it is expensive.
// Bound to the session's strand: every call and every output happens there.
#pragma once

#include "HostKit/Platform/MacControlsBridge.hpp"

namespace skarvo {

class BackendMacControlsBridgeFactory final : public MacControlsBridgeFactory {
public:
    std::unique_ptr<MacControlsBridge> make(asio::any_io_executor strand, MacControlsBackend backend,
                                            BridgeOutput output) override;
};

} // namespace skarvo
