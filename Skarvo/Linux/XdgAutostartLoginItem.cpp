// XdgAutostartLoginItem.cpp
#include "Skarvo/Linux/XdgAutostartLoginItem.hpp"

#include "HostKit/Platform/PlatformError.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

namespace skarvo {

namespace {

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// Whether the entry's own group sets Hidden=true.
bool isHidden(std::istream& input) {
    bool inEntryGroup = false;
    for (std::string line; std::getline(input, line);) {
        const std::string text = trimmed(line);
        if (text.starts_with('[')) {
            inEntryGroup = text == "[Desktop Entry]";
            continue;
        }
        const auto equals = text.find('=');
        if (!inEntryGroup || equals == std::string::npos)
            continue;
        if (trimmed(std::string_view(text).substr(0, equals)) == "Hidden")
            return trimmed(std::string_view(text).substr(equals + 1)) == "true";
    }
    return false;
}

void writeAll(int descriptor, std::string_view text, const std::filesystem::path& path) {
    while (!text.empty()) {
        const ssize_t written = ::write(descriptor, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw PlatformError::systemCall("write " + path.string(), errno);
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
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
    std::ifstream input(entry_);
    if (!input)
        return LoginItemStatus::notRegistered;
    return isHidden(input) ? LoginItemStatus::notRegistered : LoginItemStatus::enabled;
}

std::string XdgAutostartLoginItem::contents() const {
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=" + desktopStringValue(name_) + "\n";
    text += "Exec=" + desktopExecArgument(executable_.string()) + "\n";
    text += "Terminal=false\n";
    return text;
}

void XdgAutostartLoginItem::registerItem() {
    const std::filesystem::path folder = entry_.parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        throw PlatformError::systemCall("create folder " + folder.string(), error.value());

    std::string hiddenName = ".";
    hiddenName += entry_.filename().string();
    hiddenName += ".XXXXXX";
    std::string pattern = (folder / hiddenName).string();
    std::vector<char> temporaryName(pattern.begin(), pattern.end());
    temporaryName.push_back('\0');
    const int descriptor = ::mkostemp(temporaryName.data(), O_CLOEXEC);
    if (descriptor < 0)
        throw PlatformError::systemCall("create temporary file in " + folder.string(), errno);
    const std::filesystem::path temporary(temporaryName.data());
    try {
        if (::fchmod(descriptor, 0644) != 0)
            throw PlatformError::systemCall("chmod " + temporary.string(), errno);
        writeAll(descriptor, contents(), temporary);
        if (::fsync(descriptor) != 0)
            throw PlatformError::systemCall("fsync " + temporary.string(), errno);
        if (::close(descriptor) != 0) {
            const int code = errno;
            ::unlink(temporary.c_str());
            throw PlatformError::systemCall("close " + temporary.string(), code);
        }
    } catch (...) {
        ::close(descriptor);
        ::unlink(temporary.c_str());
        throw;
    }
    if (::rename(temporary.c_str(), entry_.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        throw PlatformError::systemCall("rename to " + entry_.string(), code);
    }
    // The rename itself reaches the disk with the folder.
    if (const int folderDescriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folderDescriptor >= 0) {
        ::fsync(folderDescriptor);
        ::close(folderDescriptor);
    }
}

void XdgAutostartLoginItem::unregisterItem() {
    if (::unlink(entry_.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
        throw PlatformError::systemCall("remove " + entry_.string(), errno);
}

std::string desktopExecArgument(std::string_view argument) {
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
    return desktopStringValue(quoted);
}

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
