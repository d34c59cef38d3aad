// SecureLinkError.cpp
//
// The description texts callers show and log.
#include "SecureLink/Stores/SecureLinkError.hpp"

namespace skarvo {

// The base class keeps the full text for what(), while message_ stays without the prefix; equality
// compares kind, message and status.
SecureLinkError::SecureLinkError(Kind kind, std::string message, std::int32_t status, const std::string& description)
    : std::runtime_error(description), kind_(kind), message_(std::move(message)), status_(status) {}

SecureLinkError SecureLinkError::security(const std::string& message) {
    return SecureLinkError(Kind::Security, message, 0, "Security: " + message);
}

// The status is kept as a number and also written into the text: ("read k", -5) gives "Keychain
// read k: OSStatus -5".
SecureLinkError SecureLinkError::keychain(const std::string& operation, std::int32_t status) {
    return SecureLinkError(Kind::Keychain, operation, status,
                           "Keychain " + operation + ": OSStatus " + std::to_string(status));
}

// For the service ".." message() is "invalid service .." and what() is "File store: invalid
// service ..".
SecureLinkError SecureLinkError::file(const std::string& message) {
    return SecureLinkError(Kind::File, message, 0, "File store: " + message);
}

} // namespace skarvo
