// SettingsViews.cpp

#include "Skarvo/App/Views/SettingsViews.hpp"

#include "Skarvo/App/Text/AppText.hpp"
#include "Skarvo/App/Views/ReachabilitySummary.hpp"

namespace skarvo {

// Turns permission, network and login-item state into plain values that hold finished texts,
// symbol names and tones. No state is kept here between calls. permissionsView puts its rows
// together from permissionName and visibilityRow and takes its address line from
// reachabilitySummary, while hiddenNote and loginItemView each work from their own arguments.
QString remoteAccessText() {
    return appText("Reaching this computer away from home isn't available in this version.");
}

QString permissionName(Permission permission) {
    switch (permission) {
    case Permission::screenRecording:
        return appText("Window picture");
    case Permission::accessibility:
        return appText("Touch and keyboard");
    }
    // Reached only by a value outside the cases above. With no default case, a compiler that
    // checks enum switches can point out a permission added without a name.
    return {};
}

namespace {

StatusRow visibilityRow(NetworkVisibility visibility) {
    const QString name = appText("Local network");
    switch (visibility) {
    case NetworkVisibility::notListening:
        return {name, appText("Server off"), QStringLiteral("minus.circle"), Tone::secondary};
    case NetworkVisibility::checking:
        return {name, appText("Checking"), QStringLiteral("clock"), Tone::secondary};
    case NetworkVisibility::visible:
        return {name, appText("Visible"), QStringLiteral("checkmark.circle.fill"), Tone::green};
    case NetworkVisibility::probablyHidden:
        return {name, appText("Maybe hidden"), QStringLiteral("exclamationmark.circle.fill"), Tone::orange};
    }
    return {};
}

} // namespace

std::optional<QString> hiddenNote(NetworkVisibility visibility) {
    if (visibility != NetworkVisibility::probablyHidden) {
        return std::nullopt;
    }
    return appText("Phones may not find this computer");
}

PermissionsView permissionsView(const Permissions& granted, NetworkVisibility visibility,
                                const std::optional<HostState>& host) {
    PermissionsView view;
    // The order of this list is the order of the rows; the network row is appended after them, so
    // it comes last.
    for (const Permission permission : {Permission::screenRecording, Permission::accessibility}) {
        if (granted.count(permission) != 0) {
            view.rows.push_back({permissionName(permission), appText("Allowed"), QStringLiteral("checkmark.circle.fill"),
                                 Tone::green});
        } else {
            view.rows.push_back({permissionName(permission), appText("Missing"),
                                 QStringLiteral("exclamationmark.circle.fill"), Tone::orange});
        }
    }
    view.rows.push_back(visibilityRow(visibility));
    const bool hidden = visibility == NetworkVisibility::probablyHidden;
    if (hidden) {
        view.hiddenWarning = appText("This computer may not show up on the network. If the avahi daemon isn't running or a firewall "
                                     "blocks mDNS, your phone can't find it.");
    }
    // The line has three ways to stay absent: no host state, no reachability in it, or no address
    // that reachabilitySummary keeps.
    if (host && host->reachability) {
        view.reachabilityLine = reachabilitySummary(host->reachability->port, host->reachability->addresses);
    }
    // 2 is the number of permissions in the loop above and has to change with it: with a third one
    // there, a user who granted all three would still see the button, and one who granted two
    // would not.
    if (hidden || granted.size() != 2) {
        view.setUpButton = appText("Set Up Permissions…");
    }
    return view;
}

LoginItemView loginItemView(LoginItemStatus status, const std::optional<std::string>& error,
                            bool runsFromTemporaryLocation) {
    LoginItemView view;
    view.toggleTitle = appText("Open at login");
    // A login item that waits for approval counts as on, so the toggle shows what was asked for
    // and the approve button shows what is still to be done.
    view.isOn = status == LoginItemStatus::enabled || status == LoginItemStatus::requiresApproval;
    if (status == LoginItemStatus::requiresApproval) {
        view.approveButton = appText("Approve in System Settings");
    }
    // An error leaves the toggle alone: isOn still follows the status passed in.
    if (error) {
        view.errorText = appText("Couldn't change this setting.");
        view.errorDetail = QString::fromStdString(*error);
    }
    if (runsFromTemporaryLocation) {
        view.locationNote = appText("This copy runs from a temporary or build folder: opened at login, it starts "
                                    "from there, and not at all once the folder is gone. Install it first "
                                    "(./scripts/run.sh puts it in ~/.local/bin).");
    }
    return view;
}

} // namespace skarvo
