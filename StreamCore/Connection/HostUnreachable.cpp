// HostUnreachable.cpp
#include "StreamCore/Connection/HostUnreachable.hpp"

#include "StreamCore/Connection/HostAddresses.hpp"

namespace skarvo {

// Turns reasons into text and picks one reason by testing the known facts in order of precedence,
// where the first that applies wins. The phone's own lack of network comes first, then a failure
// of the remote leg, then a missing tunnel, and last the host's remote-access setting.
std::string_view toString(HostUnreachable reason) {
    switch (reason) {
    case HostUnreachable::offline:
        return "offline";
    case HostUnreachable::tunnelOff:
        return "tunnelOff";
    case HostUnreachable::noAnswer:
        return "noAnswer";
    case HostUnreachable::remoteAccessOff:
        return "remoteAccessOff";
    case HostUnreachable::networkBlocked:
        return "networkBlocked";
    case HostUnreachable::notAdmitted:
        return "notAdmitted";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "noAnswer";
}

HostUnreachable diagnoseUnreachable(const HostAddresses& addresses, const PhoneNetwork& phone,
                                   std::optional<RemoteAccess> remoteAccess,
                                   std::optional<RemoteDialFailure> remoteFailure) {
    if (!phone.hasNetwork)
        return HostUnreachable::offline;
    // A failure actually met outranks what the settings suggest: an overlay-only host with no
    // tunnel still gives notAdmitted when the remote leg failed that way.
    if (remoteFailure) {
        switch (*remoteFailure) {
        case RemoteDialFailure::networkBlocked:
            return HostUnreachable::networkBlocked;
        case RemoteDialFailure::noAnswer:
            return HostUnreachable::noAnswer;
        case RemoteDialFailure::notAdmitted:
            return HostUnreachable::notAdmitted;
        }
    }
    if (!phone.hasTunnel && addresses.isKnownOnlyByOverlay())
        return HostUnreachable::tunnelOff;
    // A setting that was never learned is not taken as off, so the general reason is given.
    if (!remoteAccess)
        return HostUnreachable::noAnswer;
    switch (*remoteAccess) {
    case RemoteAccess::off:
    case RemoteAccess::unsupported:
        return HostUnreachable::remoteAccessOff;
    case RemoteAccess::on:
        return HostUnreachable::noAnswer;
    }
    return HostUnreachable::noAnswer;
}

} // namespace skarvo
