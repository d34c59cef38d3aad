// InMemorySecretStore.hpp
//
// A secret store that lives only in this process's memory, for tests and for callers that
// must not persist anything. Shared by reference (hold it in a shared_ptr); safe from any
// thread, each operation holding the mutex for its one map access. Its exclusive access is
// the interface's default: none.
#pragma once

#include "SecureLink/Stores/SecretStore.hpp"

#include <map>
#include <mutex>

namespace skarvo {

class InMemorySecretStore final : public SecretStore {
public:
    InMemorySecretStore() = default;
    InMemorySecretStore(const InMemorySecretStore&) = delete;
    InMemorySecretStore& operator=(const InMemorySecretStore&) = delete;

    std::optional<Bytes> data(const std::string& key) override;
    void setData(ByteView data, const std::string& key) override;
    void removeData(const std::string& key) override;

private:
    std::mutex lock_;
    std::map<std::string, Bytes> values_;
};

} // namespace skarvo
