// PeerID.cpp
#include "StreamCore/Identity/PeerID.hpp"

namespace skarvo {

// Draws byteCount random bytes; validated throws on any other length.
PeerID PeerID::random(const PairingCrypto& crypto) { return validated(crypto.randomBytes(byteCount)); }

} // namespace skarvo
