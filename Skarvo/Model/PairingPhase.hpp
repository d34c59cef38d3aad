// PairingPhase.hpp
//
// The phase of a pairing attempt as the pairing window shows it. The waiting phase holds the
// invitation URL, which carries the pairing secret: it lives only here, is shown as the QR code
// and is never logged.
#pragma once

#include "HostKit/Core/PairingWindowInfo.hpp"
#include "StreamCore/Messages/PairingFailure.hpp"
#include "StreamCore/Pairing/PairedDevice.hpp"

#include <string_view>
#include <variant>

namespace skarvo {

struct PairingPhaseWaiting {
    PairingWindowInfo info;
    bool operator==(const PairingPhaseWaiting&) const = default;
};
struct PairingPhasePaired {
    PairedDevice device;
    bool operator==(const PairingPhasePaired&) const = default;
};
struct PairingPhaseFailed {
    PairingFailure failure;
    bool operator==(const PairingPhaseFailed& other) const { return failure.kind() == other.failure.kind(); }
};
struct PairingPhaseExpired { bool operator==(const PairingPhaseExpired&) const = default; };

struct PairingPhase {
    using Waiting = PairingPhaseWaiting;
    using Paired = PairingPhasePaired;
    using Failed = PairingPhaseFailed;
    using Expired = PairingPhaseExpired;
    enum class Kind { waiting, paired, failed, expired };

    std::variant<Waiting, Paired, Failed, Expired> value;

    static PairingPhase waiting(PairingWindowInfo info) { return {Waiting{std::move(info)}}; }
    static PairingPhase paired(PairedDevice device) { return {Paired{std::move(device)}}; }
    static PairingPhase failed(PairingFailure failure) { return {Failed{std::move(failure)}}; }
    static PairingPhase expired() { return {Expired{}}; }

    Kind kind() const noexcept { return static_cast<Kind>(value.index()); }
    template <class Case> const Case* as() const noexcept { return std::get_if<Case>(&value); }

    bool operator==(const PairingPhase&) const = default;
};

// The case name only: the waiting phase's URL is never written out.
std::string_view toString(PairingPhase::Kind kind);

} // namespace skarvo
