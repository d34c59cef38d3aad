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
         "extensions, touch and keyboard its XTest extension and, on a desktop with an accessibility "
         "bus, assistive technologies turned on, so that shortcuts can use the apps' menus. They "
         "turn green here as soon as both are there."},
        {"The app is running from a temporary folder, so permissions may not stick. Move it to "
         "Applications first.",
         "The app is running from a temporary or build folder, so Open at login may not stick. "
         "Install it in a lasting place first."},
        {"Open System Settings", "Check Again"},
        {"In the list that opens, find %1 and turn it on. If it isn't there, add it with +.",
         "If assistive technologies are off, turn them on: in GNOME Settings > Accessibility switch "
         "on any option, or run \"gsettings set org.gnome.desktop.interface toolkit-accessibility "
         "true\"; apps already open show their menus once restarted. The X server's extensions "
         "cannot be switched on here: if one stays missing, start %1 on an X server that offers it "
         "(Xorg and Xvfb do unless started without it), then check again."},
        {"Not allowed yet", "Missing from this X server"},
        // Nothing is allowed or refused on X11: an extension is there or it is not.
        {"Allowed", "Available"},
        {"Allow", "Check Again"},
        {"Set Up Permissions…", "Check This Desktop…"},
        {"Waiting for permissions", "Waiting for the X server"},
        {"It starts on its own once both permissions are on.",
         "It starts once this X server offers both; an X server started without an extension never adds it "
         "later."},
        {"Once the first two are allowed, the server starts and this updates.",
         "Once the first two are there, the server starts and this updates."},
        {"%1 needs three permissions", "%1 needs three things from this desktop"},
        {"If it looks on in the list but still shows as missing here, that entry may belong to an "
         "older copy of this app. Select %1, remove it with −, then add it again with + and turn it "
         "on.",
         "The X server still refuses input from %1. Start the X server with its XTest extension "
         "enabled, then check again."},
        {"Show App in Finder", "Show App in File Manager"},
        {"Your iPhone or iPad needs a newer version of the app to connect. Update it from the App "
         "Store.",
         "Your phone needs a newer version of the app to connect. Update the app on the phone."},
        {"The code was right, but the device couldn't be saved to the keychain. Try again.",
         "The code was right, but the device couldn't be saved to the pairing files. Try again."},
        {"Approve in System Settings", "Check Again"},
        // The computer is this one, and the device the host serves is a phone.
        {"To send the window you pick to your iPhone or iPad.", "To send the window you pick to your phone."},
        {"Pair your iPhone or iPad", "Pair your phone"},
        // A non-private address does not make the computer reachable from the internet; only a
        // route someone set up (a VPN, a router's forwarding) does.
        {"Beyond this network: %1, port %2",
         "From other networks, only where a VPN or router leads here: %1, port %2"},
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
