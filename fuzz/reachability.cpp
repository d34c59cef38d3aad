// reachability.cpp
//
// Fuzzes the phone's lenient reader of the host's reachability record. Besides not crashing,
// every record that decodes must keep the reader's promises (at most eight addresses, none of
// kind manual, no address twice) and survive a round trip through its JSON value and text.
#include "StreamCore/Json/JsonCoding.hpp"
#include "StreamCore/Network/HostReachability.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace skarvo;

[[noreturn]] void fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "reachability: %s: %s\n", what, text.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    HostReachability record;
    try {
        record = decodeJsonValue<HostReachability>(parseJson(ByteView(data, size)));
    } catch (const DecodingError&) {
        return 0;
    }
    const std::string text = encodeJsonText(record);
    if (record.addresses.size() > HostReachability::kMaxAddresses)
        fail("more than eight addresses kept", text);
    for (std::size_t i = 0; i < record.addresses.size(); ++i) {
        if (record.addresses[i].kind == AddressKind::manual)
            fail("a manual address kept", text);
        for (std::size_t j = 0; j < i; ++j)
            if (record.addresses[j].address == record.addresses[i].address)
                fail("an address kept twice", text);
    }
    try {
        if (!(decodeJsonValue<HostReachability>(encodeJsonValue(record)) == record) ||
            !(decodeJsonText<HostReachability>(text) == record))
            fail("did not survive a round trip", text);
    } catch (const DecodingError&) {
        fail("its own encoding does not decode", text);
    }
    return 0;
}
