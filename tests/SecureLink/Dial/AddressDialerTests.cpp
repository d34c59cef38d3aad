// AddressDialerTests.cpp
//
// Races on loopback: a closed port, listeners that never speak, a TLS server with another
// identity, port 0 and the expected host on both loopback addresses. Checked are the order and
// timing of the events, that exactly one outcome arrives, that the winner is a connected TLS
// link to the expected host, and that the losers' connections are closed.
#include "SecureLink/Dial/AddressDialer.hpp"

#include "SecureLink/TLS/TLSLink.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace skarvo {
namespace {

using Clock = std::chrono::steady_clock;
using Stream = AddressDialer::Stream;
using Kind = AddressDialer::Event::Kind;

// Real sockets on loopback addresses race against each other while a single io_context, run by the
// test's own thread, drives both the dialer and the servers. The fixture's dial posts the start to
// a strand, pumps the context until an outcome has arrived and settled, and leaves events with
// their times in members that the tests then read. TLSServer answers handshakes, while
// SilentListener lets connections wait unanswered and later tells whether the dialer closed them.
// Expected times are in seconds from the start of the dial.
double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A TLS server with an identity of its own that admits every client, keeping each connection.
class TLSServer {
public:
    // Port 0 lets the kernel pick a free port, which port() then reports. The pending handlers
    // hold a plain pointer to this server, so the context must not run them once the server is
    // gone.
    TLSServer(asio::io_context& io, const std::string& address, const DeviceIdentity& identity)
        : context_(TLSLink::hostParameters(identity, [](const KeyPin&) { return true; })),
          acceptor_(io, {asio::ip::make_address(address), 0}) {
        accept();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    int handshakes() const { return handshakes_; }

private:
    void accept() {
        // The stream exists before there is a connection, because the accept fills its lowest
        // layer. The handler's copy of the pointer keeps it alive until then.
        auto stream = std::make_shared<Stream>(acceptor_.get_executor(), context_);
        acceptor_.async_accept(stream->lowest_layer(), [this, stream](const std::error_code& error) {
            if (error)
                return;
            // The handshake handler below does not hold the stream, so this list keeps it alive.
            // Without it the stream would be destroyed when this handler returns, closing the
            // connection in the middle of the handshake.
            kept_.push_back(stream);
            stream->async_handshake(asio::ssl::stream_base::server, [this](const std::error_code& failure) {
                if (!failure)
                    ++handshakes_;
            });
            // The next accept is armed without waiting for this handshake, so a slow client does
            // not hold up others. An accept error ends the loop above.
            accept();
        });
    }

    asio::ssl::context context_;
    asio::ip::tcp::acceptor acceptor_;
    std::vector<std::shared_ptr<Stream>> kept_;
    int handshakes_ = 0;
};

// A listener whose connections the kernel completes and nobody ever answers.
struct SilentListener {
    SilentListener(asio::io_context& io, const std::string& address) : acceptor(io, {asio::ip::make_address(address), 0}) {}
    std::uint16_t port() const { return acceptor.local_endpoint().port(); }

