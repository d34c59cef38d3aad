// ListenRequest.hpp
//
// The phone's wish to hear the Mac's sound, and whether the Mac's own speakers should go
// quiet meanwhile. The Mac answers every request with a ListenState.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"

namespace skarvo {

struct ListenRequest {
    bool isOn = false;
    bool mutesMac = false;

    bool operator==(const ListenRequest&) const = default;
};

void toJson(JsonOut& out, const ListenRequest& request);
void fromJson(const JsonIn& in, ListenRequest& request);

} // namespace skarvo
