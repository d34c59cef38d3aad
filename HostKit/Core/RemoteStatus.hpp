// RemoteStatus.hpp
//
// Where remote access stands, as the application shows it. Phones are told less: only whether
// it is off, on or unsupported (`access`), since the relay's name and failures are the Host
// user's business.
#pragma once

#include "StreamCore/Remote/RemoteAccess.hpp"
#include "StreamCore/Remote/TunnelPath.hpp"

#include <optional>
#include <string>
#include <variant>

namespace skarvo {

struct RemoteStatusReady { // the relay transport is online
    std::optional<std::string> relay; // the relay it named, if any
    bool operator==(const RemoteStatusReady&) const = default;
};
struct RemoteStatusConnected { // a bridged session is the active one
    TunnelPath::Kind kind = TunnelPath::Kind::direct; // of its tunnel's path
    bool operator==(const RemoteStatusConnected&) const = default;
};
struct RemoteStatusFailed { // the transport reported a failure
    std::string detail;
    bool operator==(const RemoteStatusFailed&) const = default;
};
struct RemoteStatusOff {
    bool operator==(const RemoteStatusOff&) const = default;
};
struct RemoteStatusUnsupported { // the engine has no relay transport
    bool operator==(const RemoteStatusUnsupported&) const = default;
};
struct RemoteStatusStarting {
    bool operator==(const RemoteStatusStarting&) const = default;
};

struct RemoteStatus {
    using Ready = RemoteStatusReady;
    using Connected = RemoteStatusConnected;
    using Failed = RemoteStatusFailed;
    using Off = RemoteStatusOff;
    using Unsupported = RemoteStatusUnsupported;
    using Starting = RemoteStatusStarting;
    enum class Kind { ready, connected, failed, off, unsupported, starting };

    std::variant<Ready, Connected, Failed, Off, Unsupported, Starting> value = Off{};

    static RemoteStatus ready(std::optional<std::string> relay) { return {Ready{std::move(relay)}}; }
    static RemoteStatus connected(TunnelPath::Kind kind) { return {Connected{kind}}; }
    static RemoteStatus failed(std::string detail) { return {Failed{std::move(detail)}}; }
    static RemoteStatus off() { return {Off{}}; }
    static RemoteStatus unsupported() { return {Unsupported{}}; }
    static RemoteStatus starting() { return {Starting{}}; }

    Kind kind() const { return static_cast<Kind>(value.index()); }

    // What phones are told: off and unsupported as they are, every other status is on.
    RemoteAccess access() const;

    bool operator==(const RemoteStatus&) const = default;
};

std::string_view caseName(RemoteStatus::Kind kind);

} // namespace skarvo
