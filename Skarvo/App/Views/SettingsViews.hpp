// SettingsViews.hpp
//
// The panel's settings sections below the clipboard: remote access, the permission and network
// rows with the reachability line, and the login item.
#pragma once

#include "HostKit/Core/HostState.hpp"
#include "Skarvo/App/Views/Tone.hpp"
#include "Skarvo/Model/LoginItems.hpp"
#include "Skarvo/Model/NetworkVisibility.hpp"
#include "Skarvo/Model/Permission.hpp"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace skarvo {

// The remote-access section's one sentence: there is no relay to reach this computer from away.
QString remoteAccessText();

struct StatusRow {
    QString name;
    QString label;
    QString symbol;
    Tone tone = Tone::secondary;

    bool operator==(const StatusRow&) const = default;
};

struct PermissionsView {
    std::vector<StatusRow> rows; // window picture, touch and keyboard, local network
    std::optional<QString> hiddenWarning;
    std::optional<QString> reachabilityLine; // verbatim addresses, selectable
    std::optional<QString> setUpButton;

    bool operator==(const PermissionsView&) const = default;
};

PermissionsView permissionsView(const Permissions& granted, NetworkVisibility visibility,
                                const std::optional<HostState>& host);

// The tray's words while phones may not find this computer (not advertised past the grace
// period); none otherwise. The icon then carries its problem mark.
std::optional<QString> hiddenNote(NetworkVisibility visibility);

// A permission's name, as the panel and the onboarding show it.
QString permissionName(Permission permission);

struct LoginItemView {
    QString toggleTitle;
    bool isOn = false;
    std::optional<QString> approveButton;
    std::optional<QString> errorText;
    std::optional<QString> errorDetail; // verbatim
    // This copy lies in a temporary or build folder, which the login item would start from.
    std::optional<QString> locationNote;

    bool operator==(const LoginItemView&) const = default;
};

LoginItemView loginItemView(LoginItemStatus status, const std::optional<std::string>& error,
                            bool runsFromTemporaryLocation = false);

} // namespace skarvo
