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

#include <exception>
#include <unordered_map>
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
    using M = ControlMessage;
    switch (directionOf(message.kind())) {
    case MessageDirection::handshake:
    case MessageDirection::hostToPhone: return; // only the host sends these once the handshake is over
    case MessageDirection::phoneToHost:
    case MessageDirection::bothWays: break;
    }
    using Handler = void (*)(ClientSession& self, const ControlMessage& message);
    // What each kind the phone sends does.
    static const std::unordered_map<K, Handler> kHandlers{
        {K::listWindows, [](ClientSession& self, const ControlMessage&) { self.listWindows(); }},
        {K::startStream,
         [](ClientSession& self, const ControlMessage& m) {
             if (self.requirePaired())
                 self.stream_->start(std::get<M::StartStream>(m.value).request);
         }},
        {K::stopStream, [](ClientSession& self, const ControlMessage&) { self.stream_->stop(StreamStop::ending); }},
        {K::requestKeyframe, [](ClientSession& self, const ControlMessage&) { self.stream_->requestKeyframe(); }},
        {K::ping,
         [](ClientSession& self, const ControlMessage& m) {
             const auto& ping = std::get<M::Ping>(m.value);
             self.send(M{M::Pong{ping.id, ping.clientNanos, UptimeClock::nanosOf(self.with_.clock->now())}});
         }},
        {K::input, [](ClientSession& self, const ControlMessage& m) { self.input_->handle(std::get<M::Input>(m.value).event); }},
        {K::overviewRequest,
         [](ClientSession& self, const ControlMessage& m) {
             if (!self.requirePaired())
                 return;
             self.overview().setWatching(std::get<M::OverviewRequest>(m.value).request.watch);
             self.overview().requestList();
         }},
        {K::thumbnailRequest,
         [](ClientSession& self, const ControlMessage& m) {
             if (!self.requirePaired())
                 return;
             const auto& request = std::get<M::ThumbnailRequest>(m.value).request;
             std::vector<std::uint32_t> ids;
             std::unordered_set<std::uint32_t> seen;
             for (std::uint32_t id : request.windowIDs) {
                 if (ids.size() == kMaxThumbnailIDs)
                     break;
                 if (seen.insert(id).second)
                     ids.push_back(id);
             }
             self.overview().requestThumbnails(ids, request.maxPixelSize);
         }},
        {K::appIconRequest,
         [](ClientSession& self, const ControlMessage& m) {
             // The same paired test as the other overview requests: a revoked phone gets no more icons.
             if (self.requirePaired())
                 self.overview().requestIcons(sanitizedStrings(std::get<M::AppIconRequest>(m.value).bundleIDs));
         }},
        {K::activateWindow,
         [](ClientSession& self, const ControlMessage& m) {
             if (self.requirePaired())
                 self.overview().activate(std::get<M::ActivateWindow>(m.value).windowID);
         }},
        {K::windowCommand,
         [](ClientSession& self, const ControlMessage& m) {
             if (self.requirePaired())
                 self.stream_->runCommand(std::get<M::WindowCommand>(m.value).command);
         }},
        {K::shortcutCheck,
         [](ClientSession& self, const ControlMessage& m) {
             self.input_->checkShortcuts(std::get<M::ShortcutCheck>(m.value).combos);
         }},
        {K::appListRequest,
         [](ClientSession& self, const ControlMessage&) {
             if (self.requirePaired())
                 self.overview().requestAppList();
         }},
        {K::launchApp,
         [](ClientSession& self, const ControlMessage& m) {
             // The feed checks the identifier itself, so a malformed one is answered (notInCatalog).
             if (self.requirePaired())
                 self.overview().launchApp(std::get<M::LaunchApp>(m.value).bundleID);
         }},
        {K::clipboard,
         // An unpaired phone is refused with notPaired and closed, as for every request that needs
         // the paired test, rather than ignored without a word.
         [](ClientSession& self, const ControlMessage& m) {
             if (self.requirePaired())
                 self.clipboard().begin(std::get<M::Clipboard>(m.value).transfer);
         }},
        {K::clipboardRequest,
         [](ClientSession& self, const ControlMessage& m) {
             if (self.requirePaired())
                 self.clipboard().request(std::get<M::ClipboardRequest>(m.value).includeConcealed);
         }},
        {K::macControl,
         [](ClientSession& self, const ControlMessage& m) {
             self.hostControls().handle(std::get<M::HostControl>(m.value).control);
         }},
        {K::listen,
         [](ClientSession& self, const ControlMessage& m) { self.listening_->handle(std::get<M::Listen>(m.value).request); }},
        {K::fitWindow,
         [](ClientSession& self, const ControlMessage& m) {
             self.windowControl_->fit(std::get<M::FitWindow>(m.value).request, self.stream_->fitTarget());
         }},
        {K::remotePeer,
         [](ClientSession& self, const ControlMessage& m) { self.learnRemotePeer(std::get<M::RemotePeer>(m.value).peer); }},
    };
    if (const auto found = kHandlers.find(message.kind()); found != kHandlers.end())
        found->second(*this, message);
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
    // Like the pairing store, the write waits on the store: it runs on the store executor, in
    // the order of the session's stores.
    stores_.post([self = shared_from_this(), device = *admission_->handshake->device(),
                         endpoint = peer.endpointID] {
        if (!self->with_.trust->storeRemotePeer(endpoint, device))
            return;
        asio::post(self->strand_, [self, device, endpoint] {
            self->report(HostEvent{HostEvent::RemotePeerLearned{device, endpoint}});
        });
    });
}

} // namespace skarvo
