// KeychainSecretStore.cpp
#include "SecureLink/Stores/KeychainSecretStore.hpp"

#include "SecureLink/Stores/SecureLinkError.hpp"

namespace skarvo {

namespace {

const std::string& validatedService(const std::string& service) {
    // The name becomes one path component. An empty one would put the items in the data directory
    // itself, ".." in its parent, "a/b" in a nested folder, and a NUL would cut the path short at
    // the system call.
    const bool usable = !service.empty() && service != "." && service != ".." &&
                        service.find('/') == std::string::npos && service.find('\0') == std::string::npos;
    if (!usable)
        throw SecureLinkError::file("invalid service " + service);
    return service;
}

} // namespace

KeychainSecretStore::KeychainSecretStore(std::string service)
    : KeychainSecretStore(std::move(service), FileSecretStore::userDataDirectory()) {}

// service_ is declared before items_, so it already holds the moved name when the check reads it;
// a refused name throws before items_ is built.
KeychainSecretStore::KeychainSecretStore(std::string service, const std::filesystem::path& dataDirectory)
    : service_(std::move(service)), items_(dataDirectory / validatedService(service_)) {}

std::optional<Bytes> KeychainSecretStore::data(const std::string& key) { return items_.data(key); }

void KeychainSecretStore::setData(ByteView data, const std::string& key) { items_.setData(data, key); }

void KeychainSecretStore::removeData(const std::string& key) { items_.removeData(key); }

std::optional<std::string> KeychainSecretStore::changeStamp(const std::string& key) { return items_.changeStamp(key); }

void KeychainSecretStore::runExclusively(const std::string& key, const std::function<void()>& body) {
    // Without this forward the base class would run body with no lock.
    items_.withExclusiveAccess(key, body);
}

} // namespace skarvo
