// MessageDirection.cpp
//
// The one table of which side sends which kind; both handshakes derive from it what they
// deliver once connected, so a new kind is classified in one place.
#include "StreamCore/Messages/ControlMessage.hpp"

namespace skarvo {

MessageDirection directionOf(ControlMessage::Kind kind) {
    using K = ControlMessage::Kind;
    using D = MessageDirection;
    switch (kind) {
    case K::hello:
    case K::pairRequest:
    case K::welcome: return D::handshake;
    case K::listWindows:
    case K::startStream:
    case K::stopStream:
    case K::requestKeyframe:
    case K::ping:
    case K::input:
    case K::overviewRequest:
    case K::thumbnailRequest:
    case K::appIconRequest:
    case K::activateWindow:
    case K::windowCommand:
    case K::shortcutCheck:
    case K::appListRequest:
    case K::launchApp:
    case K::clipboardRequest:
    case K::macControl:
    case K::listen:
    case K::fitWindow: return D::phoneToHost;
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
    case K::streamProfile: return D::hostToPhone;
    case K::clipboard:
    case K::remotePeer: return D::bothWays;
    }
    return D::handshake; // unreachable: the switch names every kind
}

} // namespace skarvo