    // Whether the connection waiting in the queue ends (the dialer closed it) within `timeout`.
    bool pendingConnectionEnds(asio::io_context& io, std::chrono::milliseconds timeout) {
        asio::ip::tcp::socket socket(io);
        // This accept blocks, so a connection must already have been queued by an attempt of the
        // dialer. One that the dialer has since closed can still be taken from the queue, and its
        // end shows in the reads.
        acceptor.accept(socket);
        // From here on reads return at once, which lets the loop watch its deadline.
        socket.non_blocking(true);
        const auto deadline = Clock::now() + timeout;
        std::array<char, 4096> buffer{};
        while (Clock::now() < deadline) {
            std::error_code error;
            socket.read_some(asio::buffer(buffer), error);
            // The first reads may succeed with the client's opening TLS bytes, which are thrown
            // away. An end of file or a reset both count as closed; would_block means that the
            // connection is still open and quiet.
            if (error && error != asio::error::would_block)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    asio::ip::tcp::acceptor acceptor;
};

// A port on the address that nothing listens on.
std::uint16_t closedPort(asio::io_context& io, const std::string& address) {
    // The acceptor reserves a free port just long enough to learn its number. It closes on return,
    // so a later connection to that port is refused.
    asio::ip::tcp::acceptor probe(io, {asio::ip::make_address(address), 0});
    return probe.local_endpoint().port();
}

class AddressDialerTest : public ::testing::Test {
protected:
    struct Recorded {
        AddressDialer::Event event;
        double at;
    };

    // Dials the candidates on a strand of `io_`, runs until the outcome and `after` beyond it
    // (or `limit`), and keeps what happened.
    void dial(std::vector<AddressCandidate> candidates, std::chrono::milliseconds after = std::chrono::milliseconds(300),
              std::chrono::seconds limit = std::chrono::seconds(8)) {
        const AddressDialer::Strand strand(asio::any_io_executor(io_.get_executor()));
        // The context factory presents the phone's identity and pins the host's key, so a server
        // with any other identity, such as other_, cannot win the race.
        dialer_ = AddressDialer::create(
            std::move(candidates),
            [this] { return std::make_shared<asio::ssl::context>(TLSLink::clientParameters(phone_, host_.pin())); },
            strand, [this](const AddressDialer::Event& event) { events_.push_back({event, since(start_)}); },
            [this](AddressDialer::Outcome outcome) {
                // Counted rather than flagged, so that a second outcome would show up in the tests
                // that expect exactly one.
                ++completions_;
                completedAt_ = since(start_);
                outcome_ = std::move(outcome);
            });
        // Taken before the start is posted, so no event can be recorded at a negative time.
        start_ = Clock::now();
        asio::post(strand, [this] { dialer_->start(); });
        const auto hardStop = Clock::now() + limit;
        std::optional<Clock::time_point> settle;
        while (Clock::now() < hardStop) {
            // Waits at most 10 ms for one handler, so both deadlines are looked at even when
            // nothing happens on the sockets.
            io_.run_one_for(std::chrono::milliseconds(10));
            // The settling time is set once, at the first outcome. With the default, an outcome at
            // 0.75 s keeps the loop going until about 1.05 s, which gives surplus events or a
            // second outcome the chance to appear.
            if (completions_ > 0 && !settle)
                settle = Clock::now() + after;
            if (settle && Clock::now() >= *settle)
                break;
        }
    }

    std::vector<std::string> eventTexts() const {
        std::vector<std::string> texts;
        for (const Recorded& recorded : events_) {
            const char* kind = recorded.event.kind == Kind::opening        ? "opening"
                               : recorded.event.kind == Kind::otherMachine ? "otherMachine"
                                                                           : "noAnswer";
            std::string text = std::string(kind) + " " + recorded.event.candidate.description();
            // Only these two fixed details join the text. A system error's wording depends on the
            // platform, so it is left out here and compared on its own where it matters.
            if (recorded.event.detail == "timed out" || recorded.event.detail == "port 0")
                text += " " + recorded.event.detail;
            texts.push_back(text);
        }
        return texts;
    }

    double timeOf(std::size_t index) const { return events_.at(index).at; }

    DeviceIdentity host_ = DeviceIdentity::generate("host");
    DeviceIdentity phone_ = DeviceIdentity::generate("phone");
    DeviceIdentity other_ = DeviceIdentity::generate("other");
    // Declared before the dialer and the outcome, so it is destroyed after them; their sockets and
    // timers need a living context.
    asio::io_context io_;
    std::shared_ptr<AddressDialer> dialer_;
    Clock::time_point start_;
    std::vector<Recorded> events_;
    int completions_ = 0;
    // Stays at -1 when no outcome arrives, which would satisfy an upper bound on the time. The
    // tests therefore assert the number of completions before they trust it.
    double completedAt_ = -1;
    std::optional<AddressDialer::Outcome> outcome_;
};

// Scheduling slack on a busy machine: events may come this much after their time, never before.
constexpr double kLate = 0.3;

TEST_F(AddressDialerTest, TheFirstReadyConnectionWinsAfterEveryKindOfLoser) {
    SilentListener silent(io_, "127.0.0.3");
    TLSServer foreign(io_, "127.0.0.1", other_);
    TLSServer hostV6(io_, "::1", host_);
    TLSServer hostV4(io_, "127.0.0.1", host_);
    const std::vector<AddressCandidate> candidates = {
        {"127.0.0.2", closedPort(io_, "127.0.0.2"), AddressKind::global},
        {"127.0.0.3", silent.port(), AddressKind::global},
        {"127.0.0.1", foreign.port(), AddressKind::manual},
        {"127.0.0.1", 0, AddressKind::manual},
        {"::1", hostV6.port(), AddressKind::local},
        {"127.0.0.1", hostV4.port(), AddressKind::local},
    };
    // The default settling time also lets the winning server finish its side: in TLS 1.3 the
    // client is done first, and the server counts a handshake only once it has the client's last
    // message.
    dial(candidates);

    const std::vector<std::string> expected = {
        "opening 127.0.0.2:" + std::to_string(candidates[0].port),
        "noAnswer 127.0.0.2:" + std::to_string(candidates[0].port), // refused at once: the next opens at once
        "opening 127.0.0.3:" + std::to_string(candidates[1].port),
        "opening 127.0.0.1:" + std::to_string(candidates[2].port),
        "otherMachine 127.0.0.1:" + std::to_string(candidates[2].port),
        "opening 127.0.0.1:0",
        "noAnswer 127.0.0.1:0 port 0",
        "opening [::1]:" + std::to_string(candidates[4].port),
    };
    ASSERT_EQ(eventTexts(), expected);
    EXPECT_EQ(events_[1].event.detail, std::error_code(asio::error::connection_refused).message());
    // The closed port freed its slot in the same turn; the others kept the quarter-second stagger.
    EXPECT_LT(timeOf(2), kLate);
    EXPECT_GE(timeOf(3), 0.25);
    EXPECT_LT(timeOf(3), 0.25 + kLate);
    // The foreign server is turned down soon after 0.25 s, yet the next candidate waits until 0.5
    // s, because the silent attempt is still under way. A failure brings the next opening forward
    // only when no other attempt is running or a full set of attempts was holding it back.
    EXPECT_GE(timeOf(5), 0.5);
    // Port 0 fails at about 0.5 s, and again the silent attempt keeps the stagger in force.
    EXPECT_GE(timeOf(7), 0.75);
    EXPECT_LT(timeOf(7), 0.75 + kLate);

    ASSERT_EQ(completions_, 1);
    // Gives null if the race ended unreachable, which the next line turns into a failure before
    // the pointer is used.
    const auto* connected = std::get_if<AddressDialer::Connected>(&*outcome_);
    ASSERT_TRUE(connected);
    EXPECT_EQ(connected->candidate, candidates[4]);
    EXPECT_LT(completedAt_, 0.75 + kLate);
    EXPECT_TRUE(dialer_->isFinished());

    // The winner is a TLS 1.3 link to the pinned host, and it carries data.
    SSL* ssl = connected->link.stream->native_handle();
    EXPECT_EQ(TLSLink::peerPin(ssl), host_.pin());
    EXPECT_EQ(TLSLink::negotiatedVersion(ssl), 0x0304);
    EXPECT_EQ(hostV6.handshakes(), 1);
    // The sixth candidate would have been due at 1.0 s. The win at about 0.75 s cancels it, so it
    // has no opening event either.
    EXPECT_EQ(hostV4.handshakes(), 0);
    // The silent loser's connection was closed when the race was won.
    EXPECT_TRUE(silent.pendingConnectionEnds(io_, std::chrono::seconds(2)));
}

TEST_F(AddressDialerTest, SixSilentCandidatesFollowTheStaggeredTimelineAndEndUnreachable) {
    std::vector<std::unique_ptr<SilentListener>> listeners;
    std::vector<AddressCandidate> candidates;
    for (int i = 0; i < 6; ++i) {
        listeners.push_back(std::make_unique<SilentListener>(io_, "127.0.0." + std::to_string(10 + i)));
        candidates.push_back({"127.0.0." + std::to_string(10 + i), listeners.back()->port(), AddressKind::local});
    }
    dial(candidates);

    // (event, candidate index, due time)
    struct Due {
        Kind kind;
        int index;
        double at;
    };
    // Three limits show here. At most four attempts run at once, so candidate 4 is not opened at
    // 1.0 s but at 2.5 s, when candidate 0 frees its slot. An attempt lasts 2.5 s: candidate 1
    // runs from 0.25 to 2.75. The whole race ends at 4.0 s, which cuts off candidates 4 and 5
    // after 1.5 s and 1.25 s.
    const std::vector<Due> timeline = {
        {Kind::opening, 0, 0},     {Kind::opening, 1, 0.25},  {Kind::opening, 2, 0.5},   {Kind::opening, 3, 0.75},
        {Kind::noAnswer, 0, 2.5},  {Kind::opening, 4, 2.5},   {Kind::noAnswer, 1, 2.75}, {Kind::opening, 5, 2.75},
        {Kind::noAnswer, 2, 3.0},  {Kind::noAnswer, 3, 3.25}, {Kind::noAnswer, 4, 4.0},  {Kind::noAnswer, 5, 4.0},
    };
    ASSERT_EQ(events_.size(), timeline.size());
    for (std::size_t i = 0; i < timeline.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events_[i].event.kind, timeline[i].kind);
        EXPECT_EQ(events_[i].event.candidate, candidates[static_cast<std::size_t>(timeline[i].index)]);
        if (timeline[i].kind == Kind::noAnswer) {
            EXPECT_EQ(events_[i].event.detail, "timed out");
        }
        // The hundredth of a second below absorbs rounding between the dialer's timers and this
        // clock; lateness gets the wider allowance.
        EXPECT_GE(events_[i].at, timeline[i].at - 0.01);
        EXPECT_LT(events_[i].at, timeline[i].at + kLate);
    }
    ASSERT_EQ(completions_, 1);
    EXPECT_TRUE(std::holds_alternative<AddressDialer::Unreachable>(*outcome_));
    EXPECT_GE(completedAt_, 4.0 - 0.01);
    for (auto& listener : listeners)
        EXPECT_TRUE(listener->pendingConnectionEnds(io_, std::chrono::seconds(2)));
}

TEST_F(AddressDialerTest, OneSilentCandidateIsUnreachableAtItsOwnLimit) {
    SilentListener silent(io_, "127.0.0.3");
    dial({{"127.0.0.3", silent.port(), AddressKind::local}});
    EXPECT_EQ(eventTexts(), (std::vector<std::string>{"opening 127.0.0.3:" + std::to_string(silent.port()),
                                                      "noAnswer 127.0.0.3:" + std::to_string(silent.port()) +
                                                          " timed out"}));
    ASSERT_EQ(completions_, 1);
    EXPECT_TRUE(std::holds_alternative<AddressDialer::Unreachable>(*outcome_));
    // With nothing left to open, the race ends with its last attempt at 2.5 s instead of running
    // on to the 4.0 s limit.
    EXPECT_GE(completedAt_, 2.5 - 0.01);
    EXPECT_LT(completedAt_, 2.5 + kLate);
}

TEST_F(AddressDialerTest, NothingToDialIsUnreachableAtOnce) {
    // Even an empty list reports through the completion handler, so a caller can wait for the
    // outcome in the same way.
    dial({});
    EXPECT_TRUE(events_.empty());
    ASSERT_EQ(completions_, 1);
    EXPECT_TRUE(std::holds_alternative<AddressDialer::Unreachable>(*outcome_));
    EXPECT_LT(completedAt_, kLate);
}

TEST_F(AddressDialerTest, PortZeroOpensTheNextAtOnceWhenNothingElseRuns) {
    TLSServer host(io_, "127.0.0.1", host_);
    // In the first test a silent attempt was still running when port 0 failed. Here the failed
    // candidate was the only one, so the second does not have to wait for its turn in the stagger.
    dial({{"127.0.0.1", 0, AddressKind::manual}, {"127.0.0.1", host.port(), AddressKind::local}});
    ASSERT_EQ(eventTexts(), (std::vector<std::string>{"opening 127.0.0.1:0", "noAnswer 127.0.0.1:0 port 0",
                                                      "opening 127.0.0.1:" + std::to_string(host.port())}));
    EXPECT_LT(timeOf(2), kLate);
    ASSERT_EQ(completions_, 1);
    EXPECT_TRUE(std::holds_alternative<AddressDialer::Connected>(*outcome_));
}

TEST_F(AddressDialerTest, CancellingClosesEveryConnectionAndGivesNoOutcome) {
    SilentListener first(io_, "127.0.0.3"), second(io_, "127.0.0.4");
    // Drives a dialer of its own instead of using dial(), whose loop waits for an outcome, and
    // after a cancel none is due.
    const AddressDialer::Strand strand(asio::any_io_executor(io_.get_executor()));
    int completions = 0;
    std::vector<Kind> kinds;
    auto dialer = AddressDialer::create(
        {{"127.0.0.3", first.port(), AddressKind::local}, {"127.0.0.4", second.port(), AddressKind::local}},
        [this] { return std::make_shared<asio::ssl::context>(TLSLink::clientParameters(phone_, host_.pin())); }, strand,
        [&](const AddressDialer::Event& event) { kinds.push_back(event.kind); },
        [&](AddressDialer::Outcome) { ++completions; });
    asio::post(strand, [&] { dialer->start(); });
    // Both attempts under way: the second opens when the first has not answered for a while.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (kinds.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        io_.run_for(std::chrono::milliseconds(5));
        // A context that runs out of work stops, and later runs would return at once. Restarting
        // it inside the loop also leaves it ready for the cancel posted below.
        if (io_.stopped())
            io_.restart();
    }
    ASSERT_EQ(kinds.size(), 2u);
    // Posted to the strand like the start, so it cannot overlap one of the dialer's own handlers.
    asio::post(strand, [&] { dialer->cancel(); });
    io_.run_for(std::chrono::milliseconds(3000)); // past both attempts' limits: nothing more happens
    // Left alone, the attempts would have timed out at about 2.5 s and 2.75 s. The cancel comes
    // soon after 0.25 s and the run lasts 3 s more, so a timer left running would have added a
    // noAnswer here.
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::opening, Kind::opening}));
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(first.pendingConnectionEnds(io_, std::chrono::seconds(1)));
    EXPECT_TRUE(second.pendingConnectionEnds(io_, std::chrono::seconds(1)));
}

