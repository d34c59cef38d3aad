// AddressRaceConnector.cpp
#include "tools/skarvo-phone/AddressRaceConnector.hpp"

#include "StreamCore/Connection/ConnectionAttempts.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"

#include <asio/io_context.hpp>
#include <asio/post.hpp>

namespace skarvo {

// Turns the callback-driven address dialer into a blocking call, and wraps that call and the
// handshake in a retry loop. A race starts a dialer on a strand of the transport's io_context and
// runs handlers on the calling thread until an outcome is stored or a time limit passes. The
// connect loop hands the winning link to the client for the handshake, translates an error into a
// failure the retry policy understands, and then either sleeps and races again or throws.
const char* toString(AddressDialer::Event::Kind kind) {
    switch (kind) {
    case AddressDialer::Event::Kind::opening:
        return "opening";
    case AddressDialer::Event::Kind::otherMachine:
        return "otherMachine";
    case AddressDialer::Event::Kind::noAnswer:
        return "noAnswer";
    }
    // Reached only by a value outside the enumerators, as the switch returns for each of them.
    return "noAnswer";
}

std::optional<AddressRaceConnector::Winner> AddressRaceConnector::race(const std::vector<AddressCandidate>& candidates,
                                                                       PhoneTransport& transport,
                                                                       const KeyPin& hostPin,
                                                                       const EventSink& onEvent) {
    const std::shared_ptr<asio::io_context>& io = transport.io();
    const AddressDialer::Strand strand(asio::any_io_executor(io->get_executor()));
    const auto startedAt = std::chrono::steady_clock::now();
    std::optional<AddressDialer::Outcome> outcome;
    const std::shared_ptr<AddressDialer> dialer = AddressDialer::create(
        candidates,
        // Verification stays on: every connection pins the host's key.
        [context = transport.context(hostPin)] { return context; },
        strand,
        [&](const AddressDialer::Event& event) {
            if (onEvent)
                onEvent(event, Seconds(std::chrono::steady_clock::now() - startedAt));
        },
        [&](AddressDialer::Outcome result) { outcome = std::move(result); });
    // Posting only queues the start; nothing of the race runs until the loop below drives the
    // io_context.
    asio::post(strand, [dialer] { dialer->start(); });
    // The race ends by itself within its deadline; this bound only guards against a stall.
    const auto limit = startedAt + std::chrono::seconds(10);
    while (!outcome && std::chrono::steady_clock::now() < limit) {
        // The phone's io_context ran out of work when its last connection closed.
        if (io->stopped())
            io->restart();
        // Runs at most one handler, so the outcome is looked at again after each one and the loop
        // ends as soon as it is set.
        io->run_one_until(limit);
    }
    if (!outcome) {
        // The cancel has to run on the strand too, so it is posted and then driven by poll, which
        // runs the handlers that are ready without waiting for more. The restart comes first
        // because poll does nothing on a stopped io_context.
        asio::post(strand, [dialer] { dialer->cancel(); });
        io->restart();
        io->poll();
        return std::nullopt;
    }
    auto* connected = std::get_if<AddressDialer::Connected>(&*outcome);
    if (!connected)
        return std::nullopt;
    return Winner{std::make_unique<PhoneConnection>(io, std::move(connected->link)), connected->candidate};
}

std::optional<ClientHandshake::Failure> AddressRaceConnector::failureOf(const PhoneClient& client,
                                                                        const PhoneError& error) {
    // The client's own failure goes first because it is more exact than the error's kind, which is
    // consulted only when the client has none.
    if (client.lastFailure())
        return client.lastFailure();
    if (error.kind() == PhoneError::Kind::Timeout)
        return ClientHandshake::Failure::closedBeforeWelcome();
    if (error.kind() == PhoneError::Kind::Unreachable)
        return ClientHandshake::Failure::unreachable();
    return std::nullopt;
}

AddressCandidate AddressRaceConnector::connect(PhoneClient& client, const KnownHost& host,
                                               const std::vector<AddressCandidate>& candidates,
                                               const EventSink& onEvent, const RetrySink& onRetry,
                                               const Sleep& sleep) {
    using Attempts = ConnectionAttempts<std::vector<AddressCandidate>>;
    std::optional<Attempts> attempts = Attempts::make({candidates});
    for (;;) {
        // Both are fresh on each turn, so an earlier attempt's error cannot be thrown for a later
        // one.
        std::optional<PhoneError> failed;
        std::optional<ClientHandshake::Failure> failure;
        std::optional<Winner> winner = race(attempts->current(), client.transport(), host.pin, onEvent);
        if (!winner) {
            failed = PhoneError(PhoneError::Kind::Unreachable, "no address of the host answered with its key");
            failure = ClientHandshake::Failure::unreachable();
        } else {
            try {
                // Only the connection is moved out of the winner; its candidate stays valid for
                // the return below.
                client.reconnect(std::move(winner->connection), {winner->candidate.host, winner->candidate.port}, host);
                return winner->candidate;
            } catch (const PhoneError& error) {
                failed = error;
                failure = failureOf(client, error);
            }
        }
        // An error the policy cannot judge ends the loop at once, without using up a retry.
        if (!failure)
            throw *failed;
        const Attempts::Next next = attempts->next(*failure);
        if (std::holds_alternative<Attempts::GiveUp>(next))
            throw *failed;
        const Seconds delay = std::get<Attempts::Connect>(next).after;
        // The retry sink may be empty, as may the event sink; sleep is called untested, so the
        // caller must supply one.
        if (onRetry)
            onRetry(*failure, delay);
        sleep(delay);
    }
}

} // namespace skarvo
