// PairedRequests.hpp
//
// Which of the phone's requests need the paired test first: those that show the desktop, act on
// it or carry data to or from it. A phone whose pairing was revoked meanwhile is refused with
// notPaired and closed before any of them is served. The rest are answered from what the session
// already holds, or are checked by the part that serves them (input, fitting, the host's
// controls, listening and remote peers ask whether the session is authorised).
//
// Every kind is listed, so a new kind does not compile until it is placed here.
#pragma once

#include "StreamCore/Messages/ControlMessage.hpp"

namespace skarvo {

constexpr bool needsPairedTest(ControlMessage::Kind kind) {
    using K = ControlMessage::Kind;
    switch (kind) {
    case K::startStream:
    case K::overviewRequest:
    case K::thumbnailRequest:
    case K::appIconRequest:
    case K::activateWindow:
    case K::windowCommand:
    case K::appListRequest:
    case K::launchApp:
    case K::clipboard:
    case K::clipboardRequest: return true;
    case K::listWindows:
    case K::stopStream:
    case K::requestKeyframe:
    case K::ping:
    case K::input:
    case K::shortcutCheck:
    case K::macControl:
    case K::listen:
    case K::fitWindow:
    case K::remotePeer: return false;
    // Never served after the handshake: the handshake's own messages and what only the host sends.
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
    case K::streamProfile: return false;
    }
    return false;
}

} // namespace skarvo