TEST_F(AddressDialerTest, AHostRefusingThePhonesKeyIsNoOtherMachine) {
    // The expected host, but one that admits nobody. In TLS 1.3 the phone's handshake may
    // complete before the refusal arrives; either way the host is not taken for another machine.
    asio::ssl::context refusing = TLSLink::hostParameters(host_, [](const KeyPin&) { return false; });
    asio::ip::tcp::acceptor acceptor(io_, {asio::ip::make_address("127.0.0.1"), 0});
    // This local pointer keeps the stream alive for the whole dial, since the handshake handler
    // does not hold it. The context it was made from lives just as long.
    auto served = std::make_shared<Stream>(io_, refusing);
    acceptor.async_accept(served->lowest_layer(), [served](const std::error_code& error) {
        if (!error)
            served->async_handshake(asio::ssl::stream_base::server, [](const std::error_code&) {});
    });
    dial({{"127.0.0.1", acceptor.local_endpoint().port(), AddressKind::local}});
    ASSERT_EQ(completions_, 1);
    for (const Recorded& recorded : events_)
        EXPECT_NE(recorded.event.kind, Kind::otherMachine);
    // Both endings are accepted, as their order depends on when the refusal arrives. If the phone
    // did not connect, the last event has to be a plain noAnswer.
    if (!std::holds_alternative<AddressDialer::Connected>(*outcome_)) {
        EXPECT_EQ(events_.back().event.kind, Kind::noAnswer);
    }
}

} // namespace
} // namespace skarvo
