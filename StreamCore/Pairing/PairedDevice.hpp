// PairedDevice.hpp
//
// The host's record of a paired phone, and the phone's record of a paired host. Both clean the
// name on every way in (construction and JSON), so a stored or shown name never carries control
// or bidirectional characters and never exceeds PeerName::maxBytes.
#pragma once

#include "StreamCore/Common/Date.hpp"
#include "StreamCore/Identity/KeyPin.hpp"
#include "StreamCore/Identity/PeerID.hpp"
#include "StreamCore/Json/JsonIn.hpp"
#include "StreamCore/Json/JsonOut.hpp"

#include <string>

namespace skarvo {

// The four fields both records share; `Tag` keeps the two record types apart.
template <class Tag> struct PeerRecord {
    PeerID id;
    std::string name;
    KeyPin pin;
    Date pairedAt;

    PeerRecord() = default;
    PeerRecord(PeerID id, std::string_view name, KeyPin pin, Date pairedAt);

    bool operator==(const PeerRecord&) const = default;
};

struct PairedDeviceTag {};
struct KnownHostTag {};

// A paired phone, kept by the host in its "paired-devices" list.
using PairedDevice = PeerRecord<PairedDeviceTag>;
// A paired host, kept by the phone in its "known-hosts" list.
using KnownHost = PeerRecord<KnownHostTag>;

template <class Tag> void toJson(JsonOut& out, const PeerRecord<Tag>& record);
template <class Tag> void fromJson(const JsonIn& in, PeerRecord<Tag>& record);

extern template struct PeerRecord<PairedDeviceTag>;
extern template struct PeerRecord<KnownHostTag>;
extern template void toJson(JsonOut&, const PeerRecord<PairedDeviceTag>&);
extern template void toJson(JsonOut&, const PeerRecord<KnownHostTag>&);
extern template void fromJson(const JsonIn&, PeerRecord<PairedDeviceTag>&);
extern template void fromJson(const JsonIn&, PeerRecord<KnownHostTag>&);

} // namespace skarvo
