// RemoteStatus.cpp
//
// The mapping from the engine's remote-access status to what phones are told.
#include "HostKit/Core/RemoteStatus.hpp"

namespace skarvo {

// Reduces the detailed status to the three answers phones get, and names each kind as text. Both
// functions switch on the kind alone, so payloads such as the relay's name or the failure detail
// never enter the result.
RemoteAccess RemoteStatus::access() const {
    switch (kind()) {
    case Kind::off: return RemoteAccess::off;
    case Kind::unsupported: return RemoteAccess::unsupported;
    case Kind::ready:
    case Kind::connected:
    case Kind::failed:
    case Kind::starting: return RemoteAccess::on;
    }
    return RemoteAccess::on;
}

// A value that is no enumerator gives an empty view.
std::string_view caseName(RemoteStatus::Kind kind) {
    switch (kind) {
    case RemoteStatus::Kind::ready: return "ready";
    case RemoteStatus::Kind::connected: return "connected";
    case RemoteStatus::Kind::failed: return "failed";
    case RemoteStatus::Kind::off: return "off";
    case RemoteStatus::Kind::unsupported: return "unsupported";
    case RemoteStatus::Kind::starting: return "starting";
    }
    return {};
}

} // namespace skarvo
