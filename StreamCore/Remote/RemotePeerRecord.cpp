// RemotePeerRecord.cpp
#include "StreamCore/Remote/RemotePeerRecord.hpp"

#include "StreamCore/Json/JsonIn.hpp"
#include "StreamCore/Json/JsonOut.hpp"

#include <algorithm>

namespace skarvo {

// Stores what was learned about each peer's endpoint: the JSON pair moves one record, while
// remember and recordFor work on the whole list. Both search from the front by pin, so they agree
// on which record counts.
void toJson(JsonOut& out, const RemotePeerRecord& value) {
    out.encode("pin", value.pin);
    out.encode("endpointID", value.endpointID);
    out.encodeIfPresent("access", value.access);
    out.encode("learnedAt", value.learnedAt);
}

void fromJson(const JsonIn& in, RemotePeerRecord& value) {
    value.pin = in.decode<KeyPin>("pin");
    value.endpointID = in.decode<RemoteEndpointID>("endpointID");
    value.access = in.decodeIfPresent<RemoteAccess>("access");
    value.learnedAt = in.decode<Date>("learnedAt");
}

bool remember(std::vector<RemotePeerRecord>& records, const RemotePeerRecord& record) {
    const auto found = std::find_if(records.begin(), records.end(),
                                    [&](const RemotePeerRecord& stored) { return stored.pin == record.pin; });
    if (found == records.end()) {
        records.push_back(record);
        return true;
    }
    // learnedAt is left out of the comparison, or each new sighting would count as a change. An
    // access that goes from on to absent does count, and the stored one is cleared.
    if (found->endpointID == record.endpointID && found->access == record.access)
        return false;
    *found = record;
    return true;
}

std::optional<RemotePeerRecord> recordFor(const std::vector<RemotePeerRecord>& records, const KeyPin& pin) {
    const auto found = std::find_if(records.begin(), records.end(),
                                    [&](const RemotePeerRecord& stored) { return stored.pin == pin; });
    if (found == records.end())
        return std::nullopt;
    // Returns a copy, which stays valid when remember later grows the list.
    return *found;
}

} // namespace skarvo
