// AddressDialer.hpp
//
// Runs one staggered race (AddressRace) over a host's addresses: one TLS client connection per
// candidate, built from the caller's parameters (the phone's identity and the pinned host key),
// progress reported as events, and exactly one outcome: the first connection whose TLS
// handshake completed, or unreachable. Everything runs on the strand given at creation: the
// connections and the timer complete there, `start` and `cancel` must be called there, and the
// `report` and `completion` callbacks are called there, synchronously.
//
// Candidates are numeric addresses as a rule and are dialled without a resolver; only a typed
// host name is looked up, on the same strand.
//
// Handlers hold the dialer weakly: a dialer its owner drops simply stops acting, and calls
// neither callback. Its connections still under way end on their own (the host side of a TLS
// handshake times out); `cancel` first to close them at once.
//
// In TLS 1.3 the client's handshake completes before the host has judged the client's
// certificate, so a host refusing this phone's key mostly shows as a ready connection whose
// first read fails, which the handshake layer reports; a refusal that does arrive during the
// handshake is `noAnswer`.
#pragma once

#include "StreamCore/Connection/AddressCandidate.hpp"
#include "StreamCore/Connection/AddressRace.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace skarvo {

class AddressDialer : public std::enable_shared_from_this<AddressDialer> {
public:
    using Strand = asio::strand<asio::any_io_executor>;
    using Stream = asio::ssl::stream<asio::ip::tcp::socket>;
    using Clock = std::chrono::steady_clock;

    // A connection that completed its TLS handshake, handed over to the caller. The context
    // must outlive the stream; both stay bound to the dialer's strand.
    struct Link {
        std::shared_ptr<asio::ssl::context> context;
        std::unique_ptr<Stream> stream;
    };

    // Called once per connection; gives the TLS client parameters to dial with.
    using Parameters = std::function<std::shared_ptr<asio::ssl::context>()>;

    struct Event {
        enum class Kind {
            opening,      // an attempt to the candidate is about to start
            otherMachine, // a TLS peer answered but failed the handshake: not the expected host
            noAnswer,     // nothing usable; `detail` says why
        };
        Kind kind = Kind::opening;
        AddressCandidate candidate;
        std::string detail; // noAnswer: "timed out", "port 0", or what the system said

        bool operator==(const Event&) const = default;
    };

    struct Connected {
        Link link;
        AddressCandidate candidate;
    };
    struct Unreachable {};
    using Outcome = std::variant<Connected, Unreachable>;

    using Report = std::function<void(const Event&)>;
    using Completion = std::function<void(Outcome)>;

    static std::shared_ptr<AddressDialer> create(std::vector<AddressCandidate> candidates, Parameters parameters,
                                                 Strand strand, Report report, Completion completion);

    AddressDialer(const AddressDialer&) = delete;
    AddressDialer& operator=(const AddressDialer&) = delete;

    // Begins the race (on the strand). No candidates: `completion(unreachable)` at once.
    void start();
    // Ends the dial without an outcome, closing every connection (on the strand).
    void cancel();

    bool isFinished() const { return isFinished_; }
    const std::vector<AddressCandidate>& candidates() const { return candidates_; }

private:
    struct Attempt;

    AddressDialer(std::vector<AddressCandidate> candidates, Parameters parameters, Strand strand, Report report,
                  Completion completion);

    void requireOnStrand(const char* operation) const;
    void step();
    void open(int index);
    void connectTCP(int index, const std::shared_ptr<Attempt>& attempt);
    void handshake(int index, const std::shared_ptr<Attempt>& attempt);
    bool isCurrent(int index, const std::shared_ptr<Attempt>& attempt) const;
    void failed(int index, const std::shared_ptr<Attempt>& attempt, const std::error_code& error);
    void ready(int index, const std::shared_ptr<Attempt>& attempt);
    void finish();

    std::vector<AddressCandidate> candidates_;
    Parameters parameters_;
    Strand strand_;
    Report report_;
    Completion completion_;
    std::optional<AddressRace> race_;
    std::map<int, std::shared_ptr<Attempt>> connections_;
    Clock::time_point startedAt_;
    asio::steady_timer timer_;
    std::uint64_t wakeGeneration_ = 0;
    bool isFinished_ = false;
};

} // namespace skarvo
