// IconFile.cpp
#include "HostKit/Xdg/IconFile.hpp"

#include "HostKit/System/FileDescriptor.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace skarvo {
namespace {

// Shared by read() and originOf(), so their texts are equal for an unchanged file and can be
// compared. A file "/a/b.png" of 1200 bytes gives "/a/b.png|1200|" followed by the seconds, a dot
// and the nanoseconds without leading zeros.
std::string describedFile(const std::filesystem::path& path, const struct stat& status) {
    return path.string() + "|" + std::to_string(status.st_size) + "|" + std::to_string(status.st_mtim.tv_sec) + "." +
           std::to_string(status.st_mtim.tv_nsec);
}

} // namespace

std::optional<IconFile> IconFile::read(const std::filesystem::path& path, std::size_t maxBytes) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file.isValid())
        return std::nullopt;
    struct stat status {};
    // Asks the open descriptor and not the path, so the file checked is the file read even if the
    // path is replaced meanwhile. The size is known to be positive before it is cast to unsigned.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0 ||
        static_cast<std::uint64_t>(status.st_size) > maxBytes)
        return std::nullopt;
    IconFile icon;
    icon.origin = describedFile(path, status);
    icon.bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < icon.bytes.size()) {
        const ssize_t got = ::read(file.get(), icon.bytes.data() + done, icon.bytes.size() - done);
        // A signal interrupted the call before it read anything, so the same range is asked for
        // again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break; // shrunk while being read: what was read is all there is
        done += static_cast<std::size_t>(got);
    }
    icon.bytes.resize(done);
    // Reached when the file was emptied after its size was taken.
    if (icon.bytes.empty())
        return std::nullopt;
    return icon;
}

std::string IconFile::originOf(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    return describedFile(path, status);
}

// True also for empty or unreadable files, which read() would still refuse.
bool IconFile::isRegular(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace skarvo
