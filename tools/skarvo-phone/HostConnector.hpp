// HostConnector.hpp
//
// How the command-line phone connects to a paired host and what it remembers on the way. With
// remembered or typed addresses it races them (AddressRaceConnector), printing the dialer's
// events, and stamps the address that worked; without any, or when none of them answers, it uses
// the endpoint it is given (--host/--port, or the host's id browsed by DNS-SD). Each connection marks the host as used last, and the host's
// reachability record, from protocol 14 on, is learned into the address book.
#pragma once

#include "SecureLink/Identity/LocalPeer.hpp"
#include "StreamCore/Connection/AddressCandidate.hpp"
#include "StreamCore/Connection/ManualAddress.hpp"
#include "StreamCore/Messages/ControlMessage.hpp"
#include "StreamCore/Network/PhoneNetwork.hpp"
#include "tools/skarvo-phone/AddressRaceConnector.hpp"
#include "tools/skarvo-phone/HostDiscovery.hpp"
#include "tools/skarvo-phone/PhoneClient.hpp"
#include "tools/skarvo-phone/PhoneDocuments.hpp"

#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace skarvo {

class HostConnector {
public:
    // Notes for people (race events, retries), one line each.
    using NoteSink = std::function<void(const std::string&)>;

    // When the endpoint is used: only without remembered or typed addresses (found by DNS-SD),
    // or always (an endpoint the user named).
    enum class EndpointUse { withoutAddresses, always };

    HostConnector(PhoneDocuments documents, LocalPeer self, KnownHost host, std::vector<ManualAddress> typed,
                  std::function<PhoneEndpoint()> endpoint, NoteSink onNote,
                  EndpointUse endpointUse = EndpointUse::withoutAddresses);

    // Whether connect() retries failed attempts by the connection policy, or leaves retrying
    // to the caller (reconnection keeps its own backoff).
    enum class Retries { byPolicy, byCaller };

    // Connects the client to the host. Throws PhoneError.
    void connect(PhoneClient& client, Retries retries = Retries::byPolicy);

    // The candidate of the last connection made by racing; nothing after the fallback.
    const std::optional<AddressCandidate>& lastCandidate() const { return lastCandidate_; }

    // Learns a reachability message the connected host sent (ignored below protocol 14).
    void observe(const PhoneClient& client, const ControlMessage& message);

    const KnownHost& host() const { return host_; }

private:
    PhoneNetwork network() const;
    void markUsed();
    // Races the candidates, retrying as `retries` says; the one that connected. Throws PhoneError.
    AddressCandidate race(PhoneClient& client, Retries retries, const std::vector<AddressCandidate>& candidates,
                          const AddressRaceConnector::EventSink& onEvent);
    // Remembers the address that worked.
    void finishRaced(const AddressCandidate& winner);

    PhoneDocuments documents_;
    LocalPeer self_;
    KnownHost host_;
    std::vector<ManualAddress> typed_;
    std::function<PhoneEndpoint()> fallback_;
    NoteSink onNote_;
    EndpointUse endpointUse_;
    std::optional<AddressCandidate> lastCandidate_;
};

// The failure's case as text ("hostError(notPaired)", "closedBeforeWelcome", ...).
std::string failureName(const ClientHandshake::Failure& failure);

} // namespace skarvo
