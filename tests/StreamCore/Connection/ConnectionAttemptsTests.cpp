// ConnectionAttemptsTests.cpp
//
// The retry policy over a list of candidates: what each failure leads to, the delays on one
// candidate, and which failure is shown in the end.
#include "StreamCore/Connection/ConnectionAttempts.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace skarvo {
namespace {

using Attempts = ConnectionAttempts<std::string>;
using Failure = ClientHandshake::Failure;

// Writes an answer as one line that the tables can compare. For giving up it keeps only the
// failure's kind, so details such as which host error it was do not show here.
std::string text(const Attempts::Next& next) {
    std::ostringstream out;
    if (const auto* connect = std::get_if<Attempts::Connect>(&next))
        out << "connect " << connect->candidate << " after " << connect->after.count();
    else
        out << "give up " << static_cast<int>(std::get<Attempts::GiveUp>(next).failure.kind());
    return out.str();
}

// Must give the same text as the second branch of text(), or no expected line for giving up would
// match.
std::string giveUp(Failure::Kind kind) { return "give up " + std::to_string(static_cast<int>(kind)); }

// The answers to the failures, one after another.
std::vector<std::string> run(std::vector<std::string> candidates, const std::vector<Failure>& failures) {
    // One object takes all the failures of a case, since the retry count, the current candidate
    // and the failure to show carry over from one answer to the next. The list must not be empty,
    // because make() then returns nothing to dereference.
    Attempts attempts = *Attempts::make(std::move(candidates));
    std::vector<std::string> answers;
    for (const Failure& failure : failures)
        answers.push_back(text(attempts.next(failure)));
    return answers;
}

TEST(ConnectionAttempts, RetriesAClosedConnectionWithDoublingDelaysThenGivesUpWithTheMostTellingFailure) {
    const Failure closed = Failure::closedBeforeWelcome(), unreachable = Failure::unreachable(),
                  untrusted = Failure::untrustedHost();
    struct Case {
        const char* name;
        std::vector<std::string> candidates;
        std::vector<Failure> failures;
        std::vector<std::string> expected;
    };
    // A closed connection is tried again on the same candidate after 0.5, 1 and 2 seconds; the
    // fourth close moves on to the next candidate without delay, or gives up if there is none. The
    // count starts afresh there, so five closes over two candidates end with "connect b after
    // 0.5". Unreachable and untrusted hosts are not retried. An untrusted host is still the one
    // shown when closes or an unreachable candidate follow, while an unreachable one gives way to
    // a later close. The remaining failures give up even with candidates left.
    const Case cases[] = {
        {"one candidate closing every time",
         {"a"},
         {closed, closed, closed, closed},
         {"connect a after 0.5", "connect a after 1", "connect a after 2", giveUp(Failure::Kind::closedBeforeWelcome)}},
        {"untrusted, then unreachable",
         {"a", "b"},
         {untrusted, unreachable},
         {"connect b after 0", giveUp(Failure::Kind::untrustedHost)}},
        {"unreachable, then closing four times",
         {"a", "b"},
         {unreachable, closed, closed, closed, closed},
         {"connect b after 0", "connect b after 0.5", "connect b after 1", "connect b after 2",
          giveUp(Failure::Kind::closedBeforeWelcome)}},
        {"untrusted outranks a later close",
         {"a", "b"},
         {untrusted, closed, closed, closed, closed},
         {"connect b after 0", "connect b after 0.5", "connect b after 1", "connect b after 2",
          giveUp(Failure::Kind::untrustedHost)}},
        {"retries are counted per candidate",
         {"a", "b"},
         {closed, closed, closed, closed, closed},
         {"connect a after 0.5", "connect a after 1", "connect a after 2", "connect b after 0", "connect b after 0.5"}},
        {"only unreachable", {"a"}, {unreachable}, {giveUp(Failure::Kind::unreachable)}},
        {"a refused key gives up at once",
         {"a", "b", "c"},
         {Failure::keyRefused()},
         {giveUp(Failure::Kind::keyRefused)}},
        {"a host error gives up at once",
         {"a", "b"},
         {Failure::hostError(HostError::notPaired())},
         {giveUp(Failure::Kind::hostError)}},
        {"a version mismatch gives up at once", {"a", "b"}, {Failure::versionMismatch(99)}, {giveUp(Failure::Kind::versionMismatch)}},
        {"an unexpected message gives up at once",
         {"a", "b"},
         {Failure::unexpected(ControlMessage::Kind::pong)},
         {giveUp(Failure::Kind::unexpected)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.candidates, c.failures), c.expected);
    }
}

TEST(ConnectionAttempts, GivesUpWithTheHostsOwnErrorAndChangesNothing) {
    Attempts attempts = *Attempts::make({"a", "b"});
    EXPECT_EQ(attempts.current(), "a");
    const Attempts::Next next = attempts.next(Failure::hostError(HostError::replaced()));
    // Compares the whole failure, so the host's own error has to arrive unchanged and not merely
    // as a failure of the same kind.
    EXPECT_EQ(std::get<Attempts::GiveUp>(next).failure, Failure::hostError(HostError::replaced()));
    // Giving up does not move on to "b": the current candidate is still the one that the host
    // answered on.
    EXPECT_EQ(attempts.current(), "a");
    // Without candidates there is nothing to attempt, so make() returns no object.
    EXPECT_FALSE(Attempts::make({}));
}

} // namespace
} // namespace skarvo
