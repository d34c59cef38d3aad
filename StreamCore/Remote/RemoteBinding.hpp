// RemoteBinding.hpp
//
// Whether a session that arrived through a tunnel may keep it: the tunnel's far end must be the
// endpoint stored for the device the session authorised as. Without that check a paired phone's
// credentials could ride any relay peer's tunnel.
#pragma once

#include "StreamCore/Remote/RemotePeerRecord.hpp"

#include <optional>

namespace skarvo {

struct RemoteBinding {
    // True exactly when a record is present and its endpoint is the tunnel's peer; the record's
    // access plays no part.
    static bool admits(const RemoteEndpointID& tunnelPeer, const std::optional<RemotePeerRecord>& deviceRecord) {
        return deviceRecord && deviceRecord->endpointID == tunnelPeer;
    }
};

} // namespace skarvo
