// AddressDialer.cpp
#include "SecureLink/Dial/AddressDialer.hpp"

#include "SecureLink/TLS/TLSLink.hpp"

#include <asio/connect.hpp>
#include <asio/error.hpp>
#include <asio/ip/address.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace skarvo {

// One connection of the race. Its handlers hold it, so a stream is never destroyed under a
// pending operation; the dialer's map decides whether it still counts.
struct AddressDialer::Attempt {
    AddressCandidate candidate;
    // Declared before the stream so that it is destroyed after it: members go in reverse order.
    std::shared_ptr<asio::ssl::context> context;
    std::unique_ptr<Stream> stream;
    std::unique_ptr<asio::ip::tcp::resolver> resolver; // only for a host name

    // Aborts what is pending; the handlers still run afterwards, and isCurrent() turns them away
    // once the attempt has left the map.
    void close() {
        if (resolver)
            resolver->cancel();
        std::error_code ignored;
        if (stream)
            stream->lowest_layer().close(ignored);
    }
};

// The handlers call weak_from_this(), which needs a shared owner; with the constructor private,
// this is the only way to get a dialer. std::make_shared could not reach that constructor.
std::shared_ptr<AddressDialer> AddressDialer::create(std::vector<AddressCandidate> candidates, Parameters parameters,
                                                     Strand strand, Report report, Completion completion) {
    return std::shared_ptr<AddressDialer>(new AddressDialer(std::move(candidates), std::move(parameters),
                                                            std::move(strand), std::move(report),
                                                            std::move(completion)));
}

// timer_ is built from the member strand_, as the parameter's value has been moved away; this
// relies on strand_ being declared before timer_.
AddressDialer::AddressDialer(std::vector<AddressCandidate> candidates, Parameters parameters, Strand strand,
                             Report report, Completion completion)
    : candidates_(std::move(candidates)), parameters_(std::move(parameters)), strand_(std::move(strand)),
      report_(std::move(report)), completion_(std::move(completion)), startedAt_(Clock::now()), timer_(strand_) {}

void AddressDialer::requireOnStrand(const char* operation) const {
    if (strand_.running_in_this_thread())
        return;
    // Off the strand the dialer's state would race with its own handlers: a caller's fault.
    std::fprintf(stderr, "AddressDialer::%s called off its strand\n", operation);
    std::abort();
}

void AddressDialer::start() {
    requireOnStrand("start");
    // The race counts in seconds from this moment, so the time between creation and start() does
    // not use up any candidate's share.
    startedAt_ = Clock::now();
    race_ = AddressRace::make(static_cast<int>(candidates_.size()));
    step();
}

// Neither callback is called from here, and a second call finds nothing left to close.
void AddressDialer::cancel() {
    requireOnStrand("cancel");
    finish();
}

// Moves the race on: start(), the timer and each attempt that ends call it. It asks the race what
// is due at the elapsed time, drops the attempts that took too long, opens the new ones, then sets
// the timer for the next change. It may run again inside itself through open(), and a callback may
// finish the dial midway, hence the repeated isFinished_ tests.
void AddressDialer::step() {
    if (isFinished_)
        return;
    if (!race_) {
        finish();
        completion_(Unreachable{});
        return;
    }
    const AddressRace::Poll poll = race_->poll(AddressRace::Seconds(Clock::now() - startedAt_));
    for (int index : poll.abandon) {
        if (const auto found = connections_.find(index); found != connections_.end()) {
            // This copy keeps the attempt alive once erase() has dropped the map's reference and
            // invalidated `found`.
            const std::shared_ptr<Attempt> attempt = found->second;
            connections_.erase(found);
            attempt->close();
        }
        report_(Event{Event::Kind::noAnswer, candidates_[static_cast<std::size_t>(index)], "timed out"});
    }
    if (poll.isOver) {
        // The report above may have called cancel(), after which no outcome may follow.
        if (!isFinished_) {
            // Finishing comes before the completion, so a callback that asks isFinished() already
            // gets true.
            finish();
            completion_(Unreachable{});
        }
        return;
    }
    // If this is 4 and a nested step() raises the counter to 5, the outer call returns below
    // instead of replacing the newer wake-up with its own older one.
    const std::uint64_t generationBefore = wakeGeneration_;
    for (int index : poll.open)
        open(index);
    // An attempt that ended at once (port 0) stepped again inside open(): that later poll has
    // already set the wake-up, or finished the dial.
    if (isFinished_ || wakeGeneration_ != generationBefore)
        return;

    timer_.cancel();
    // Cancelling cannot recall a wait that has already expired and whose handler is queued without
    // an error. Such a handler carries the old number, say 5 against 6 now, and returns.
    const std::uint64_t generation = ++wakeGeneration_;
    if (!poll.wakeAt)
        return;
    // wakeAt counts from the start: 0.25 means startedAt_ plus 250 ms. A negative time is raised
    // to zero, which has already passed, so the timer fires at once.
    timer_.expires_at(startedAt_ + std::chrono::duration_cast<Clock::duration>(
                                       std::max(*poll.wakeAt, AddressRace::Seconds{0})));
    timer_.async_wait([weak = weak_from_this(), generation](const std::error_code& error) {
        const std::shared_ptr<AddressDialer> self = weak.lock();
        if (!self || error || generation != self->wakeGeneration_)
            return;
        self->step();
    });
}

