// PairingRequest.cpp
#include "StreamCore/Messages/PairingRequest.hpp"

#include "StreamCore/Text/UnicodeText.hpp"

namespace skarvo {

// Compares pairing requests and carries them through JSON under the same four member names in both
// directions. Reading assigns member by member, so a failure partway leaves the earlier members
// already replaced.
bool PairingRequest::operator==(const PairingRequest& other) const {
    // The Unicode comparison stands last and runs only when the other three members match.
    return protocolVersion == other.protocolVersion && deviceID == other.deviceID && proof == other.proof &&
           UnicodeText::isCanonicallyEquivalent(name, other.name);
}

void toJson(JsonOut& out, const PairingRequest& request) {
    out.encode("protocolVersion", request.protocolVersion);
    out.encode("deviceID", request.deviceID);
    out.encode("name", request.name);
    out.encode("proof", request.proof);
}

void fromJson(const JsonIn& in, PairingRequest& request) {
    request.protocolVersion = in.decode<std::int64_t>("protocolVersion");
    request.deviceID = in.decode<PeerID>("deviceID");
    request.name = in.decode<std::string>("name");
    request.proof = in.decode<Bytes>("proof");
}

} // namespace skarvo
