// HostEvent.cpp
//
// The case names of host events.
#include "HostKit/Core/HostEvent.hpp"

#include <ostream>

namespace skarvo {

// Maps each event kind to the spelling of its enumerator and lets a kind be written straight to a
// stream. The views refer to string literals, so they stay valid for the whole run and nothing is
// allocated. The switch has no default label, which lets a compiler that checks enum switches
// point out a kind added without a name.
std::string_view toString(HostEvent::Kind kind) {
    using K = HostEvent::Kind;
    switch (kind) {
    case K::listening: return "listening";
    case K::advertisementChanged: return "advertisementChanged";
    case K::listenerFailed: return "listenerFailed";
    case K::clientAuthorized: return "clientAuthorized";
    case K::clientRefused: return "clientRefused";
    case K::devicePaired: return "devicePaired";
    case K::pairingFailed: return "pairingFailed";
    case K::deviceRevoked: return "deviceRevoked";
    case K::malformedData: return "malformedData";
    case K::streamStarted: return "streamStarted";
    case K::streamFollowedTab: return "streamFollowedTab";
    case K::captureStopped: return "captureStopped";
    case K::windowVisibilityChanged: return "windowVisibilityChanged";
    case K::stats: return "stats";
    case K::shortcutDelivered: return "shortcutDelivered";
    case K::clipboardReceived: return "clipboardReceived";
    case K::clipboardSent: return "clipboardSent";
    case K::clipboardWithheld: return "clipboardWithheld";
    case K::hostControlApplied: return "hostControlApplied";
    case K::listeningChanged: return "listeningChanged";
    case K::windowFitChanged: return "windowFitChanged";
    case K::reachabilityChanged: return "reachabilityChanged";
    case K::remotePeerLearned: return "remotePeerLearned";
    case K::remoteChanged: return "remoteChanged";
    case K::remoteRefused: return "remoteRefused";
    case K::remotePathChanged: return "remotePathChanged";
    case K::streamProfileChanged: return "streamProfileChanged";
    case K::clientConnected: return "clientConnected";
    case K::pairingWindowExpired: return "pairingWindowExpired";
    case K::streamStopped: return "streamStopped";
    case K::clientTimedOut: return "clientTimedOut";
    case K::clientDisconnected: return "clientDisconnected";
    }
    // Reached only by a value that is no enumerator, such as the kind of an event whose variant
    // lost its value to an exception.
    return {};
}

// Prints what toString gives, so a value that is no enumerator prints as nothing.
std::ostream& operator<<(std::ostream& stream, HostEvent::Kind kind) { return stream << toString(kind); }

} // namespace skarvo
