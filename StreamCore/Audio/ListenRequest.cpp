// ListenRequest.cpp
#include "StreamCore/Audio/ListenRequest.hpp"

namespace skarvo {

// Writes and reads the two flags under the same keys; both go through plain decode, so neither is
// treated as optional.
void toJson(JsonOut& out, const ListenRequest& request) {
    out.encode("isOn", request.isOn);
    out.encode("mutesMac", request.mutesMac);
}

void fromJson(const JsonIn& in, ListenRequest& request) {
    request.isOn = in.decode<bool>("isOn");
    request.mutesMac = in.decode<bool>("mutesMac");
}

} // namespace skarvo
