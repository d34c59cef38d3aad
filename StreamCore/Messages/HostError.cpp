// HostError.cpp
#include "StreamCore/Messages/HostError.hpp"

#include <array>

namespace skarvo {
namespace {

// Converts a HostError to and from JSON, where the case name is the single member and its payload
// the value. One position ties everything together: kind() is the variant's index, that index
// picks the name here, and decoding turns the name's index back into a Kind. So this table, the
// Kind enumerators and the variant's alternatives must keep the same order; "pairing" is entry 2
// in all three. A new case also needs a branch in both switches.
constexpr std::array<std::string_view, 9> kHostErrorCases{
    "versionMismatch", "notPaired",   "pairing",  "unexpectedMessage",    "windowListFailed",
    "windowGone",      "streamFailed", "replaced", "mediaKeysNotPermitted"};

} // namespace

// The checked at() throws std::out_of_range for a kind outside the table's 0 to 8.
std::string_view caseName(HostError::Kind kind) { return kHostErrorCases.at(static_cast<std::size_t>(kind)); }

void toJson(JsonOut& out, const HostError& error) {
    // Opened before the switch, so cases without a payload still write their name with an empty
    // object, as in {"notPaired":{}}.
    JsonOut body = out.enumCase(caseName(error.kind()));
    switch (error.kind()) {
    case HostError::Kind::versionMismatch: {
        const auto& mismatch = std::get<HostError::VersionMismatch>(error.value);
        body.encode("host", mismatch.host);
        body.encode("client", mismatch.client);
        return;
    }
    case HostError::Kind::pairing: body.encode("_0", std::get<HostError::Pairing>(error.value).failure); return;
    case HostError::Kind::notPaired:
    case HostError::Kind::unexpectedMessage:
    case HostError::Kind::windowListFailed:
    case HostError::Kind::windowGone:
    case HostError::Kind::streamFailed:
    case HostError::Kind::replaced:
    case HostError::Kind::mediaKeysNotPermitted: return;
    }
}

void fromJson(const JsonIn& in, HostError& error) {
    in.oneCase(kHostErrorCases, [&](std::size_t index, const JsonIn& body) {
        switch (static_cast<HostError::Kind>(index)) {
        case HostError::Kind::versionMismatch: {
            HostError::VersionMismatch mismatch;
            // Separate statements fix the reading order, host before client; as arguments of one
            // function call they could be read in either order.
            mismatch.host = body.decode<std::int64_t>("host");
            mismatch.client = body.decode<std::int64_t>("client");
            error = {mismatch};
            return;
        }
        case HostError::Kind::notPaired: error = HostError::notPaired(); return;
        // The failure is decoded before the assignment, so if that throws, error keeps its former
        // value.
        case HostError::Kind::pairing: error = HostError::pairing(body.decode<PairingFailure>("_0")); return;
        case HostError::Kind::unexpectedMessage: error = HostError::unexpectedMessage(); return;
        case HostError::Kind::windowListFailed: error = HostError::windowListFailed(); return;
        case HostError::Kind::windowGone: error = HostError::windowGone(); return;
        case HostError::Kind::streamFailed: error = HostError::streamFailed(); return;
        case HostError::Kind::replaced: error = HostError::replaced(); return;
        case HostError::Kind::mediaKeysNotPermitted: error = HostError::mediaKeysNotPermitted(); return;
        }
    });
}

} // namespace skarvo
