// LinuxWording.cpp

#include "Skarvo/App/Text/LinuxWording.hpp"

#include "Skarvo/App/Text/AppText.hpp"

#include <cstring>

namespace skarvo {

const std::vector<std::pair<std::string_view, std::string_view>>& LinuxWording::table() {
    // On X11 the two "permissions" are extensions of the X server (Composite and Damage for the
    // window picture, XTest for taps and keys): nothing asks the user, nothing can be switched on
    // in a settings pane, and the buttons behind these texts only check again.
    static const std::vector<std::pair<std::string_view, std::string_view>> entries{
        // Places and things of another desktop.
        {"You'll find them all in System Settings > Privacy & Security. The first two turn green here "
         "as soon as you allow them.",
         "The first two come from the X server: the window picture needs its Composite and Damage "
         "extensions, touch and keyboard its XTest extension. They turn green here as soon as the "
         "X server offers them."},
        {"The app is running from a temporary folder, so permissions may not stick. Move it to "
         "Applications first.",
         "The app is running from a temporary or build folder, so Open at login may not stick. "
         "Install it in a lasting place first."},
        {"Open System Settings", "Check Again"},
        {"In the list that opens, find %1 and turn it on. If it isn't there, add it with +.",
         "Nothing opens here: the X server decides. If it stays missing, start %1 on an X server that "
         "offers the extension."},
        {"If it looks on in the list but still shows as missing here, that entry may belong to an "
         "older copy of this app. Select %1, remove it with −, then add it again with + and turn it "
         "on.",
         "The X server still refuses input from %1. Start the X server with its XTest extension "
         "enabled, then check again."},
        {"Show App in Finder", "Show App in File Manager"},
        {"So your iPhone and iPad can find this Mac on the same network. macOS asks the first time "
         "the server starts.",
         "So your phone can find this computer on the same network. It needs the avahi daemon; "
         "nothing asks for it."},
        {"This Mac may not show up on the network. If local network access is off, your iPhone and "
         "iPad can't find it.",
         "This computer may not show up on the network. If the avahi daemon isn't running or a "
         "firewall blocks mDNS, your phone can't find it."},
        {"Couldn't read this Mac's pairing info from the keychain. Click Restart. If macOS asks, type "
         "your Mac's login password and choose Always Allow.",
         "Couldn't read or save this computer's pairing info in its data folder ($XDG_DATA_HOME, by default "
         "~/.local/share). Check that the folder can be read and written, then click Restart."},
        {"Your iPhone or iPad needs a newer version of the app to connect. Update it from the App "
         "Store.",
         "Your phone needs a newer version of the app to connect. Update the app on the phone."},
        {"The code was right, but the device couldn't be saved to the keychain. Try again.",
         "The code was right, but the device couldn't be saved to the pairing files. Try again."},
        {"Reaching this Mac away from home needs a Mac with Apple silicon.",
         "Reaching this computer away from home isn't available in this version."},
        {"Approve in System Settings", "Check Again"},
        // The computer is this one, and the device the host serves is a phone.
        {"To send the window you pick to your iPhone or iPad.", "To send the window you pick to your phone."},
        {"To use taps and keys from your iPhone or iPad on this Mac.",
         "To use taps and keys from your phone on this computer."},
        {"Checking whether this Mac shows up on the network…",
         "Checking whether this computer shows up on the network…"},
        {"This Mac shows up on the network", "This computer shows up on the network"},
        {"That isn't this Mac's current code, maybe an older one. Try again with a new code.",
         "That isn't this computer's current code, maybe an older one. Try again with a new code."},
        {"Pair your iPhone or iPad", "Pair your phone"},
        {"The window's picture stopped. Pick the window again on your iPhone or iPad.",
         "The window's picture stopped. Pick the window again on your phone."},
    };
    return entries;
}

QString LinuxWording::translate(const char* context, const char* sourceText, const char*, int) const {
    if (context == nullptr || sourceText == nullptr || std::strcmp(context, kAppTextContext) != 0) {
        return {};
    }
    const std::string_view key(sourceText);
    for (const auto& [english, here] : table()) {
        if (english == key) {
            return QString::fromUtf8(here.data(), static_cast<qsizetype>(here.size()));
        }
    }
    return {};
}

} // namespace skarvo
