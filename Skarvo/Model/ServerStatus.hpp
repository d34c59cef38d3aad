// ServerStatus.hpp
//
// The host engine's state as the application shows it, and why it failed when it did.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace skarvo {

enum class ServerFailure {
    listenerUnavailable, // the engine's start threw
    listenerFailed,      // the running listener failed
    keychainUnreadable,  // the engine could not be built: its identity could not be read or written
};

std::string_view toString(ServerFailure failure);

struct ServerStatusFailed {
    ServerFailure failure = ServerFailure::listenerUnavailable;
    std::optional<std::string> detail;
    bool operator==(const ServerStatusFailed&) const = default;
};
struct ServerStatusStopped { bool operator==(const ServerStatusStopped&) const = default; };
struct ServerStatusWaitingForPermissions { bool operator==(const ServerStatusWaitingForPermissions&) const = default; };
struct ServerStatusStarting { bool operator==(const ServerStatusStarting&) const = default; };
struct ServerStatusListening { bool operator==(const ServerStatusListening&) const = default; };

struct ServerStatus {
    using Failed = ServerStatusFailed;
    enum class Kind { failed, stopped, waitingForPermissions, starting, listening };

    std::variant<ServerStatusFailed, ServerStatusStopped, ServerStatusWaitingForPermissions, ServerStatusStarting,
                 ServerStatusListening>
        value = ServerStatusStopped{};

    static ServerStatus failed(ServerFailure failure, std::optional<std::string> detail) {
        return {ServerStatusFailed{failure, std::move(detail)}};
    }
    static ServerStatus stopped() { return {ServerStatusStopped{}}; }
    static ServerStatus waitingForPermissions() { return {ServerStatusWaitingForPermissions{}}; }
    static ServerStatus starting() { return {ServerStatusStarting{}}; }
    static ServerStatus listening() { return {ServerStatusListening{}}; }

    Kind kind() const noexcept { return static_cast<Kind>(value.index()); }
    // The failure and its detail, or null for every other case.
    const ServerStatusFailed* failure() const noexcept { return std::get_if<ServerStatusFailed>(&value); }

    bool operator==(const ServerStatus&) const = default;
};

std::string_view toString(ServerStatus::Kind kind);

} // namespace skarvo
