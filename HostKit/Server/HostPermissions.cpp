// HostPermissions.cpp
#include "HostKit/Server/HostPermissions.hpp"

namespace skarvo {

// Reads both grants through the PermissionAuthority and keeps nothing between calls, so each
// result is a fresh snapshot.
HostPermissions HostPermissions::check(PermissionAuthority& system, Missing missing) {
    HostPermissions result;
    result.screenRecording = system.screenRecordingAllowed();
    switch (missing) {
    case Missing::Leave:
        result.accessibility = system.accessibilityTrusted(PermissionAuthority::Prompt::Never);
        break;
    case Missing::Request:
        // Asks only when the first read said no; the request's own answer then replaces that
        // reading.
        if (!result.screenRecording)
            result.screenRecording = system.requestScreenRecording();
        // No separate read is needed first, since this one call both checks and prompts.
        result.accessibility = system.accessibilityTrusted(PermissionAuthority::Prompt::WhenMissing);
        break;
    }
    return result;
}

bool HostPermissions::requestScreenRecording(PermissionAuthority& system) {
    return system.requestScreenRecording();
}

bool HostPermissions::requestAccessibility(PermissionAuthority& system) {
    return system.accessibilityTrusted(PermissionAuthority::Prompt::WhenMissing);
}

} // namespace skarvo
