// HostConnector.cpp
#include "tools/skarvo-phone/HostConnector.hpp"

#include "StreamCore/Common/WallClock.hpp"
#include "SecureLink/Network/InterfaceAddresses.hpp"
#include "StreamCore/Wire/ProtocolFeature.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"

#include <chrono>
#include <cstdio>
#include <thread>

namespace skarvo {
namespace {

// Connects the phone client to one paired host and keeps the stored address book and usage in step
// with the outcome. connect merges typed addresses into the remembered ones, then either goes
// straight to the given endpoint or races the candidates, with the endpoint as a fallback when a
// race retried by policy reaches no one. A race's winner is stamped in the address book with this
// wall-clock time, and observe adds what the host reports later. Each update reads the stored
// document, changes it and saves it back.
Date now() { return systemWallClock(); }

// pattern must hold one conversion for a double, as value is the one argument passed. Longer
// results are cut to 63 characters.
std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

} // namespace

std::string failureName(const ClientHandshake::Failure& failure) {
    switch (failure.kind()) {
    case ClientHandshake::Failure::Kind::hostError:
        return "hostError(" + std::string(caseName(std::get<ClientHandshake::Failure::HostError>(failure.value).error.kind())) + ")";
    case ClientHandshake::Failure::Kind::versionMismatch:
        return "versionMismatch";
    case ClientHandshake::Failure::Kind::unexpected:
        return "unexpected";
    case ClientHandshake::Failure::Kind::untrustedHost:
        return "untrustedHost";
    case ClientHandshake::Failure::Kind::keyRefused:
        return "keyRefused";
    case ClientHandshake::Failure::Kind::closedBeforeWelcome:
        return "closedBeforeWelcome";
    case ClientHandshake::Failure::Kind::unreachable:
        return "unreachable";
    }
    return "unreachable";
}

// onNote must be callable, since calling an empty std::function throws. endpoint is not run here
// but when connect needs it, so a lookup behind it is done afresh.
HostConnector::HostConnector(PhoneDocuments documents, LocalPeer self, KnownHost host, std::vector<ManualAddress> typed,
                             std::function<PhoneEndpoint()> endpoint, NoteSink onNote, EndpointUse endpointUse)
    : documents_(std::move(documents)), self_(std::move(self)), host_(std::move(host)), typed_(std::move(typed)),
      fallback_(std::move(endpoint)), onNote_(std::move(onNote)), endpointUse_(endpointUse) {}

PhoneNetwork HostConnector::network() const {
    try {
        return PhoneNetwork::fromInterfaces(InterfaceAddresses::current());
    } catch (const std::exception&) {
        return PhoneNetwork{true, false}; // unknown: dial without favouring a tunnel
    }
}

// Called after reconnect or the race has succeeded; a failed attempt throws first and leaves the
// usage as it was.
void HostConnector::markUsed() {
    HostUsage usage = documents_.usage();
    usage.used(host_.id);
    documents_.saveUsage(usage);
}

void HostConnector::connect(PhoneClient& client, Retries retries) {
    AddressBook book = documents_.addressBook();
    HostAddresses addresses = book[host_.id];
    for (const ManualAddress& address : typed_)
        addresses.addManual(address, now());
    book.set(host_.id, addresses);
    // Typed addresses are saved before dialing, so they are remembered even if this attempt fails.
    if (!typed_.empty())
        documents_.saveAddressBook(book);

    const std::vector<AddressCandidate> candidates = addresses.candidates(network());
    if (candidates.empty() || endpointUse_ == EndpointUse::always) {
        // Cleared so that lastCandidate does not go on naming the winner of an earlier race.
        lastCandidate_.reset();
        client.reconnect(fallback_(), host_);
        markUsed();
        return;
    }
    const AddressRaceConnector::EventSink onEvent = [this](const AddressDialer::Event& event,
                                                           AddressRaceConnector::Seconds at) {
        // The plus sign in the pattern keeps the sign visible: an event at 0.25 s starts with
        // "race +0.250 s: ".
        std::string line =
            format("race %+.3f s: ", at.count()) + toString(event.kind) + " " + event.candidate.description();
        if (!event.detail.empty())
            line += " (" + event.detail + ")";
        onNote_(line);
    };
    AddressCandidate winner;
    try {
        winner = race(client, retries, candidates, onEvent);
    } catch (const PhoneError& error) {
        // A caller that retries on its own (reconnection's backoff) tries again soon; a browse on
        // every one of its attempts would only slow it.
        if (error.kind() != PhoneError::Kind::Unreachable || endpointUse_ != EndpointUse::withoutAddresses ||
            retries != Retries::byPolicy)
            throw;
        // The host may listen elsewhere now (a new port after its settings were reset, a new
        // address): it still advertises its id by DNS-SD, so look there before giving up.
        onNote_(std::string("no known address answered (") + error.what() + "); looking for the host by DNS-SD");
        // If this lookup throws, its error takes the place of the race's, which the note above has
        // already reported.
        const PhoneEndpoint found = fallback_();
        onNote_("found the host by DNS-SD at " + found.address + " port " + std::to_string(found.port));
        lastCandidate_.reset();
        client.reconnect(found, host_);
        markUsed();
        return;
    }
    lastCandidate_ = winner;
    finishRaced(winner);
}

AddressCandidate HostConnector::race(PhoneClient& client, Retries retries, const std::vector<AddressCandidate>& candidates,
                                     const AddressRaceConnector::EventSink& onEvent) {
    AddressCandidate winner;
    if (retries == Retries::byPolicy) {
        winner = AddressRaceConnector::connect(
            client, host_, candidates, onEvent,
            [this](const ClientHandshake::Failure& failure, AddressRaceConnector::Seconds delay) {
                onNote_("retrying after " + format("%.1f", delay.count()) + " s: " + failureName(failure));
            },
            [](AddressRaceConnector::Seconds delay) {
                // Blocks the thread that runs this callback; a delay of 1.5 s becomes 1500 ms.
                std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::milliseconds>(delay));
            });
    } else {
        // One race without retries, so a caller with its own backoff learns of the failure at
        // once. An empty result means no address answered with the pinned key.
        std::optional<AddressRaceConnector::Winner> raced =
            AddressRaceConnector::race(candidates, client.transport(), host_.pin, onEvent);
        if (!raced)
            throw PhoneError(PhoneError::Kind::Unreachable, "no address of the host answered with its key");
        // Only the connection is moved out of raced; the candidate stays intact and can still be
        // read here and on the next line.
        client.reconnect(std::move(raced->connection), {raced->candidate.host, raced->candidate.port}, host_);
        winner = raced->candidate;
    }
    return winner;
}

void HostConnector::finishRaced(const AddressCandidate& winner) {
    onNote_("connected through " + winner.description());
    // Read again instead of reusing connect's copy, which may be out of date after a race with
    // retries.
    AddressBook book = documents_.addressBook();
    book.change(host_.id, [&](HostAddresses& memory) {
        for (const ManualAddress& address : typed_)
            memory.addManual(address, now());
        // Comes after the typed addresses are added, so a typed winner is already in the memory
        // when it is stamped.
        memory.worked(winner, now());
    });
    documents_.saveAddressBook(book);
    markUsed();
}

// Can be handed any control message: other kinds return at once, without the documents being read
// or written.
void HostConnector::observe(const PhoneClient& client, const ControlMessage& message) {
    const auto* reachability = std::get_if<ControlMessage::Reachability>(&message.value);
    if (!reachability || !client.negotiated().supports(ProtocolFeature::Reachability))
        return;
    AddressBook book = documents_.addressBook();
    book.change(host_.id, [&](HostAddresses& memory) { memory.learn(reachability->reachability, now()); });
    documents_.saveAddressBook(book);
}

} // namespace skarvo
