// ClientSessionTimers.cpp
//
// The watches of an authorised session: still paired (every 2 s), still talking (a 1 s check
// against 6 s of silence) and, for a session through a relay tunnel, the tunnel's path (every
// 1 s), which chooses the stream profile and caps a relayed stream.
#include "HostKit/Session/ClientSession.hpp"

#include "HostKit/Trust/HostTrust.hpp"

#include <algorithm>

namespace skarvo {

void ClientSession::startTrustTimer(const PairedDevice& device) {
    const std::weak_ptr<ClientSession> weak = weak_from_this();
    trustTimer_->start(kTrustCheckInterval, kTrustCheckInterval, [weak, device] {
        auto self = weak.lock();
        if (!self || self->closed_)
            return;
        const bool held = self->trust_->withLock([&](HostTrust::Locked& locked) { return locked.holdsDevice(device); });
        if (held)
            return;
        self->trustTimer_->cancel();
        self->refuse(HostHandshake::Refusal::notPaired());
    });
}

void ClientSession::startLivenessTimer() {
    liveness_.emplace(LinkLiveness::hostSilence, UptimeClock::fromNanos(clock_->nowNanos()));
    const std::weak_ptr<ClientSession> weak = weak_from_this();
    livenessTimer_->start(kLivenessInterval, kLivenessInterval, [weak] {
        auto self = weak.lock();
        if (!self || self->closed_ || !self->liveness_)
            return;
        if (!self->liveness_->isDead(UptimeClock::fromNanos(self->clock_->nowNanos())))
            return;
        self->report(HostEvent{HostEvent::ClientTimedOut{}});
        self->closeNow();
    });
}

void ClientSession::startPathTimer() {
    if (!tunnel_)
        return;
    checkPath();
    const std::weak_ptr<ClientSession> weak = weak_from_this();
    pathTimer_->start(kPathInterval, kPathInterval, [weak] {
        if (auto self = weak.lock())
            self->checkPath();
    });
}

void ClientSession::checkPath() {
    if (!tunnel_ || closed_)
        return;
    const TunnelPath path = tunnel_->path();
    if (!lastPath_ || lastPath_->kind != path.kind)
        report(HostEvent{HostEvent::RemotePathChanged{path}});
    lastPath_ = path;
    TunnelPath sample = path;
    if (configuration_.treatsRemotePathAsRelayed)
        sample.kind = TunnelPath::Kind::relayed;
    const std::optional<StreamProfile> profile = pathPolicy_.observe(sample);
    if (!profile)
        return;
    report(HostEvent{HostEvent::StreamProfileChanged{*profile}});
    applyPathLimits();
    const std::optional<NegotiatedProtocol> version = negotiated();
    if (version && version->version > 14)
        send(ControlMessage{ControlMessage::StreamProfile{*profile}});
}

void ClientSession::applyPathLimits() {
    if (!pipeline_ || !streamRequest_)
        return;
    const bool relayed = pathPolicy_.profile == StreamProfile::relayed;
    const std::int64_t fps = streamRequest_->fps;
    pipeline_->capFrameRate(relayed && fps >= PathProfilePolicy::relayedFramesPerSecond
                                ? PathProfilePolicy::relayedFramesPerSecond
                                : fps);
    std::int64_t kbps = streamRequest_->bitrateKbps;
    if (relayed && kbps > PathProfilePolicy::relayedBitrateKbps - 1)
        kbps = PathProfilePolicy::relayedBitrateKbps;
    if (adaptiveBitrate_)
        kbps = std::min(kbps, adaptiveBitrate_->controller.targetKbps());
    pipeline_->setBitrate(kbps);
}

} // namespace skarvo
