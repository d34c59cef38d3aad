// HostPermissions.hpp
//
// The two grants the host needs before it serves windows: capturing windows, and reading and
// moving other applications' windows and posting input ("accessibility"). The application reads
// them without prompting before it starts the server and keeps reading them while one is
// missing; its onboarding asks for each one through the request operations. The system's side
// is a PermissionAuthority, so the rules here hold whatever answers them.
#pragma once

#include "HostKit/Platform/PermissionAuthority.hpp"

namespace skarvo {

struct HostPermissions {
    enum class Missing {
        Leave,   // only read the grants; never prompts
        Request, // ask the system for those not granted
    };

    bool screenRecording = false;
    bool accessibility = false;

    bool operator==(const HostPermissions&) const = default;

    // Reads both grants; with `Missing::Request` a missing screen-recording grant is requested
    // and accessibility is checked with the system's prompt.
    static HostPermissions check(PermissionAuthority& system, Missing missing);

    // Asks for window capture and answers the system's result.
    static bool requestScreenRecording(PermissionAuthority& system);

    // The accessibility check with the system's prompt, and its result.
    static bool requestAccessibility(PermissionAuthority& system);
};

} // namespace skarvo
