// InMemorySecretStore.cpp
#include "SecureLink/Stores/InMemorySecretStore.hpp"

namespace skarvo {

// Keeps byte values in a mutex-guarded map. Reads return a copy made under the lock, writes
// replace the whole value, and removing an absent key does nothing.
std::optional<Bytes> InMemorySecretStore::data(const std::string& key) {
    std::lock_guard guard(lock_);
    auto found = values_.find(key);
    if (found == values_.end())
        return std::nullopt;
    return found->second;
}

void InMemorySecretStore::setData(ByteView data, const std::string& key) {
    std::lock_guard guard(lock_);
    values_[key] = Bytes(data.begin(), data.end());
}

void InMemorySecretStore::removeData(const std::string& key) {
    std::lock_guard guard(lock_);
    values_.erase(key);
}

} // namespace skarvo
