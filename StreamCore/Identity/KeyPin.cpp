// KeyPin.cpp
#include "StreamCore/Identity/KeyPin.hpp"

namespace skarvo {

// Hashes the given bytes; validated throws unless the digest has 32 bytes.
KeyPin KeyPin::fromSubjectPublicKeyInfo(ByteView subjectPublicKeyInfo, const PairingCrypto& crypto) {
    return validated(crypto.sha256(subjectPublicKeyInfo));
}

} // namespace skarvo
