// SecretBytes.cpp
#include "StreamCore/Common/SecretBytes.hpp"

#include <openssl/crypto.h>

namespace skarvo {

// Wipes the held bytes before an assignment replaces them and again on destruction, leaving the
// copy or move itself to Bytes. Self-assignment is skipped because the wipe would destroy the
// bytes about to be assigned.
SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
    if (this != &other) {
        wipe();
        Bytes::operator=(other);
    }
    return *this;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        wipe();
        Bytes::operator=(std::move(other));
    }
    return *this;
}

SecretBytes::~SecretBytes() { wipe(); }

void SecretBytes::wipe() noexcept {
    // An empty vector may have a null data().
    if (!empty())
        OPENSSL_cleanse(data(), size());
}

} // namespace skarvo
