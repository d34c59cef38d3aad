// JsonFileSettingsStore.cpp
#include "HostKit/Linux/JsonFileSettingsStore.hpp"

#include "HostKit/Platform/PlatformError.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <sstream>

namespace skarvo {
namespace {

// Holds the cross-process lock for as long as it lives. Waits for another holder only so long:
// a process that keeps the lock must not stall the host's mutes, or its shutdown, for good.
class FileLock {
public:
    // Tries the lock at least once, then about every millisecond until the wait is over. With a
    // wait of 0 a lock held elsewhere fails at once.
    FileLock(const std::filesystem::path& path, std::chrono::milliseconds wait) {
        std::error_code ignored;
        // A failure is not reported here: if the folder is missing, the open below fails and says
        // so.
        std::filesystem::create_directories(path.parent_path(), ignored);
        ::chmod(path.parent_path().c_str(), 0700);
        descriptor_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (descriptor_ < 0)
            throw PlatformError::systemCall("open settings lock " + path.string(), errno);
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (::flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
            // Saved at once, because the calls that follow may change errno before it is reported.
            const int code = errno;
            if (code == EINTR)
                continue;
            if (code != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
                ::close(descriptor_);
                // The descriptor is closed by hand before this throw: a constructor that throws
                // does not run its own destructor.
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
    // A copy would close the same descriptor twice and release the lock early.
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() { ::close(descriptor_); } // closing releases the lock

private:
    int descriptor_ = -1;
};

// A write may take only part of the text, so the loop goes on from where it stopped: after 300 of
// 1000 bytes, the next call offers the remaining 700. An interrupted call is repeated.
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

} // namespace

JsonFileSettingsStore::JsonFileSettingsStore(std::filesystem::path file, std::chrono::milliseconds lockWait)
    : file_(std::move(file)), lockFile_(file_.string() + ".lock"), lockWait_(lockWait) {}

// Only absolute paths count. A relative or empty XDG_CONFIG_HOME is passed over for HOME, and with
// /home/user there the result is /home/user/.config/skarvo/settings.json.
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
    const nlohmann::json object = readObject();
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

// Reads, changes and writes the whole file under both locks. The change runs while they are held,
// so it must not call back into a method of this store that writes.
void JsonFileSettingsStore::update(const std::string& key, const Change& change) {
    // Threads of this process queue here first. The file lock is opened anew each time and would
    // also exclude them, but only by polling and with a time limit.
    const std::lock_guard guard(mutex_);
    const FileLock lock(lockFile_, lockWait_);
    // Read only once the lock is held; an object read earlier could lack a key another process has
    // just written, and writing it back would lose that key.
    nlohmann::json object = readObject();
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

// A file that is missing, cannot be parsed or holds something other than an object reads as no
// settings at all, without an error.
nlohmann::json JsonFileSettingsStore::readObject() const {
    std::ifstream in(file_, std::ios::binary);
    if (!in)
        return nlohmann::json::object();
    std::ostringstream text;
    text << in.rdbuf();
    nlohmann::json parsed = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object())
        return nlohmann::json::object();
    return parsed;
}

// Writes a temporary file beside the real one and renames it into place, so both are on one file
// system and the rename swaps them in one step. The temporary name is the same for every writer,
// so the caller must hold the lock.
void JsonFileSettingsStore::writeObject(const nlohmann::json& object) const {
    const std::filesystem::path temporary = file_.string() + ".tmp";
    // Truncating clears whatever an interrupted earlier write left behind.
    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0)
        throw PlatformError::systemCall("create " + temporary.string(), errno);
    try {
        ::fchmod(descriptor, 0600); // an older temporary file may have kept other bits
        writeAll(descriptor, object.dump(2) + "\n", temporary);
        // The data must be on disk before the rename; otherwise a power loss could leave the
        // settings' name on an empty or partial file.
        if (::fsync(descriptor) != 0)
            throw PlatformError::systemCall("sync " + temporary.string(), errno);
    } catch (...) {
        ::close(descriptor);
        ::unlink(temporary.c_str());
        throw;
    }
    ::close(descriptor);
    if (::rename(temporary.c_str(), file_.c_str()) != 0) {
        // Kept before unlink, which may overwrite errno.
        const int code = errno;
        ::unlink(temporary.c_str());
        throw PlatformError::systemCall("rename settings into " + file_.string(), code);
    }
    // The rename itself lasts only once the folder is synced too.
    const int folder = ::open(file_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failing to open or sync the folder is not an error for the caller: the new file is already
    // in place and readable.
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

} // namespace skarvo
