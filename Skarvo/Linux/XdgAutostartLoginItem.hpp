// XdgAutostartLoginItem.hpp
//
// The login item as an XDG autostart entry, "$XDG_CONFIG_HOME/autostart/<app id>.desktop"
// (~/.config when XDG_CONFIG_HOME is unset): the desktop session starts the executable it names
// when the user logs in. The entry counts as enabled while the file is there and neither marked
// Hidden=true nor switched off by X-GNOME-Autostart-enabled=false, as the session reads it; the
// system never asks for approval, so the other statuses do not occur. Read and written with
// GLib's key-file reader and writer; read as the app directory reads its entries (a regular
// file, opened without waiting, of bounded size).
//
// The entry is written to a temporary file in the same folder, synced and renamed over the old
// one, so a crash leaves the old entry or the new one. The executable's path is quoted by the
// Desktop Entry rules, so a path with spaces, quotes or % starts the right file.
#pragma once

#include "Skarvo/Model/LoginItems.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace skarvo {

class XdgAutostartLoginItem final : public LoginItems {
public:
    XdgAutostartLoginItem(std::filesystem::path entry, std::string name, std::filesystem::path executable);

    // The entry of the application `appID` in the user's autostart folder. Throws PlatformError
    // when neither XDG_CONFIG_HOME nor HOME names an absolute folder.
    static std::filesystem::path defaultPath(const std::string& appID);

    LoginItemStatus status() override;
    // Both throw PlatformError, whose text names the file and the system's reason.
    void registerItem() override;
    void unregisterItem() override;

    const std::filesystem::path& entry() const { return entry_; }
    // The whole text of the entry registerItem() writes.
    std::string contents() const;

private:
    std::filesystem::path entry_;
    std::string name_;
    std::filesystem::path executable_;
};

// One argument of an Exec line: in double quotes, with ", `, $ and \ escaped by a backslash and %
// doubled, then escaped as a Desktop Entry string value (\ → \\, newline → \n, tab → \t,
// carriage return → \r).
std::string desktopExecArgument(std::string_view argument);
// A Desktop Entry string value: \ → \\, newline → \n, tab → \t, carriage return → \r.
std::string desktopStringValue(std::string_view value);

} // namespace skarvo
