// FileSecretStore.hpp
//
// A secret store of one private file per key in a private directory. Nothing here trusts the
// file system: the directory must be a real directory (not a symbolic link) owned by this
// user with mode 0700, each file a plain file owned by this user readable by nobody else.
// Writes go to a fresh temporary file that is synchronised and renamed over the key's file,
// then the directory is synchronised, so a reader sees the old or the new bytes, never a mix.
// Exclusive access takes an advisory lock (flock) on a lock file per key, which excludes
// other threads and other processes alike.
#pragma once

#include "SecureLink/Stores/SecretStore.hpp"

#include <filesystem>

namespace skarvo {

class FileSecretStore : public SecretStore {
public:
    explicit FileSecretStore(std::filesystem::path directory);

    // A store in the named folder of the user's data directory.
    static FileSecretStore applicationSupport(const std::string& folder);

    // $XDG_DATA_HOME when it is set to an absolute path, else ~/.local/share.
    // SecureLinkError (file) when neither the variable nor a home directory can be found.
    static std::filesystem::path userDataDirectory();

    const std::filesystem::path& directory() const { return directory_; }

    std::optional<Bytes> data(const std::string& key) override;
    void setData(ByteView data, const std::string& key) override;
    void removeData(const std::string& key) override;

protected:
    void runExclusively(const std::string& key, const std::function<void()>& body) override;

private:
    std::filesystem::path directory_;
};

} // namespace skarvo
