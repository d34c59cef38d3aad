// MacUnreachable.cpp
#include "StreamCore/Connection/MacUnreachable.hpp"

#include "StreamCore/Connection/MacAddresses.hpp"

namespace skarvo {

// Settles on one reason why a host could not be reached, and gives the text for a reason. The
// checks run in a fixed order and the first that matches wins: no network on the phone, then what
// a remote dial reported, then a missing tunnel, then the host's remote access setting.
std::string_view toString(MacUnreachable reason) {
    switch (reason) {
    case MacUnreachable::offline:
        return "offline";
    case MacUnreachable::tunnelOff:
        return "tunnelOff";
    case MacUnreachable::noAnswer:
        return "noAnswer";
    case MacUnreachable::remoteAccessOff:
        return "remoteAccessOff";
    case MacUnreachable::networkBlocked:
        return "networkBlocked";
    case MacUnreachable::notAdmitted:
        return "notAdmitted";
    }
    return "noAnswer";
}

MacUnreachable diagnoseUnreachable(const MacAddresses& addresses, const PhoneNetwork& phone,
                                   std::optional<RemoteAccess> remoteAccess,
                                   std::optional<RemoteDialFailure> remoteFailure) {
    if (!phone.hasNetwork)
        return MacUnreachable::offline;
    // A reported dial failure outranks the deductions below it: with networkBlocked reported and
    // remote access off, the answer is networkBlocked.
    if (remoteFailure) {
        switch (*remoteFailure) {
        case RemoteDialFailure::networkBlocked:
            return MacUnreachable::networkBlocked;
        case RemoteDialFailure::noAnswer:
            return MacUnreachable::noAnswer;
        case RemoteDialFailure::notAdmitted:
            return MacUnreachable::notAdmitted;
        }
    }
    if (!phone.hasTunnel && addresses.isKnownOnlyByOverlay())
        return MacUnreachable::tunnelOff;
    // An unknown setting does not show that remote access is off, so it gives the same answer as a
    // host that has it on.
    if (!remoteAccess)
        return MacUnreachable::noAnswer;
    switch (*remoteAccess) {
    case RemoteAccess::off:
    case RemoteAccess::unsupported:
        return MacUnreachable::remoteAccessOff;
    case RemoteAccess::on:
        return MacUnreachable::noAnswer;
    }
    return MacUnreachable::noAnswer;
}

} // namespace skarvo
