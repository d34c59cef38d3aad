// OverviewRequest.hpp
//
// The phone's request for the overview. Every request is answered with one full list; `watch`
// true makes the Host keep sending changes until a request with false.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"

namespace skarvo {

struct OverviewRequest {
    bool watch = false;

    bool operator==(const OverviewRequest&) const = default;
};

void toJson(JsonOut& out, const OverviewRequest& request);
void fromJson(const JsonIn& in, OverviewRequest& request);

} // namespace skarvo
