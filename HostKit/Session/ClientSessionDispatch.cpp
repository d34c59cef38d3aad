// ClientSessionDispatch.cpp
//
// What an authorised phone's requests do: each kind's pairing test, bounds and hand-over to the
// part that serves it (the stream, input, window control, listening) or the feature bridge
// (overview, clipboard, host controls).
// Slow work runs on the task pool and comes back to the strand, where `closed()` and the stream
// generation are checked before anything is touched.
#include "HostKit/Session/ClientSession.hpp"

#include "HostKit/Trust/HostTrust.hpp"
#include "StreamCore/Input/StringSanitizing.hpp"

#include <asio/post.hpp>

#include <algorithm>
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
    using K = ControlMessage::Kind;
    switch (message.kind()) {
    case K::listWindows: listWindows(); return;
    case K::startStream:
        if (requirePaired())
            stream_->start(std::get<ControlMessage::StartStream>(message.value).request);
        return;
    case K::stopStream: stream_->stop(StreamStop::ending); return;
    case K::requestKeyframe: stream_->requestKeyframe(); return;
    case K::ping: {
        const auto& ping = std::get<ControlMessage::Ping>(message.value);
        send(ControlMessage{ControlMessage::Pong{ping.id, ping.clientNanos, with_.clock->nowNanos()}});
        return;
    }
    case K::input: input_->handle(std::get<ControlMessage::Input>(message.value).event); return;
    case K::overviewRequest:
        if (requirePaired()) {
            overview().setWatching(std::get<ControlMessage::OverviewRequest>(message.value).request.watch);
            overview().requestList();
        }
        return;
    case K::thumbnailRequest:
        if (requirePaired()) {
            const auto& request = std::get<ControlMessage::ThumbnailRequest>(message.value).request;
            std::vector<std::uint32_t> ids;
            std::unordered_set<std::uint32_t> seen;
            for (std::uint32_t id : request.windowIDs) {
                if (ids.size() == kMaxThumbnailIDs)
                    break;
                if (seen.insert(id).second)
                    ids.push_back(id);
            }
            overview().requestThumbnails(ids, request.maxPixelSize);
        }
        return;
    case K::appIconRequest:
        overview().requestIcons(sanitizedStrings(std::get<ControlMessage::AppIconRequest>(message.value).bundleIDs));
        return;
    case K::activateWindow:
        if (requirePaired())
            overview().activate(std::get<ControlMessage::ActivateWindow>(message.value).windowID);
        return;
    case K::windowCommand:
        if (requirePaired())
            stream_->runCommand(std::get<ControlMessage::WindowCommand>(message.value).command);
        return;
    case K::shortcutCheck: input_->checkShortcuts(std::get<ControlMessage::ShortcutCheck>(message.value).combos); return;
    case K::appListRequest:
        if (requirePaired())
            overview().requestAppList();
        return;
    case K::launchApp:
        if (requirePaired())
            if (const auto bundleID = sanitizedString(std::get<ControlMessage::LaunchApp>(message.value).bundleID))
                overview().launchApp(*bundleID);
        return;
    case K::clipboard:
        if (requirePaired())
            clipboard().begin(std::get<ControlMessage::Clipboard>(message.value).transfer);
        return;
    case K::clipboardRequest:
        if (requirePaired())
            clipboard().request(std::get<ControlMessage::ClipboardRequest>(message.value).includeConcealed);
        return;
    case K::macControl: hostControls().handle(std::get<ControlMessage::HostControl>(message.value).control); return;
    case K::listen: listening_->handle(std::get<ControlMessage::Listen>(message.value).request); return;
    case K::fitWindow:
        windowControl_->fit(std::get<ControlMessage::FitWindow>(message.value).request, stream_->fitTarget());
        return;
    case K::remotePeer: learnRemotePeer(std::get<ControlMessage::RemotePeer>(message.value).peer); return;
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
    case K::streamProfile: return; // only the host sends these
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
    const PairedDevice device = *admission_->handshake->device();
    const bool stored = with_.trust->storeRemotePeer(peer.endpointID, device);
    if (stored)
        report(HostEvent{HostEvent::RemotePeerLearned{device, peer.endpointID}});
}

} // namespace skarvo
