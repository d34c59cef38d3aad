// OverviewRequest.cpp
#include "StreamCore/Overview/OverviewRequest.hpp"

namespace skarvo {

// Carries the watch flag to and from JSON, both functions using the same key.
void toJson(JsonOut& out, const OverviewRequest& request) { out.encode("watch", request.watch); }

void fromJson(const JsonIn& in, OverviewRequest& request) { request.watch = in.decode<bool>("watch"); }

} // namespace skarvo
