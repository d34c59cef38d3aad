// ClientSessionDispatch.cpp
//
// What an authorised phone's requests do: each kind's pairing test, bounds and hand-over to the
// part that serves it (the stream, input, window control, listening) or the feature bridge
// (overview, clipboard, host controls).
// Slow work runs on the task pool and comes back to the strand, where `closed()` and the stream
// generation are checked before anything is touched.
#include "HostKit/Session/ClientSession.hpp"

#include "HostKit/Executors/OnStrand.hpp"
#include "HostKit/Session/PairedRequests.hpp"
#include "HostKit/Trust/HostTrust.hpp"
#include "StreamCore/Input/StringSanitizing.hpp"

#include <asio/post.hpp>

#include <exception>
#include <unordered_set>

namespace skarvo {

bool ClientSession::requirePaired() {
    if (isStillPaired())
        return true;
    refuse(HostHandshake::Refusal::notPaired());
    return false;
}

void ClientSession::handle(const ControlMessage& message) {
    assertOnStrand(strand_);
    using K = ControlMessage::Kind;
    using M = ControlMessage;
    if (directionOf(message.kind()) == MessageDirection::handshake ||
        directionOf(message.kind()) == MessageDirection::hostToPhone)
        return; // only the host sends these once the handshake is over
    if (needsPairedTest(message.kind()) && !requirePaired())
        return;
    // Every kind has its case and there is no default: a new kind does not compile until it is
    // served or ignored here on purpose.
    switch (message.kind()) {
    case K::listWindows: listWindows(); return;
    case K::startStream: stream_->start(std::get<M::StartStream>(message.value).request); return;
    case K::stopStream: stream_->stop(StreamStop::ending); return;
    case K::requestKeyframe: stream_->requestKeyframe(); return;
    case K::ping: {
        const auto& ping = std::get<M::Ping>(message.value);
        send(M{M::Pong{ping.id, ping.clientNanos, UptimeClock::nanosOf(with_.clock->now())}});
        return;
    }
    case K::input: input_->handle(std::get<M::Input>(message.value).event); return;
    case K::overviewRequest:
        overview().setWatching(std::get<M::OverviewRequest>(message.value).request.watch);
        overview().requestList();
        return;
    case K::thumbnailRequest: {
        const auto& request = std::get<M::ThumbnailRequest>(message.value).request;
        std::vector<std::uint32_t> ids;
        std::unordered_set<std::uint32_t> seen;
        for (std::uint32_t id : request.windowIDs) {
            if (ids.size() == kMaxThumbnailIDs)
                break;
            if (seen.insert(id).second)
                ids.push_back(id);
        }
        overview().requestThumbnails(ids, request.maxPixelSize);
        return;
    }
    case K::appIconRequest:
        overview().requestIcons(sanitizedStrings(std::get<M::AppIconRequest>(message.value).bundleIDs));
        return;
    case K::activateWindow: overview().activate(std::get<M::ActivateWindow>(message.value).windowID); return;
    case K::windowCommand: stream_->runCommand(std::get<M::WindowCommand>(message.value).command); return;
    case K::shortcutCheck: input_->checkShortcuts(std::get<M::ShortcutCheck>(message.value).combos); return;
    case K::appListRequest: overview().requestAppList(); return;
    case K::launchApp:
        // The feed checks the identifier itself, so a malformed one is answered (notInCatalog).
        overview().launchApp(std::get<M::LaunchApp>(message.value).bundleID);
        return;
    case K::clipboard: clipboard().begin(std::get<M::Clipboard>(message.value).transfer); return;
    case K::clipboardRequest:
        clipboard().request(std::get<M::ClipboardRequest>(message.value).includeConcealed);
        return;
    case K::macControl: hostControls().handle(std::get<M::HostControl>(message.value).control); return;
    case K::listen: listening_->handle(std::get<M::Listen>(message.value).request); return;
    case K::fitWindow:
        windowControl_->fit(std::get<M::FitWindow>(message.value).request, stream_->fitTarget());
        return;
    case K::remotePeer: learnRemotePeer(std::get<M::RemotePeer>(message.value).peer); return;
    case K::hello:
    case K::pairRequest:
    case K::welcome:
    case K::windowList:
    case K::streamStarted:
    case K::pong:
    case K::error:
    case K::overview:
    case K::overviewChanges:
    case K::windowActivated:
    case K::windowCommandResult:
    case K::streamEnded:
    case K::shortcutsUnavailable:
    case K::streamWindowChanged:
    case K::appList:
    case K::appLaunched:
    case K::clipboardSettings:
    case K::clipboardResult:
    case K::macAudio:
    case K::listenState:
    case K::windowFitState:
    case K::reachability:
    case K::streamProfile: return; // sent by the host only
    }
}

void ClientSession::listWindows() {
    // A phone that asks faster than the windows can be listed gets one answer per listing, never
    // a growing pile of pool tasks and answers.
    if (listing_ != ListingState::idle) {
        listing_ = ListingState::runningAndWanted;
        return;
    }
    listing_ = ListingState::running;
    struct Listing {
        std::optional<std::vector<WindowInfo>> windows;
    };
    runTask(
        [windows = with_.services.windows, offScreen = with_.configuration.includesOffScreenWindows] {
            Listing listing;
            try {
                listing.windows = windows->windowInfos(offScreen);
            } catch (const std::exception&) {
            }
            return listing;
        },
        [](ClientSession& self, Listing listing) {
            const bool isWantedAgain = self.listing_ == ClientSession::ListingState::runningAndWanted;
            self.listing_ = ClientSession::ListingState::idle;
            if (self.closed())
                return;
            if (listing.windows)
                self.send(ControlMessage{ControlMessage::WindowList{std::move(*listing.windows)}});
            else
                self.send(ControlMessage{ControlMessage::Error{HostError::windowListFailed()}});
            if (isWantedAgain)
                self.listWindows();
        });
}

void ClientSession::learnRemotePeer(const RemotePeer& peer) {
    const std::optional<NegotiatedProtocol> version = negotiated();
    if (!version || !version->supports(ProtocolFeature::RemoteAccess) || !isAuthorized())
        return;
    // The endpoint is only of use to the relay: nothing is kept while remote access is off or
    // this host cannot offer it. A phone that repeats itself costs nothing.
    if (offered_.remotePeer.access != RemoteAccess::on || lastRemotePeer_ == peer.endpointID)
        return;
    lastRemotePeer_ = peer.endpointID;
    // Like the pairing store, the write waits on the store: it runs on the store executor, in
    // the order of the session's stores, which also keeps `remotePeerStored_`. The store is
    // written when the endpoint differs from the one it holds for the phone, once per session.
    stores_.post([self = shared_from_this(), device = *admission_->handshake->device(),
                         endpoint = peer.endpointID] {
        if (self->remotePeerStored_)
            return;
        const std::optional<RemotePeerRecord> known =
            self->with_.trust->withLock([&](HostTrust::Locked& locked) { return locked.remotePeerForPin(device.pin); });
        if (known && known->endpointID == endpoint)
            return;
        self->remotePeerStored_ = true;
        if (!self->with_.trust->storeRemotePeer(endpoint, device))
            return;
        asio::post(self->strand_, [self, device, endpoint] {
            self->report(HostEvent{HostEvent::RemotePeerLearned{device, endpoint}});
        });
    });
}

} // namespace skarvo
