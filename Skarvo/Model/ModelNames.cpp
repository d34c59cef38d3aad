// ModelNames.cpp
//
// The case names of the model's enumerations, for logs and test messages.
#include "Skarvo/Model/HostProblem.hpp"
#include "Skarvo/Model/LoginItems.hpp"
#include "Skarvo/Model/NetworkVisibility.hpp"
#include "Skarvo/Model/PairingPhase.hpp"
#include "Skarvo/Model/Permission.hpp"
#include "Skarvo/Model/ServerStatus.hpp"

namespace skarvo {

// Each overload maps an enumerator to its own spelling through a switch and shares no state with
// the others. The returned views point at string literals, so they stay valid for the whole run
// and callers need not copy them. The switches have no default label, which lets a compiler with
// switch warnings on report an enumerator added without a name here. A value outside the named
// ones falls through to "?", which also keeps control from running off the end of a non-void
// function.
std::string_view toString(ServerFailure failure) {
    switch (failure) {
    case ServerFailure::listenerUnavailable: return "listenerUnavailable";
    case ServerFailure::listenerFailed: return "listenerFailed";
    case ServerFailure::keychainUnreadable: return "keychainUnreadable";
    }
    return "?";
}

std::string_view toString(ServerStatus::Kind kind) {
    switch (kind) {
    case ServerStatus::Kind::failed: return "failed";
    case ServerStatus::Kind::stopped: return "stopped";
    case ServerStatus::Kind::waitingForPermissions: return "waitingForPermissions";
    case ServerStatus::Kind::starting: return "starting";
    case ServerStatus::Kind::listening: return "listening";
    }
    return "?";
}

// The kind is the index of the variant's active alternative, so the enumerators must stay in the
// order of the variant's types: a CaptureStopped value has index 2 and gives "captureStopped".
// Reordering only one of the two would yield wrong names without a compile error.
std::string_view toString(HostProblem::Kind kind) {
    switch (kind) {
    case HostProblem::Kind::revokeFailed: return "revokeFailed";
    case HostProblem::Kind::deviceOutdated: return "deviceOutdated";
    case HostProblem::Kind::captureStopped: return "captureStopped";
    case HostProblem::Kind::malformedData: return "malformedData";
    case HostProblem::Kind::settingsSetAside: return "settingsSetAside";
    }
    // Also reached for a variant left valueless by an exception, whose index matches no
    // enumerator.
    return "?";
}

// Takes the kind, not the phase, so the payload cannot reach the text.
std::string_view toString(PairingPhase::Kind kind) {
    switch (kind) {
    case PairingPhase::Kind::waiting: return "waiting";
    case PairingPhase::Kind::paired: return "paired";
    case PairingPhase::Kind::failed: return "failed";
    case PairingPhase::Kind::expired: return "expired";
    }
    return "?";
}

std::string_view toString(NetworkVisibility visibility) {
    switch (visibility) {
    case NetworkVisibility::notListening: return "notListening";
    case NetworkVisibility::checking: return "checking";
    case NetworkVisibility::visible: return "visible";
    case NetworkVisibility::probablyHidden: return "probablyHidden";
    }
    return "?";
}

std::string_view toString(Permission permission) {
    switch (permission) {
    case Permission::screenRecording: return "screenRecording";
    case Permission::accessibility: return "accessibility";
    }
    return "?";
}

std::string_view toString(LoginItemStatus status) {
    switch (status) {
    case LoginItemStatus::notRegistered: return "notRegistered";
    case LoginItemStatus::enabled: return "enabled";
    case LoginItemStatus::requiresApproval: return "requiresApproval";
    case LoginItemStatus::notFound: return "notFound";
    }
    return "?";
}

} // namespace skarvo
