// KeychainSecretStore.hpp
//
// The host's own secret store: one item per service and account (key). On Linux there is no
// keychain that works without an unlocked desktop session, so the items are files under the
// user's data directory, in a folder named after the service, kept with every protection of
// the file store (private folder and files, no links followed, owner checked, atomic
// synchronised writes, a lock file per key for exclusive access, waited for only so long).
#pragma once

#include "SecureLink/Stores/FileSecretStore.hpp"

#include <string>

namespace skarvo {

class KeychainSecretStore final : public SecretStore {
public:
    // Items under userDataDirectory()/service. The service must be usable as one folder name;
    // otherwise SecureLinkError (file) "invalid service …".
    explicit KeychainSecretStore(std::string service);
    // Items under dataDirectory/service.
    KeychainSecretStore(std::string service, const std::filesystem::path& dataDirectory);

    const std::string& service() const { return service_; }
    const std::filesystem::path& directory() const { return items_.directory(); }

    std::optional<Bytes> data(const std::string& key) override;
    void setData(ByteView data, const std::string& key) override;
    void removeData(const std::string& key) override;
    std::optional<std::string> changeStamp(const std::string& key) override;

protected:
    void runExclusively(const std::string& key, const std::function<void()>& body) override;

private:
    std::string service_;
    FileSecretStore items_;
};

} // namespace skarvo
