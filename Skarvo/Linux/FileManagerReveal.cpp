// FileManagerReveal.cpp
#include "Skarvo/Linux/FileManagerReveal.hpp"

#include "Skarvo/Linux/ExecutableLocation.hpp"

#include <dbus/dbus.h>

#include <filesystem>
#include <string>

namespace skarvo {

namespace {

// A file URI: every byte outside the unreserved set and "/" percent-encoded.
std::string fileURI(const std::string& path) {
    // Unsigned bytes matter here: as a signed char, a byte of 0x80 or more would be negative, and
    // shifting it would give an index outside `hex`.
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            // High four bits first, then the low four: a space (0x20) becomes %20, and é in UTF-8
            // (0xC3 0xA9) becomes %C3%A9.
            uri += hex[c >> 4];
            uri += hex[c & 0xF];
        }
    }
    return uri;
}

} // namespace

void revealAppInFileManager() {
    const std::optional<std::filesystem::path>& executable = executablePath();
    if (!executable)
        return;
    DBusError error;
    dbus_error_init(&error);
    // A private connection, so closing it below cannot cut off other users of a shared one.
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (bus == nullptr) {
        dbus_error_free(&error);
        return;
    }
    // libdbus otherwise ends the whole process when a bus connection obtained this way is lost.
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    const char* service = "org.freedesktop.FileManager1";
    if (dbus_bus_name_has_owner(bus, service, &error)) {
        DBusMessage* call =
            dbus_message_new_method_call(service, "/org/freedesktop/FileManager1", service, "ShowItems");
        if (call != nullptr) {
            const std::string uri = fileURI(executable->string());
            const char* uriText = uri.c_str();
            // libdbus takes a string array as the address of a pointer to its first element, hence
            // the extra level, with the count 1 after it.
            const char** uris = &uriText;
            const char* startup = "";
            dbus_message_append_args(call, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &uris, 1, DBUS_TYPE_STRING, &startup,
                                     DBUS_TYPE_INVALID);
            dbus_connection_send(bus, call, nullptr);
            // Sending only queues the message; without the flush, closing the connection could
            // drop it.
            dbus_connection_flush(bus);
            dbus_message_unref(call);
        }
    }
    dbus_error_free(&error);
    // libdbus requires a private connection to be closed before its last reference goes.
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
}

} // namespace skarvo
