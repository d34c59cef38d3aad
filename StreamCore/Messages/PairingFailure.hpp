// PairingFailure.hpp
//
// Why a pairing attempt was refused. It is thrown by the pairing window's check, reported to
// the app in host events and sent to the phone inside HostError, so it is both an exception and
// a plain comparable value.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"

#include <compare>
#include <functional>
#include <stdexcept>
#include <string_view>

namespace skarvo {

class PairingFailure : public std::runtime_error {
public:
    enum class Kind {
        windowClosed,  // no pairing window is open
        expired,       // the window's time is over
        wrongProof,    // the proof does not match the window's secret and this connection
        storageFailed, // storing the new paired device failed
        deviceIDTaken, // a stored device has this ID with another key pin
    };

    // windowClosed: the starting point of decoding.
    PairingFailure() : PairingFailure(Kind::windowClosed) {}
    explicit PairingFailure(Kind kind);

    static PairingFailure windowClosed() { return PairingFailure(Kind::windowClosed); }
    static PairingFailure expired() { return PairingFailure(Kind::expired); }
    static PairingFailure wrongProof() { return PairingFailure(Kind::wrongProof); }
    static PairingFailure storageFailed() { return PairingFailure(Kind::storageFailed); }
    static PairingFailure deviceIDTaken() { return PairingFailure(Kind::deviceIDTaken); }

    Kind kind() const noexcept { return kind_; }

    // Ordered by case, in the order above.
    bool operator==(const PairingFailure& other) const noexcept { return kind_ == other.kind_; }
    std::strong_ordering operator<=>(const PairingFailure& other) const noexcept { return kind_ <=> other.kind_; }

private:
    Kind kind_;
};

// The case name, as on the wire: "windowClosed", "expired", ...
std::string_view caseName(PairingFailure::Kind kind);

// JSON: {"expired":{}}; the member's object is not read.
void toJson(JsonOut& out, const PairingFailure& failure);
void fromJson(const JsonIn& in, PairingFailure& failure);

} // namespace skarvo

template <> struct std::hash<skarvo::PairingFailure> {
    std::size_t operator()(const skarvo::PairingFailure& failure) const noexcept {
        return std::hash<int>{}(static_cast<int>(failure.kind()));
    }
};
