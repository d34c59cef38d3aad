// PairedDevice.cpp
#include "StreamCore/Pairing/PairedDevice.hpp"

#include "StreamCore/Text/PeerName.hpp"

namespace skarvo {

// Builds the records of paired peers and converts them to and from JSON. The constructor sanitizes
// the name, and reading goes through it as well. The templates are defined here and instantiated
// for two tags, so a further tag needs its own instantiations.
template <class Tag>
PeerRecord<Tag>::PeerRecord(PeerID id_, std::string_view name_, KeyPin pin_, Date pairedAt_)
    : id(id_), name(PeerName::sanitized(name_, PeerName::maxBytes)), pin(pin_), pairedAt(pairedAt_) {}

template <class Tag> void toJson(JsonOut& out, const PeerRecord<Tag>& record) {
    out.encode("id", record.id);
    out.encode("name", record.name);
    out.encode("pin", record.pin);
    out.encode("pairedAt", record.pairedAt);
}

template <class Tag> void fromJson(const JsonIn& in, PeerRecord<Tag>& record) {
    const PeerID id = in.decode<PeerID>("id");
    const std::string name = in.decode<std::string>("name");
    const KeyPin pin = in.decode<KeyPin>("pin");
    const Date pairedAt = in.decode<Date>("pairedAt");
    // Assigned only after every field is decoded, so a decode that throws leaves the record as it
    // was.
    record = PeerRecord<Tag>(id, name, pin, pairedAt);
}

// These match the extern declarations in the header, which rely on the definitions being emitted
// here.
template struct PeerRecord<PairedDeviceTag>;
template struct PeerRecord<KnownHostTag>;
template void toJson(JsonOut&, const PeerRecord<PairedDeviceTag>&);
template void toJson(JsonOut&, const PeerRecord<KnownHostTag>&);
template void fromJson(const JsonIn&, PeerRecord<PairedDeviceTag>&);
template void fromJson(const JsonIn&, PeerRecord<KnownHostTag>&);

} // namespace skarvo
