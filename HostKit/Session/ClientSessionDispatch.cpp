// ClientSessionDispatch.cpp
//
// What an authorised phone's requests do: each kind's pairing test, bounds and hand-over to the
// stream, the input injector, the overview, the clipboard, the sound controls and listening.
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
namespace {

// HID keyboard usages of "c" and "x".
constexpr std::uint16_t kUsageC = 6;
constexpr std::uint16_t kUsageX = 27;

bool isCopyOrCut(const KeyCombo& combo) {
    if (combo.modifiers != Modifiers::command || combo.key.kind() != KeyCombo::Key::Kind::character)
        return false;
    const std::string& character = std::get<KeyCombo::Key::Character>(combo.key.value).character;
    return character == "c" || character == "x";
}

bool isCopyOrCutKeyPress(const InputEvent& event) {
    const auto* key = std::get_if<InputEvent::Key>(&event.value);
    if (!key || !key->down || (key->usage != kUsageC && key->usage != kUsageX))
        return false;
    return key->modifiers == Modifiers::command || key->modifiers == Modifiers{Modifiers::command, Modifiers::capsLock};
}

} // namespace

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
            startStream(std::get<ControlMessage::StartStream>(message.value).request);
        return;
    case K::stopStream: stopStream(StreamStop::ending); return;
    case K::requestKeyframe:
        if (stream_)
            stream_->pipeline->requestKeyframe();
        return;
    case K::ping: {
        const auto& ping = std::get<ControlMessage::Ping>(message.value);
        send(ControlMessage{ControlMessage::Pong{ping.id, ping.clientNanos, with_.clock->nowNanos()}});
        return;
    }
    case K::input: handleInput(std::get<ControlMessage::Input>(message.value).event); return;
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
            runWindowCommand(std::get<ControlMessage::WindowCommand>(message.value).command);
        return;
    case K::shortcutCheck: checkShortcuts(std::get<ControlMessage::ShortcutCheck>(message.value).combos); return;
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
        // An unpaired phone is refused with notPaired and closed, as for every request that needs
        // the paired test, rather than ignored without a word.
        if (requirePaired())
            clipboard().begin(std::get<ControlMessage::Clipboard>(message.value).transfer);
        return;
    case K::clipboardRequest:
        if (requirePaired())
            clipboard().request(std::get<ControlMessage::ClipboardRequest>(message.value).includeConcealed);
        return;
    case K::macControl: macControls().handle(std::get<ControlMessage::HostControl>(message.value).control); return;
    case K::listen: listening().handle(std::get<ControlMessage::Listen>(message.value).request); return;
    case K::fitWindow: fitWindow(std::get<ControlMessage::FitWindow>(message.value).request); return;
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

void ClientSession::handleInput(const InputEvent& event) {
    InputInjector* injector = stream_ ? stream_->injector.get() : nullptr;
    if (const auto* shortcut = std::get_if<InputEvent::Shortcut>(&event.value)) {
        if (!shortcut->combo.isWellFormed() || !injector)
            return;
        if (isCopyOrCut(shortcut->combo))
            armCopyWatch(); // before the keystroke, so the copy it causes is seen
        const ShortcutRoute route = injector->deliver(shortcut->combo);
        report(HostEvent{HostEvent::ShortcutDelivered{shortcut->combo, route}});
        return;
    }
    if (!injector)
        return;
    const std::optional<InputEvent> cleaned = event.sanitized();
    if (!cleaned)
        return;
    if (isCopyOrCutKeyPress(*cleaned))
        armCopyWatch();
    injector->apply(*cleaned);
}

void ClientSession::armCopyWatch() {
    const ClipboardSettings& settings = clipboard().settings();
    if (!settings.isEnabled || settings.macToPhone == ClipboardSettings::HostToPhone::onRequest)
        return;
    clipboard().setSeenChangeCount(with_.services.pasteboard ? with_.services.pasteboard->changeCount() : 0);
    clipboard().setCopyDeadline(UptimeClock::fromNanos(with_.clock->nowNanos()) + kCopyWatch);
    clipboard().updateWatch();
}

void ClientSession::checkShortcuts(const std::vector<KeyCombo>& combos) {
    checkedShortcuts_.clear();
    for (const KeyCombo& combo : combos) {
        if (checkedShortcuts_.size() == kMaxCheckedShortcuts)
            break;
        if (combo.isWellFormed() &&
            std::find(checkedShortcuts_.begin(), checkedShortcuts_.end(), combo) == checkedShortcuts_.end())
            checkedShortcuts_.push_back(combo);
    }
    sendUnavailableShortcuts();
}

void ClientSession::sendUnavailableShortcuts() {
    if (!stream_ || !stream_->injector)
        return; // answered when a stream starts
    InputInjector& injector = *stream_->injector;
    stream_->checkedLayoutID = injector.currentKeyboardLayoutID();
    send(ControlMessage{ControlMessage::ShortcutsUnavailable{injector.unavailableShortcuts(checkedShortcuts_)}});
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