void AddressDialer::open(int index) {
    const AddressCandidate& candidate = candidates_[static_cast<std::size_t>(index)];
    report_(Event{Event::Kind::opening, candidate, ""});
    // Nothing can be connected on port 0, so no Attempt is made. The race must hear of the end
    // before step() polls it again, or the poll would still count this candidate as under way.
    if (candidate.port == 0) {
        connections_.erase(index);
        report_(Event{Event::Kind::noAnswer, candidate, "port 0"});
        race_->ended(index);
        step();
        return;
    }
    auto attempt = std::make_shared<Attempt>();
    attempt->candidate = candidate;
    attempt->context = parameters_();
    attempt->stream = std::make_unique<Stream>(strand_, *attempt->context);
    // Entered before connecting, because the handlers act only for an attempt found in the map.
    connections_[index] = attempt;
    connectTCP(index, attempt);
}

void AddressDialer::connectTCP(int index, const std::shared_ptr<Attempt>& attempt) {
    // Shared by both ways of connecting below. It holds the attempt strongly, so the stream
    // outlives the operation, and the dialer weakly, so a pending connection does not keep a
    // dropped dialer alive.
    auto connected = [weak = weak_from_this(), index, attempt](const std::error_code& error) {
        const std::shared_ptr<AddressDialer> self = weak.lock();
        if (!self || !self->isCurrent(index, attempt))
            return;
        if (error) {
            self->failed(index, attempt, error);
            return;
        }
        std::error_code ignored;
        // Sends small writes without waiting to fill a packet; a failure costs only delay, so it
        // does not end the attempt.
        attempt->stream->lowest_layer().set_option(asio::ip::tcp::no_delay(true), ignored);
        self->handshake(index, attempt);
    };

    std::error_code notNumeric;
    const asio::ip::address address = asio::ip::make_address(attempt->candidate.host, notNumeric);
    if (!notNumeric) {
        attempt->stream->lowest_layer().async_connect(asio::ip::tcp::endpoint(address, attempt->candidate.port),
                                                      std::move(connected));
        return;
    }
    // A typed host name: the only candidate that needs a look-up.
    attempt->resolver = std::make_unique<asio::ip::tcp::resolver>(strand_);
    // The resolver lives in the attempt so that close() can cancel the look-up.
    attempt->resolver->async_resolve(
        attempt->candidate.host, std::to_string(attempt->candidate.port), asio::ip::resolver_base::numeric_service,
        [weak = weak_from_this(), index, attempt, connected = std::move(connected)](
            const std::error_code& error, asio::ip::tcp::resolver::results_type results) mutable {
            const std::shared_ptr<AddressDialer> self = weak.lock();
            // Needed before the stream is touched: connecting would open the socket of an attempt
            // that was closed during the look-up.
            if (!self || !self->isCurrent(index, attempt))
                return;
            if (error) {
                self->failed(index, attempt, error);
                return;
            }
            // Tries the resolved addresses one after another until one accepts; for the race they
            // all count as a single attempt.
            asio::async_connect(attempt->stream->lowest_layer(), results,
                                [connected = std::move(connected)](const std::error_code& failure,
                                                                   const asio::ip::tcp::endpoint&) mutable {
                                    connected(failure);
                                });
        });
}

void AddressDialer::handshake(int index, const std::shared_ptr<Attempt>& attempt) {
    attempt->stream->async_handshake(asio::ssl::stream_base::client,
                                     [weak = weak_from_this(), index, attempt](const std::error_code& error) {
                                         const std::shared_ptr<AddressDialer> self = weak.lock();
                                         if (!self || !self->isCurrent(index, attempt))
                                             return;
                                         if (error)
                                             self->failed(index, attempt, error);
                                         else
                                             self->ready(index, attempt);
                                     });
}

// Compares the attempt itself, not just its index. An operation that finished just before its
// attempt was closed still delivers its handler, possibly with success, and must not act on the
// dial.
bool AddressDialer::isCurrent(int index, const std::shared_ptr<Attempt>& attempt) const {
    if (isFinished_)
        return false;
    const auto found = connections_.find(index);
    return found != connections_.end() && found->second == attempt;
}

// Ends one attempt and lets the race go on. `attempt` refers to the calling handler's own copy, so
// it stays valid after the erase. The erase and ended() come before step(), whose poll may then
// open the next candidate early or find the race over.
void AddressDialer::failed(int index, const std::shared_ptr<Attempt>& attempt, const std::error_code& error) {
    attempt->close();
    const Event event = TLSLink::transportEnd(error) == ClientHandshake::TransportEnd::tlsFailed
                            ? Event{Event::Kind::otherMachine, attempt->candidate, error.message()}
                            : Event{Event::Kind::noAnswer, attempt->candidate, error.message()};
    connections_.erase(index);
    report_(event);
    race_->ended(index);
    step();
}

void AddressDialer::ready(int index, const std::shared_ptr<Attempt>& attempt) {
    // The winner leaves the map first, since finish() closes every connection still in it.
    connections_.erase(index);
    finish();
    completion_(Connected{Link{std::move(attempt->context), std::move(attempt->stream)}, attempt->candidate});
}

// Shared end of every outcome and of cancel(). It calls no callback itself: the flag stops later
// steps and connection handlers, and the raised generation stops a timer handler already queued.
void AddressDialer::finish() {
    isFinished_ = true;
    ++wakeGeneration_;
    timer_.cancel();
    for (auto& [index, attempt] : connections_)
        attempt->close();
    connections_.clear();
}

} // namespace skarvo
