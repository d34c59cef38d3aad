// AddressRaceConnector.hpp
//
// Connects the command-line phone to a paired host over the host's remembered and typed
// addresses: each attempt races every candidate (AddressDialer) on the phone's io_context, run
// on the calling thread, with the phone's TLS context, and the handshake then runs on the winning TLS link. Attempts are retried by
// the connection policy (ConnectionAttempts): the race is its one candidate, since the race
// already moves across addresses, and the policy adds the retries of a host that closes before
// its welcome (0.5, 1 and 2 s) and gives up at once on a refusal that retrying cannot mend.
// Blocking; the caller's thread only.
#pragma once

#include "SecureLink/Dial/AddressDialer.hpp"
#include "StreamCore/Connection/AddressCandidate.hpp"
#include "StreamCore/Handshake/ClientHandshake.hpp"
#include "tools/skarvo-phone/PhoneClient.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace skarvo {

class AddressRaceConnector {
public:
    using Seconds = std::chrono::duration<double>;
    // Each dialer event, with the time since its race began.
    using EventSink = std::function<void(const AddressDialer::Event&, Seconds)>;
    // Told before the policy waits and tries again.
    using RetrySink = std::function<void(const ClientHandshake::Failure&, Seconds delay)>;
    using Sleep = std::function<void(Seconds)>;

    struct Winner {
        std::unique_ptr<PhoneConnection> connection;
        AddressCandidate candidate;
    };

    // One race; nothing when no candidate gave a TLS link to the pinned host.
    static std::optional<Winner> race(const std::vector<AddressCandidate>& candidates, PhoneTransport& transport,
                                      const KeyPin& hostPin, const EventSink& onEvent);

    // Races and runs the handshake until the client is connected, retrying as the policy says;
    // gives the candidate that worked. Throws PhoneError: the last attempt's.
    static AddressCandidate connect(PhoneClient& client, const KnownHost& host,
                                    const std::vector<AddressCandidate>& candidates, const EventSink& onEvent,
                                    const RetrySink& onRetry, const Sleep& sleep);

    // The failure the policy judges a connection error by: the handshake's own, else a timeout
    // waiting for the welcome as a close before it, else nothing (not the policy's to judge).
    static std::optional<ClientHandshake::Failure> failureOf(const PhoneClient& client, const PhoneError& error);
};

const char* toString(AddressDialer::Event::Kind kind);

} // namespace skarvo
