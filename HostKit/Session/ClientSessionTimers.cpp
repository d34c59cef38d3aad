// ClientSessionTimers.cpp
//
// The watches of an authorised session: still paired (every 2 s), still talking (a 1 s check
// against 6 s of silence) and, for a session through a relay tunnel, the tunnel's path (every
// 1 s), which chooses the stream profile and caps a relayed stream.
#include "HostKit/Session/ClientSession.hpp"

#include "HostKit/Trust/HostTrust.hpp"


namespace skarvo {

void ClientSession::startTrustTimer(const PairedDevice& device) {
    link_->trustTimer.every(kTrustCheckInterval, whileAlive(Arrival::onStrand, [device](ClientSession& self) {
        if (self.closed())
            return;
        const bool held =
            self.with_.trust->withLock([&](HostTrust::Locked& locked) { return locked.holdsDevice(device); });
        if (held)
            return;
        self.link_->trustTimer.cancel();
        self.refuse(HostHandshake::Refusal::notPaired());
    }));
}

void ClientSession::startLivenessTimer() {
    link_->liveness.emplace(LinkLiveness::hostSilence, uptime());
    link_->livenessTimer.every(kLivenessInterval, whileAlive(Arrival::onStrand, [](ClientSession& self) {
        if (self.closed() || !self.link_->liveness)
            return;
        if (!self.link_->liveness->isDead(self.uptime()))
            return;
        self.report(HostEvent{HostEvent::ClientTimedOut{}});
        self.closeNow();
    }));
}

void ClientSession::startPathTimer() {
    if (!link_->tunnel)
        return;
    checkPath();
    link_->pathTimer.every(kPathInterval, whileAlive(Arrival::onStrand, [](ClientSession& self) { self.checkPath(); }));
}

void ClientSession::checkPath() {
    if (!link_->tunnel || closed())
        return;
    const TunnelPath path = link_->tunnel->path();
    if (!link_->lastPath || link_->lastPath->kind != path.kind)
        report(HostEvent{HostEvent::RemotePathChanged{path}});
    link_->lastPath = path;
    TunnelPath sample = path;
    if (with_.configuration.treatsRemotePathAsRelayed)
        sample.kind = TunnelPath::Kind::relayed;
    const std::optional<StreamProfile> profile = link_->pathPolicy.observe(sample);
    if (!profile)
        return;
    report(HostEvent{HostEvent::StreamProfileChanged{*profile}});
    stream_->applyPathLimits();
    const std::optional<NegotiatedProtocol> version = negotiated();
    if (version && version->version > 14)
        send(ControlMessage{ControlMessage::StreamProfile{*profile}});
}

} // namespace skarvo
