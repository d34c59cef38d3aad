// FileSecretStore.cpp
//
// Every operation works through a descriptor of the store's directory opened without
// following a symbolic link, and opens files relative to it with O_NOFOLLOW, so a link
// swapped in between the check and the use is refused rather than followed. Checks are
// repeated on the opened descriptor for the same reason.
#include "SecureLink/Stores/FileSecretStore.hpp"

#include "SecureLink/Stores/SecureLinkError.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace skarvo {

namespace {

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Descriptor() { reset(); }

    int get() const { return fd_; }
    // Closes now and reports the close's own failure (errno), which a write must not ignore.
    int close() { return ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno; }

private:
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
};

enum class Expected { Directory, File };

const char* kindName(Expected kind) {
    switch (kind) {
    case Expected::Directory:
        return "directory";
    case Expected::File:
        return "file";
    }
    return "file";
}

// The system's words for the error (the panel shows these texts), with its number for a search.
std::string errnoSuffix(int error) {
    return ": " + std::system_category().message(error) + " (errno " + std::to_string(error) + ")";
}

std::string systemDescription(int error) { return std::system_category().message(error); }

std::string octal(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%o", value);
    return text;
}

enum class ModeCheck { Required, Skipped };

// The owner and mode rules, on a status read without following links.
void checkPrivate(const struct stat& status, const std::string& path, Expected kind, ModeCheck modeCheck) {
    const bool kindMatches = kind == Expected::Directory ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode);
    if (!kindMatches)
        throw SecureLinkError::file(path + " is not a plain " + kindName(kind));
    if (status.st_uid != geteuid())
        throw SecureLinkError::file(path + " is owned by uid " + std::to_string(status.st_uid) + ", not this user");
    if (modeCheck == ModeCheck::Required && (status.st_mode & 077) != 0)
        throw SecureLinkError::file(path + " is accessible to other users (mode " + octal(status.st_mode & 0777) +
                                    ")");
}

void checkOpened(int fd, const std::string& path, Expected kind, ModeCheck modeCheck) {
    struct stat status {};
    if (fstat(fd, &status) != 0)
        throw SecureLinkError::file("stat " + path + errnoSuffix(errno));
    checkPrivate(status, path, kind, modeCheck);
}

// lstat relative to a directory descriptor (or the working directory); false when absent.
bool statWithoutFollowing(int directoryFD, const std::string& name, const std::string& path, struct stat& status) {
    if (fstatat(directoryFD, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    throw SecureLinkError::file("stat " + path + errnoSuffix(errno));
}

// The failure of an O_NOFOLLOW open: a link (ELOOP) or a non-directory (ENOTDIR) is the
// wrong kind of thing; anything else is the system's error.
[[noreturn]] void failOpen(int error, const std::string& verb, const std::string& path, Expected kind) {
    if (error == ELOOP || (kind == Expected::Directory && error == ENOTDIR))
        throw SecureLinkError::file(path + " is not a plain " + kindName(kind));
    throw SecureLinkError::file(verb + " " + path + errnoSuffix(error));
}

void validateKey(const std::string& key) {
    auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    };
    if (key.empty() || key.front() == '.' || !std::all_of(key.begin(), key.end(), allowed))
        throw SecureLinkError::file("invalid key " + key);
}

// The store's directory when it exists and passes the privacy check; nothing when absent.
std::optional<Descriptor> openExistingDirectory(const std::filesystem::path& directory) {
    const std::string path = directory.string();
    struct stat status {};
    if (!statWithoutFollowing(AT_FDCWD, path, path, status))
        return std::nullopt;
    checkPrivate(status, path, Expected::Directory, ModeCheck::Required);
    Descriptor fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        failOpen(errno, "open", path, Expected::Directory);
    }
    checkOpened(fd.get(), path, Expected::Directory, ModeCheck::Required);
    return fd;
}

// mkdir -p with mode 0700 for every folder it creates.
void createDirectories(const std::filesystem::path& directory) {
    const std::string path = directory.string();
    if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST)
        return;
    const int error = errno;
    const std::filesystem::path parent = directory.parent_path();
    if (error != ENOENT || parent.empty() || parent == directory)
        throw SecureLinkError::file("create directory " + path + errnoSuffix(error));
    createDirectories(parent);
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        throw SecureLinkError::file("create directory " + path + errnoSuffix(errno));
}

// Creates the store's directory when missing and makes it 0700; it must be a real
// directory of this user (a link or another user's folder is refused, not repaired).
Descriptor prepareDirectory(const std::filesystem::path& directory) {
    const std::string path = directory.string();
    createDirectories(directory);
    struct stat status {};
    if (!statWithoutFollowing(AT_FDCWD, path, path, status))
        throw SecureLinkError::file("stat " + path + errnoSuffix(ENOENT));
    checkPrivate(status, path, Expected::Directory, ModeCheck::Skipped);
    Descriptor fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        failOpen(errno, "open", path, Expected::Directory);
    checkOpened(fd.get(), path, Expected::Directory, ModeCheck::Skipped);
    if (fchmod(fd.get(), 0700) != 0)
        throw SecureLinkError::file("chmod " + path + errnoSuffix(errno));
    return fd;
}

// Canonical upper-case text of a random (version 4) UUID.
std::string randomUUID() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw SecureLinkError::file("no random bytes for a temporary file name");
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
        text += hex;
    }
    return text;
}

