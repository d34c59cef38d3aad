// PairingFailure.cpp
#include "StreamCore/Messages/PairingFailure.hpp"

#include <array>
#include <string>

namespace skarvo {
namespace {

// Gives each refusal two texts: a sentence that becomes the exception's message and a case name
// for JSON. The names are indexed by the numeric value of Kind in both directions, so their order
// must match its declaration: expired is 1 and takes the second name.
constexpr std::array<std::string_view, 5> kPairingFailureCases{"windowClosed", "expired", "wrongProof", "storageFailed",
                                                 "deviceIDTaken"};

std::string describe(PairingFailure::Kind kind) {
    switch (kind) {
    case PairingFailure::Kind::windowClosed: return "pairing refused: no pairing window is open";
    case PairingFailure::Kind::expired: return "pairing refused: the pairing window has expired";
    case PairingFailure::Kind::wrongProof: return "pairing refused: the pairing proof does not match";
    case PairingFailure::Kind::storageFailed: return "pairing failed: the paired device could not be stored";
    case PairingFailure::Kind::deviceIDTaken:
        return "pairing refused: a device with this ID is already paired with another key";
    }
    // Reached only by a value outside the enumeration, since each case above returns.
    return "pairing failed";
}

} // namespace

PairingFailure::PairingFailure(Kind kind) : std::runtime_error(describe(kind)), kind_(kind) {}

// For a kind beyond the table, at throws std::out_of_range instead of reading past the end.
std::string_view caseName(PairingFailure::Kind kind) { return kPairingFailureCases.at(static_cast<std::size_t>(kind)); }

void toJson(JsonOut& out, const PairingFailure& failure) { out.enumCase(caseName(failure.kind())); }

void fromJson(const JsonIn& in, PairingFailure& failure) {
    in.oneCase(kPairingFailureCases, [&](std::size_t index, const JsonIn&) {
        // The index is the position in the name table, so "wrongProof" arrives as 2. Assigning a
        // whole new failure replaces the message together with the kind.
        failure = PairingFailure(static_cast<PairingFailure::Kind>(index));
    });
}

} // namespace skarvo
