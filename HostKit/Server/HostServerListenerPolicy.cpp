// HostServerListenerPolicy.cpp
#include "HostKit/Server/HostServerListenerPolicy.hpp"

#include <algorithm>

namespace skarvo {

namespace {

// Two stateless decisions worked out from their arguments alone, with usablePort turning a 0 into
// no port for whichever source chooseListenerPort settles on.
std::optional<std::uint16_t> usablePort(std::optional<std::uint16_t> port) {
    if (port && *port == 0)
        return std::nullopt;
    return port;
}

} // namespace

ListenerPortChoice chooseListenerPort(const HostConfiguration& configuration, bool softPortTaken,
                                      std::optional<std::uint16_t> lastPort) {
    // A source that is set ends the search even when it holds 0, so a fixed port of 0 gives any
    // port without trying lastPort.
    if (configuration.port)
        return {usablePort(configuration.port), false};
    if (softPortTaken)
        return {std::nullopt, false};
    if (lastPort)
        return {usablePort(lastPort), true};
    if (configuration.preferredPort)
        return {usablePort(configuration.preferredPort), true};
    return {std::nullopt, false};
}

std::chrono::seconds listenerBackoffDelay(std::int64_t consecutiveFailures) {
    // Bounding the exponent to 0..5 keeps the shift defined for zero or huge counts; six failures
    // give 1 << 5 = 32, which the cap lowers to 30.
    const std::int64_t exponent = std::min<std::int64_t>(std::max<std::int64_t>(consecutiveFailures - 1, 0), 5);
    return std::chrono::seconds(std::min<std::int64_t>(std::int64_t{1} << exponent, 30));
}

} // namespace skarvo
