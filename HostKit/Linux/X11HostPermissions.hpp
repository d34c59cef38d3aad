// X11HostPermissions.hpp
//
// What the X server lets the host do. X has no per-application grants: a client that can open
// the display may capture and inject. So window capture counts as allowed when the server offers
// Composite (0.2 or later, for per-window pixmaps) and Damage (1.0 or later, for change
// tracking), and "accessibility" when it offers XTest (2.2 or later, for injected input). There
// is no prompt to show, so the request operations answer the same checks.
//
// Each check opens its own short-lived connection on the calling thread and closes it again, so
// no Display is shared between threads. The checks only query extensions and versions, requests
// that cannot fail with an X error.
#pragma once

#include "HostKit/Platform/PermissionAuthority.hpp"

#include <string>

namespace skarvo {

class X11HostPermissions final : public PermissionAuthority {
public:
    // `displayName` as given to XOpenDisplay; empty means the DISPLAY environment variable.
    explicit X11HostPermissions(std::string displayName = {});

    bool screenRecordingAllowed() override;
    bool requestScreenRecording() override;
    bool accessibilityTrusted(Prompt prompt) override;

private:
    std::string displayName_;
};

} // namespace skarvo