// 0 when every byte was written, else the errno.
int writeAll(int fd, ByteView data) {
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace

FileSecretStore::FileSecretStore(std::filesystem::path directory, std::chrono::milliseconds lockWait)
    : directory_(std::move(directory)), lockWait_(lockWait) {}

std::filesystem::path FileSecretStore::userDataDirectory() {
    if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome && dataHome[0] == '/')
        return dataHome;
    std::string home;
    if (const char* variable = std::getenv("HOME"); variable && variable[0] != '\0') {
        home = variable;
    } else {
        struct passwd entry {};
        struct passwd* found = nullptr;
        std::array<char, 4096> buffer{};
        if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
            home = found->pw_dir;
    }
    if (home.empty())
        throw SecureLinkError::file("no user data directory: neither XDG_DATA_HOME nor a home directory is known");
    return std::filesystem::path(home) / ".local" / "share";
}

FileSecretStore FileSecretStore::applicationSupport(const std::string& folder) {
    return FileSecretStore(userDataDirectory() / folder);
}

std::optional<Bytes> FileSecretStore::data(const std::string& key) {
    validateKey(key);
    std::optional<Descriptor> directoryFD = openExistingDirectory(directory_);
    if (!directoryFD)
        return std::nullopt;
    const std::string path = (directory_ / key).string();
    struct stat status {};
    if (!statWithoutFollowing(directoryFD->get(), key, path, status))
        return std::nullopt;
    checkPrivate(status, path, Expected::File, ModeCheck::Required);

    // O_NONBLOCK and O_NOCTTY so that nothing swapped in after the check can make the open hang.
    Descriptor fd(openat(directoryFD->get(), key.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        failOpen(errno, "read", path, Expected::File);
    }
    checkOpened(fd.get(), path, Expected::File, ModeCheck::Required);

    // Items are keys: the read buffer is wiped before it goes out of scope, whatever the exit.
    Bytes bytes;
    std::array<std::uint8_t, 16384> chunk{};
    struct Wipe {
        std::array<std::uint8_t, 16384>& buffer;
        ~Wipe() { OPENSSL_cleanse(buffer.data(), buffer.size()); }
    } wipe{chunk};
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw SecureLinkError::file("read " + path + ": " + systemDescription(errno));
        }
        if (n == 0)
            return bytes;
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
    }
}

void FileSecretStore::setData(ByteView data, const std::string& key) {
    validateKey(key);
    Descriptor directoryFD = prepareDirectory(directory_);
    const std::string path = (directory_ / key).string();
    const std::string temporaryName = "." + key + "." + randomUUID();
    const std::string temporaryPath = (directory_ / temporaryName).string();

    Descriptor fd(
        openat(directoryFD.get(), temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        throw SecureLinkError::file("create " + temporaryPath + errnoSuffix(errno));

    int error = writeAll(fd.get(), data);
    if (error == 0 && fsync(fd.get()) != 0)
        error = errno;
    if (const int closeError = fd.close(); error == 0)
        error = closeError;
    if (error != 0) {
        unlinkat(directoryFD.get(), temporaryName.c_str(), 0);
        throw SecureLinkError::file("write " + temporaryPath + ": " + systemDescription(error));
    }

    if (renameat(directoryFD.get(), temporaryName.c_str(), directoryFD.get(), key.c_str()) != 0) {
        error = errno;
        unlinkat(directoryFD.get(), temporaryName.c_str(), 0);
        throw SecureLinkError::file("rename to " + path + errnoSuffix(error));
    }
    // The rename is durable only once the directory itself is on stable storage.
    if (fsync(directoryFD.get()) != 0)
        throw SecureLinkError::file("sync " + directory_.string() + errnoSuffix(errno));
}

void FileSecretStore::removeData(const std::string& key) {
    validateKey(key);
    std::optional<Descriptor> directoryFD = openExistingDirectory(directory_);
    if (!directoryFD)
        return;
    if (unlinkat(directoryFD->get(), key.c_str(), 0) != 0) {
        if (errno == ENOENT)
            return;
        throw SecureLinkError::file("delete " + (directory_ / key).string() + errnoSuffix(errno));
    }
    if (fsync(directoryFD->get()) != 0)
        throw SecureLinkError::file("sync " + directory_.string() + errnoSuffix(errno));
}

std::optional<std::string> FileSecretStore::changeStamp(const std::string& key) {
    try {
        validateKey(key);
    } catch (const SecureLinkError&) {
        return std::nullopt;
    }
    struct stat status {};
    if (fstatat(AT_FDCWD, (directory_ / key).c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? std::optional<std::string>("absent") : std::nullopt;
    // Every write renames a fresh file over the key's, so the inode alone already changes.
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + ":" +
           std::to_string(status.st_size) + ":" + std::to_string(status.st_mtim.tv_sec) + "." +
           std::to_string(status.st_mtim.tv_nsec);
}

void FileSecretStore::runExclusively(const std::string& key, const std::function<void()>& body) {
    validateKey(key);
    Descriptor directoryFD = prepareDirectory(directory_);
    const std::string lockName = "." + key + ".lock";
    const std::string lockPath = (directory_ / lockName).string();

    Descriptor fd(openat(directoryFD.get(), lockName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        failOpen(errno, "open", lockPath, Expected::File);
    checkOpened(fd.get(), lockPath, Expected::File, ModeCheck::Required);

    const auto deadline = std::chrono::steady_clock::now() + lockWait_;
    while (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            throw SecureLinkError::file("lock " + lockPath + errnoSuffix(errno));
        if (std::chrono::steady_clock::now() >= deadline)
            throw SecureLinkError::file("lock " + lockPath + ": held by another for more than " +
                                        std::to_string(lockWait_.count()) + " ms");
        // Often enough that a holder that takes the lock again and again (its own next update)
        // still leaves a gap this wait finds.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Closing the descriptor (also when the body throws) releases the lock.
    body();
}

} // namespace skarvo
