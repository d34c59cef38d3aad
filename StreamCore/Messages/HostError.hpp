// HostError.hpp
//
// What the host tells the phone when it refuses a connection or cannot do what was asked,
// carried by the `error` message. After a handshake refusal the session closes the connection.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"
#include "StreamCore/Messages/PairingFailure.hpp"

#include <cstdint>
#include <variant>

namespace skarvo {

struct HostErrorVersionMismatch {
    std::int64_t host = 0;   // the newest version the host speaks
    std::int64_t client = 0; // the version the phone offered
    bool operator==(const HostErrorVersionMismatch&) const = default;
};
struct HostErrorNotPaired {
    bool operator==(const HostErrorNotPaired&) const = default;
};
struct HostErrorPairing {
    PairingFailure failure;
    bool operator==(const HostErrorPairing&) const = default;
};
struct HostErrorUnexpectedMessage {
    bool operator==(const HostErrorUnexpectedMessage&) const = default;
};
struct HostErrorWindowListFailed {
    bool operator==(const HostErrorWindowListFailed&) const = default;
};
struct HostErrorWindowGone {
    bool operator==(const HostErrorWindowGone&) const = default;
};
struct HostErrorStreamFailed {
    bool operator==(const HostErrorStreamFailed&) const = default;
};
struct HostErrorReplaced {
    bool operator==(const HostErrorReplaced&) const = default;
};
struct HostErrorMediaKeysNotPermitted {
    bool operator==(const HostErrorMediaKeysNotPermitted&) const = default;
};

struct HostError {
    using VersionMismatch = HostErrorVersionMismatch;
    using NotPaired = HostErrorNotPaired;
    using Pairing = HostErrorPairing;
    using UnexpectedMessage = HostErrorUnexpectedMessage;
    using WindowListFailed = HostErrorWindowListFailed;
    using WindowGone = HostErrorWindowGone;
    using StreamFailed = HostErrorStreamFailed;
    using Replaced = HostErrorReplaced;
    using MediaKeysNotPermitted = HostErrorMediaKeysNotPermitted;
    enum class Kind {
        versionMismatch,
        notPaired,
        pairing,
        unexpectedMessage,
        windowListFailed,
        windowGone,
        streamFailed,
        replaced,
        mediaKeysNotPermitted,
    };

    std::variant<VersionMismatch, NotPaired, Pairing, UnexpectedMessage, WindowListFailed, WindowGone, StreamFailed,
                 Replaced, MediaKeysNotPermitted>
        value;

    static HostError versionMismatch(std::int64_t host, std::int64_t client) { return {VersionMismatch{host, client}}; }
    static HostError notPaired() { return {NotPaired{}}; }
    static HostError pairing(PairingFailure failure) { return {Pairing{std::move(failure)}}; }
    static HostError unexpectedMessage() { return {UnexpectedMessage{}}; }
    static HostError windowListFailed() { return {WindowListFailed{}}; }
    static HostError windowGone() { return {WindowGone{}}; }
    static HostError streamFailed() { return {StreamFailed{}}; }
    static HostError replaced() { return {Replaced{}}; }
    static HostError mediaKeysNotPermitted() { return {MediaKeysNotPermitted{}}; }

    Kind kind() const { return static_cast<Kind>(value.index()); }
    bool operator==(const HostError&) const = default;
};

// The case name, as on the wire: "versionMismatch", "notPaired", ...
std::string_view caseName(HostError::Kind kind);

// JSON: one member named after the case, holding {"host":…,"client":…}, {"_0":{…failure…}} or {}.
void toJson(JsonOut& out, const HostError& error);
void fromJson(const JsonIn& in, HostError& error);

} // namespace skarvo
