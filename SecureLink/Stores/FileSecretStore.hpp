// FileSecretStore.hpp
//
// A secret store of one private file per key in a private directory. Nothing here trusts the
// file system: the directory must be a real directory (not a symbolic link) owned by this
// user with mode 0700, each file a plain file owned by this user readable by nobody else.
// Writes go to a fresh temporary file that is synchronised and renamed over the key's file,
// then the directory is synchronised, so a reader sees the old or the new bytes, never a mix.
// Exclusive access takes an advisory lock (flock) on a lock file per key, which excludes
// other threads and other processes alike. It waits for the lock only so long: another process
// that keeps the lock must not stall the caller (a handshake, a pairing) for good, so after the
// wait the access fails as busy.
#pragma once

#include "SecureLink/Stores/SecretStore.hpp"

#include <chrono>
#include <filesystem>

namespace skarvo {

class FileSecretStore : public SecretStore {
public:
    // How long exclusive access waits for another holder of the lock by default.
    static constexpr std::chrono::milliseconds kLockWait{2000};

    explicit FileSecretStore(std::filesystem::path directory, std::chrono::milliseconds lockWait = kLockWait);

    // A store in the named folder of the user's data directory.
    static FileSecretStore applicationSupport(const std::string& folder);

    // $XDG_DATA_HOME when it is set to an absolute path, else ~/.local/share.
    // SecureLinkError (file) when neither the variable nor a home directory can be found.
    static std::filesystem::path userDataDirectory();

    const std::filesystem::path& directory() const { return directory_; }

    std::optional<Bytes> data(const std::string& key) override;
    void setData(ByteView data, const std::string& key) override;
    void removeData(const std::string& key) override;
    // The key file's identity, size and modification time; "absent" when there is none.
    std::optional<std::string> changeStamp(const std::string& key) override;

protected:
    void runExclusively(const std::string& key, const std::function<void()>& body) override;

private:
    std::filesystem::path directory_;
    std::chrono::milliseconds lockWait_;
};

} // namespace skarvo
