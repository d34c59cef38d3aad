// RememberedAddress.cpp
#include "StreamCore/Connection/RememberedAddress.hpp"

#include "StreamCore/Json/JsonCoding.hpp"

namespace skarvo {

// Builds a text key for an address and maps the address to and from JSON. The dates are not part
// of the key, so it stays the same when they are updated.
std::string RememberedAddress::id() const {
    std::string text = std::string(rawValue(kind)) + " " + host + " ";
    if (port)
        text += std::to_string(*port);
    return text;
}

void toJson(JsonOut& out, const RememberedAddress& value) {
    out.encode("host", value.host);
    out.encodeIfPresent("port", value.port);
    out.encode("kind", value.kind);
    out.encodeIfPresent("learnedAt", value.learnedAt);
    out.encodeIfPresent("workedAt", value.workedAt);
}

// Fields are filled one by one, so a decode that throws at "kind" leaves host and port already
// overwritten.
void fromJson(const JsonIn& in, RememberedAddress& value) {
    value.host = in.decode<std::string>("host");
    value.port = in.decodeIfPresent<std::uint16_t>("port");
    value.kind = in.decode<AddressKind>("kind");
    value.learnedAt = in.decodeIfPresent<Date>("learnedAt");
    value.workedAt = in.decodeIfPresent<Date>("workedAt");
}

} // namespace skarvo
