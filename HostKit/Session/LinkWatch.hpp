// LinkWatch.hpp
//
// The watches of an authorised session: still paired (every 2 s), still talking (a 1 s check
// against 6 s of silence) and, for a session through a relay tunnel, the tunnel and its path
// (every 1 s), which chooses the stream profile and caps a relayed stream.
#pragma once

#include "HostKit/Platform/SessionTunnel.hpp"
#include "HostKit/Executors/OwnedTimer.hpp"
#include "StreamCore/Stream/LinkLiveness.hpp"
#include "StreamCore/Stream/PathProfilePolicy.hpp"

#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include <memory>
#include <optional>

namespace skarvo {

struct LinkWatch {
    LinkWatch(const asio::strand<asio::io_context::executor_type>& strand, const std::weak_ptr<void>& owner)
        : trustTimer(strand, owner), livenessTimer(strand, owner), pathTimer(strand, owner) {}

    void stop() {
        trustTimer.cancel();
        livenessTimer.cancel();
        pathTimer.cancel();
    }

    OwnedTimer trustTimer;
    OwnedTimer livenessTimer;
    OwnedTimer pathTimer;
    std::optional<LinkLiveness> liveness;
    std::shared_ptr<SessionTunnel> tunnel; // only for a session through a relay tunnel
    std::optional<TunnelPath> lastPath;
    PathProfilePolicy pathPolicy;
};

} // namespace skarvo
