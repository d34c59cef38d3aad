// JsonFileSettingsStore.cpp
#include "HostKit/System/JsonFileSettingsStore.hpp"

#include "HostKit/Platform/HostLog.hpp"
#include "HostKit/Platform/PlatformError.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <thread>
#include <sstream>

namespace skarvo {
namespace {

// Makes the folders missing on the way to `folder`, each readable by this user alone. A folder
// that is already there keeps its mode: the settings may be pointed into a shared folder (/tmp,
// a home), which must not be closed to everyone else because a store lives in it.
void makeMissingFoldersPrivate(const std::filesystem::path& folder) {
    std::error_code unknown; // a folder that cannot be looked at is left to open() to report
    if (folder.empty() || std::filesystem::exists(folder, unknown))
        return;
    makeMissingFoldersPrivate(folder.parent_path());
    ::mkdir(folder.c_str(), 0700); // a concurrent creator is fine; open() below reports a real failure
}

// Holds the cross-process lock for as long as it lives. Waits for another holder only so long:
// a process that keeps the lock must not stall the host's mutes, or its shutdown, for good.
class FileLock {
public:
    FileLock(const std::filesystem::path& path, std::chrono::milliseconds wait) {
        makeMissingFoldersPrivate(path.parent_path());
        descriptor_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (descriptor_ < 0)
            throw PlatformError::systemCall("open settings lock " + path.string(), errno);
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (::flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
            const int code = errno;
            if (code == EINTR)
                continue;
            if (code != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
                ::close(descriptor_);
                throw PlatformError::systemCall("lock settings " + path.string() +
                                                    (code == EWOULDBLOCK ? " (held by another process for more than " +
                                                                               std::to_string(wait.count()) + " ms)"
                                                                         : std::string()),
                                                code);
            }
            // Often enough that a holder that takes the lock again and again still leaves a
            // gap this wait finds.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() { ::close(descriptor_); } // closing releases the lock

private:
    int descriptor_ = -1;
};

void writeAll(int descriptor, const std::string& text, const std::filesystem::path& path) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = ::write(descriptor, text.data() + done, text.size() - done);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw PlatformError::systemCall("write settings " + path.string(), errno);
        }
        done += static_cast<std::size_t>(count);
    }
}

// The file's bytes; nothing when it is missing or cannot be read.
std::optional<std::string> readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<nlohmann::json> parsedObject(const std::string& text) {
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return parsed;
}

// "<file>.damaged-YYYYMMDD-HHMMSS" in local time, with "-2", "-3", ... when that name is taken.
std::filesystem::path damagedName(const std::filesystem::path& file) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = file.string() + ".damaged-" + stamp;
    std::filesystem::path candidate = base;
    std::error_code ignored;
    for (int suffix = 2; std::filesystem::exists(std::filesystem::symlink_status(candidate, ignored)); ++suffix)
        candidate = base + "-" + std::to_string(suffix);
    return candidate;
}

} // namespace

JsonFileSettingsStore::JsonFileSettingsStore(std::filesystem::path file, std::chrono::milliseconds lockWait)
    : file_(std::move(file)), lockFile_(file_.string() + ".lock"), lockWait_(lockWait) {}

std::filesystem::path JsonFileSettingsStore::defaultPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config == '/')
        return std::filesystem::path(config) / "skarvo" / "settings.json";
    const char* home = std::getenv("HOME");
    if (home && *home == '/')
        return std::filesystem::path(home) / ".config" / "skarvo" / "settings.json";
    throw PlatformError::unavailable("a config folder (neither XDG_CONFIG_HOME nor HOME is an absolute path)");
}

std::optional<nlohmann::json> JsonFileSettingsStore::value(const std::string& key) const {
    // Writers replace the file by a rename, so a reader sees a whole old or new file without
    // taking the lock.
    const nlohmann::json object = readObject(LockHeld::no);
    const auto found = object.find(key);
    if (found == object.end())
        return std::nullopt;
    return *found;
}

void JsonFileSettingsStore::setValue(const std::string& key, const nlohmann::json& value) {
    update(key, [&](std::optional<nlohmann::json>) { return std::optional(value); });
}

void JsonFileSettingsStore::removeValue(const std::string& key) {
    update(key, [](std::optional<nlohmann::json>) { return std::optional<nlohmann::json>(); });
}

void JsonFileSettingsStore::update(const std::string& key, const Change& change) {
    const std::lock_guard guard(mutex_);
    const FileLock lock(lockFile_, lockWait_);
    nlohmann::json object = readObject(LockHeld::yes);
    const auto found = object.find(key);
    std::optional<nlohmann::json> next = change(found == object.end() ? std::nullopt : std::optional(*found));
    if (next)
        object[key] = std::move(*next);
    else if (found != object.end())
        object.erase(key);
    else
        return; // nothing to remove: leave the file as it is
    writeObject(object);
}

std::optional<std::filesystem::path> JsonFileSettingsStore::setAsideIfDamaged() {
    const std::lock_guard guard(mutex_);
    const FileLock lock(lockFile_, lockWait_);
    const std::optional<std::string> text = readText(file_);
    if (!text || parsedObject(*text))
        return std::nullopt;
    return setAside();
}

nlohmann::json JsonFileSettingsStore::readObject(LockHeld held) const {
    const std::optional<std::string> text = readText(file_);
    if (!text)
        return nlohmann::json::object();
    if (std::optional<nlohmann::json> object = parsedObject(*text))
        return std::move(*object);
    switch (held) {
    case LockHeld::yes:
        setAside();
        break;
    case LockHeld::no: {
        // Only under the lock: a writer may have put a good file in place since the read.
        const FileLock lock(lockFile_, lockWait_);
        const std::optional<std::string> again = readText(file_);
        if (!again)
            return nlohmann::json::object();
        if (std::optional<nlohmann::json> object = parsedObject(*again))
            return std::move(*object);
        setAside();
        break;
    }
    }
    return nlohmann::json::object();
}

std::optional<std::filesystem::path> JsonFileSettingsStore::setAside() const {
    const std::filesystem::path kept = damagedName(file_);
    if (::rename(file_.c_str(), kept.c_str()) != 0) {
        const int code = errno;
        HostLog::write(LogLevel::error, "settings",
                       "the settings file " + file_.string() + " holds no JSON object, and it cannot be kept as " +
                           kept.string() + ": " + std::strerror(code) + "; the settings start from their defaults");
        return std::nullopt;
    }
    HostLog::write(LogLevel::error, "settings",
                   "the settings file " + file_.string() + " holds no JSON object; kept it as " + kept.string() +
                       " and the settings start from their defaults");
    return kept;
}

void JsonFileSettingsStore::writeObject(const nlohmann::json& object) const {
    const std::filesystem::path temporary = file_.string() + ".tmp";
    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0)
        throw PlatformError::systemCall("create " + temporary.string(), errno);
    try {
        ::fchmod(descriptor, 0600); // an older temporary file may have kept other bits
        writeAll(descriptor, object.dump(2) + "\n", temporary);
        if (::fsync(descriptor) != 0)
            throw PlatformError::systemCall("sync " + temporary.string(), errno);
    } catch (...) {
        ::close(descriptor);
        ::unlink(temporary.c_str());
        throw;
    }
    ::close(descriptor);
    if (::rename(temporary.c_str(), file_.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        throw PlatformError::systemCall("rename settings into " + file_.string(), code);
    }
    // The rename itself lasts only once the folder is synced too.
    const int folder = ::open(file_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

} // namespace skarvo
