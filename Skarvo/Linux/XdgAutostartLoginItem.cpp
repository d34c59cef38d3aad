// XdgAutostartLoginItem.cpp
#include "Skarvo/Linux/XdgAutostartLoginItem.hpp"

#include "HostKit/Xdg/AppDirectory.hpp"
#include "HostKit/Platform/PlatformError.hpp"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

namespace skarvo {

namespace {

constexpr const char* kEntryGroup = "Desktop Entry";

struct KeyFileRelease {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileRelease>;

// One argument of an Exec line before the key file's own escaping.
std::string execQuoted(std::string_view argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        switch (c) {
        case '"':
        case '`':
        case '$':
        case '\\': quoted += '\\'; quoted += c; break;
        case '%': quoted += "%%"; break;
        default: quoted += c; break;
        }
    }
    quoted += '"';
    return quoted;
}

// Whether the key is set to false (a value that is not a Boolean counts as unset).
bool isFalse(GKeyFile* keys, const char* key) {
    GError* error = nullptr;
    const gboolean value = g_key_file_get_boolean(keys, kEntryGroup, key, &error);
    if (error) {
        g_error_free(error);
        return false;
    }
    return !value;
}

bool isTrue(GKeyFile* keys, const char* key) {
    GError* error = nullptr;
    const gboolean value = g_key_file_get_boolean(keys, kEntryGroup, key, &error);
    if (error) {
        g_error_free(error);
        return false;
    }
    return value;
}

} // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(std::filesystem::path entry, std::string name,
                                             std::filesystem::path executable)
    : entry_(std::move(entry)), name_(std::move(name)), executable_(std::move(executable)) {}

std::filesystem::path XdgAutostartLoginItem::defaultPath(const std::string& appID) {
    std::filesystem::path config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && std::filesystem::path(xdg).is_absolute())
        config = xdg;
    else if (const char* home = std::getenv("HOME"); home && std::filesystem::path(home).is_absolute())
        config = std::filesystem::path(home) / ".config";
    else
        throw PlatformError::unavailable("no config folder: neither XDG_CONFIG_HOME nor HOME is an absolute path");
    return config / "autostart" / (appID + ".desktop");
}

LoginItemStatus XdgAutostartLoginItem::status() {
    struct stat status {};
    if (::lstat(entry_.c_str(), &status) != 0)
        return LoginItemStatus::notRegistered;
    // Read as the app folders' entries are: a named pipe there is never waited on, a huge file
    // never read whole. The session starts the entry unless it is hidden or switched off; a
    // file or link there that cannot be read as an entry counts as it is, and anything else
    // (a pipe, a folder) is no entry.
    const std::optional<std::string> text = XdgAppDirectory::readEntryFile(entry_);
    KeyFile keys(g_key_file_new());
    if (!text || !g_key_file_load_from_data(keys.get(), text->data(), text->size(), G_KEY_FILE_NONE, nullptr))
        return S_ISREG(status.st_mode) || S_ISLNK(status.st_mode) ? LoginItemStatus::enabled
                                                                  : LoginItemStatus::notRegistered;
    if (isTrue(keys.get(), "Hidden") || isFalse(keys.get(), "X-GNOME-Autostart-enabled"))
        return LoginItemStatus::notRegistered;
    return LoginItemStatus::enabled;
}

std::string XdgAutostartLoginItem::contents() const {
    KeyFile keys(g_key_file_new());
    g_key_file_set_string(keys.get(), kEntryGroup, "Type", "Application");
    g_key_file_set_string(keys.get(), kEntryGroup, "Name", name_.c_str());
    g_key_file_set_string(keys.get(), kEntryGroup, "Exec", execQuoted(executable_.string()).c_str());
    g_key_file_set_boolean(keys.get(), kEntryGroup, "Terminal", FALSE);
    gsize length = 0;
    gchar* data = g_key_file_to_data(keys.get(), &length, nullptr);
    std::string text(data, length);
    g_free(data);
    return text;
}

void XdgAutostartLoginItem::registerItem() {
    const std::filesystem::path folder = entry_.parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        throw PlatformError::systemCall("create folder " + folder.string(), error.value());
    // Written to a temporary file in the folder, synced and renamed over the old entry: a crash
    // leaves the old entry or the new one.
    const std::string text = contents();
    GError* failure = nullptr;
    if (!g_file_set_contents_full(entry_.c_str(), text.data(), static_cast<gssize>(text.size()),
                                  GFileSetContentsFlags(G_FILE_SET_CONTENTS_CONSISTENT | G_FILE_SET_CONTENTS_DURABLE),
                                  0644, &failure)) {
        const std::string reason = failure ? failure->message : "unknown reason";
        if (failure)
            g_error_free(failure);
        throw PlatformError::unavailable("write " + entry_.string() + ": " + reason);
    }
}

void XdgAutostartLoginItem::unregisterItem() {
    if (::unlink(entry_.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
        throw PlatformError::systemCall("remove " + entry_.string(), errno);
}

std::string desktopExecArgument(std::string_view argument) { return desktopStringValue(execQuoted(argument)); }

std::string desktopStringValue(std::string_view value) {
    std::string escaped;
    for (const char c : value) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\t': escaped += "\\t"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped += c; break;
        }
    }
    return escaped;
}

} // namespace skarvo
