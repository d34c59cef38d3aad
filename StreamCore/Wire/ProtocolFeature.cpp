// ProtocolFeature.cpp
#include "StreamCore/Wire/ProtocolFeature.hpp"

namespace skarvo {

// Gives each feature its name in lower camel case; a value that matches no enumerator falls past
// the switch to "unknown".
const char* toString(ProtocolFeature feature) {
    switch (feature) {
    case ProtocolFeature::IgnoresUnknownMessages: return "ignoresUnknownMessages";
    case ProtocolFeature::WindowFit: return "windowFit";
    case ProtocolFeature::Reachability: return "reachability";
    case ProtocolFeature::RemoteAccess: return "remoteAccess";
    }
    return "unknown";
}

} // namespace skarvo
