// ListenRequest.hpp
//
// The phone's wish to hear the Host's sound, and whether the Host's own speakers should go
// quiet meanwhile. The Host answers every request with a ListenState.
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
