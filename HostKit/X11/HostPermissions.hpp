// HostPermissions.hpp
//
// What the X server lets the host do. X has no per-application grants: a client that can open
// the display may capture and inject. So window capture counts as allowed when the server offers
// Composite (0.2 or later, for per-window pixmaps) and Damage (1.0 or later, for change
// tracking), and "accessibility" when it offers XTest (2.2 or later, for injected input) and the
// desktop's accessibility bus is not switched off: where the bus runs, applications show their
// menus to the host only while assistive technologies are turned on (IsEnabled), so a bus that
// reads as off withholds the permission, and asking for it (the prompt) turns them on, as the
// desktop's accessibility settings would. A desktop without any accessibility bus cannot offer
// menus at all; its shortcuts go as key strokes, and input is not withheld for it.
//
// Each check opens its own short-lived connection on the calling thread and closes it again, so
// no Display is shared between threads. The checks only query extensions and versions, requests
// that cannot fail with an X error.
#pragma once

#include "HostKit/Accessibility/AccessibilityBusStatus.hpp"
#include "HostKit/Platform/PermissionAuthority.hpp"

#include <string>

namespace skarvo {

class X11HostPermissions final : public PermissionAuthority {
public:
    // `displayName` as given to XOpenDisplay; empty means the DISPLAY environment variable.
    // `sessionBus`: where the accessibility bus is looked for; empty: the session bus.
    explicit X11HostPermissions(std::string displayName = {}, std::string sessionBus = {});

    bool screenRecordingAllowed() override;
    bool requestScreenRecording() override;
    bool accessibilityTrusted(Prompt prompt) override;

private:
    std::string displayName_;
    AccessibilityBusStatus accessibilityBus_;
};

} // namespace skarvo
