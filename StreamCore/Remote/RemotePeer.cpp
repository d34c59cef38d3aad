// RemotePeer.cpp
#include "StreamCore/Remote/RemotePeer.hpp"

#include "StreamCore/Json/JsonIn.hpp"
#include "StreamCore/Json/JsonOut.hpp"

namespace skarvo {

// Writes and reads a peer's endpoint and optional access under the same two keys; only access may
// be absent, and it then stays empty.
void toJson(JsonOut& out, const RemotePeer& value) {
    out.encode("endpointID", value.endpointID);
    out.encodeIfPresent("access", value.access);
}

void fromJson(const JsonIn& in, RemotePeer& value) {
    value.endpointID = in.decode<RemoteEndpointID>("endpointID");
    value.access = in.decodeIfPresent<RemoteAccess>("access");
}

} // namespace skarvo
