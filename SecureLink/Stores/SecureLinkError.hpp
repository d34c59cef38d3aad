// SecureLinkError.hpp
//
// The one error type of the secure-link code: identity and key problems (security), the
// system keychain's status codes (keychain) and the file store's checks and system calls
// (file). Messages name the key, path or value at fault and never any secret bytes.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace skarvo {

class SecureLinkError : public std::runtime_error {
public:
    enum class Kind { Security, Keychain, File };

    // "Security: " + message.
    static SecureLinkError security(const std::string& message);
    // "Keychain " + operation + ": OSStatus " + status; the operation names the step and the key.
    static SecureLinkError keychain(const std::string& operation, std::int32_t status);
    // "File store: " + message.
    static SecureLinkError file(const std::string& message);

    Kind kind() const noexcept { return kind_; }
    // The message of security and file; the operation of keychain.
    const std::string& message() const noexcept { return message_; }
    // The status of keychain; 0 otherwise.
    std::int32_t status() const noexcept { return status_; }
    std::string description() const { return what(); }

    bool operator==(const SecureLinkError& other) const {
        return kind_ == other.kind_ && message_ == other.message_ && status_ == other.status_;
    }

private:
    SecureLinkError(Kind kind, std::string message, std::int32_t status, const std::string& description);

    Kind kind_;
    std::string message_;
    std::int32_t status_;
};

} // namespace skarvo
