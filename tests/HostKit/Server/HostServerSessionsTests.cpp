// HostServerSessionsTests.cpp
//
// Admission limits, the handshake throttle, the event sink, the pairing window and revocation,
// driven through fake sessions: connections are admitted with the address the test names, and
// the sessions report events as real ones do, from outside the main executor.
#include "Support/HostServerTestAccess.hpp"
#include "HostServerTestSupport.hpp"

#include "HostKit/Platform/HostLog.hpp"
#include "HostKit/Trust/HostTrust.hpp"

namespace skarvo::test {
namespace {

using namespace std::chrono_literals;
using Kind = HostEvent::Kind;

// Every byte of the ID is the seed and every byte of the key pin is the seed plus 100, so seed 1
// gives an ID of 1s and a pin of 101s. Different seeds therefore never share an ID or a pin, and
// the same seed with the same name gives an equal record each time.
PairedDevice device(std::uint8_t seed, const std::string& name) {
    Bytes id(PeerID::byteCount, seed);
    Bytes pin(KeyPin::byteCount, static_cast<std::uint8_t>(seed + 100));
    return PairedDevice(*PeerID::fromBytes(id), name, *KeyPin::fromBytes(pin), Date{1000.0 + seed});
}

// Sessions are addressed by index into `sessions`, in the order the server made them, while the
// server numbers them from 1, so index 0 carries session ID 1. Evicted or closed fakes stay in the
// vector, which keeps every index valid for the whole test.
class HostServerSessions : public HostServerFixture {
protected:
    void SetUp() override {
        // The phones must be in the store, because an authorisation is accepted only for a device
        // whose record is stored there.
        RecordList<PairedDevice>::pairedDevices(store).save({phoneA, phoneB});
        makeServer();
        start();
        // `admit` needs a listener endpoint to connect to, so no test may begin before the server
        // reports that it listens. Clearing the events afterwards lets the tests count from zero.
        ASSERT_TRUE(waitForCount(Kind::listening, 1));
        clearEvents();
    }

    // Reports from the session and waits until the main executor has handled it.
    void report(std::size_t index, const HostEvent& event, std::optional<std::uint64_t> generation = std::nullopt) {
        // The vector belongs to the main executor, so only the lookup runs there. The report
        // itself must come from the test thread, as a real session's would. `at` throws on a bad
        // index instead of reading past the end.
        std::shared_ptr<FakeSession> session;
        onMain([&] { session = sessions.at(index); });
        session->report(event, generation);
        onMain([] {}); // the report was posted before this, so it has run
    }

    // The round trip through the main executor also lets work queued there earlier finish before
    // the caller reads the fake's counters.
    std::shared_ptr<FakeSession> session(std::size_t index) {
        std::shared_ptr<FakeSession> found;
        onMain([&] { found = sessions.at(index); });
        return found;
    }

    // Sessions the server has neither asked to go nor seen authorised, as their fakes show.
    std::vector<std::int64_t> pending() {
        std::vector<std::int64_t> ids;
        onMain([&] {
            for (const auto& session : sessions)
                if (session->evicts + session->closes + session->replaces == 0 &&
                    !authorised.contains(session->parameters.sessionID))
                    ids.push_back(session->parameters.sessionID);
        });
        return ids;
    }

    // Reports an authorisation and remembers it.
    void authorise(std::size_t index, const PairedDevice& device) {
        // `pending` knows about authorisations only through this set. A test that reports
        // `ClientAuthorized` directly would still see that session listed as pending.
        onMain([&] { authorised.insert(sessions.at(index)->parameters.sessionID); });
        report(index, HostEvent{HostEvent::ClientAuthorized{device, 15}});
    }

    std::set<std::int64_t> authorised; // on the main executor

    // Member initialisers run before `SetUp`, so both records exist by the time it saves them.
    PairedDevice phoneA = device(1, "Phone A");
    PairedDevice phoneB = device(2, "Phone B");
};

TEST_F(HostServerSessions, AThirdPendingConnectionFromOneAddressEvictsTheOlderOfTheTwo) {
    admit(ipv4(192, 0, 2, 10));
    admit(ipv4(192, 0, 2, 10));
    admit(ipv4(192, 0, 2, 10));
    // The limit for one address is two pending connections. The third arrival pushes out session
    // ID 1 and leaves IDs 2 and 3.
    EXPECT_EQ(session(0)->evicts, 1);
    EXPECT_EQ(session(1)->evicts, 0);
    EXPECT_EQ(pending(), (std::vector<std::int64_t>{2, 3}));

    // An authorised session from the address does not count.
    authorise(1, phoneA);
    // With ID 2 authorised, only ID 3 is pending from this address. The new ID 4 makes two, which
    // is within the limit, so nobody is evicted.
    admit(ipv4(192, 0, 2, 10));
    EXPECT_EQ(session(2)->evicts, 0);
    EXPECT_EQ(pending(), (std::vector<std::int64_t>{3, 4}));
}

TEST_F(HostServerSessions, AFifthPendingConnectionEvictsTheOldestPendingOne) {
    // Four different addresses keep the limit per address out of play, so only the overall limit
    // of four pending connections is tested.
    for (std::uint8_t host = 1; host <= 4; ++host)
        admit(ipv4(192, 0, 2, host));
    EXPECT_EQ(pending().size(), 4U);
    admit(ipv4(192, 0, 2, 5));
    EXPECT_EQ(session(0)->evicts, 1);
    for (std::size_t index = 1; index < 5; ++index)
        EXPECT_EQ(session(index)->evicts, 0);
    EXPECT_EQ(pending(), (std::vector<std::int64_t>{2, 3, 4, 5}));
}

TEST_F(HostServerSessions, OneConnectionCanEvictFromItsAddressAndOverall) {
    admit(ipv4(192, 0, 2, 1));
    admit(ipv4(192, 0, 2, 2));
    admit(ipv4(192, 0, 2, 3));
    admit(ipv4(192, 0, 2, 7));
    admit(ipv4(192, 0, 2, 7));
    // Both limits apply to one arrival, the address first. Before it, IDs 1 to 5 are pending;
    // dropping 4 still leaves four others, so with ID 6 there would be five and the oldest must go
    // too.
    admit(ipv4(192, 0, 2, 7)); // evicts 4 (its address), then 1 (oldest of 1, 2, 3, 5)
    EXPECT_EQ(session(3)->evicts, 1);
    EXPECT_EQ(session(0)->evicts, 1);
    EXPECT_EQ(session(1)->evicts + session(2)->evicts + session(4)->evicts, 0);
    // Six connections less two evictions leave exactly the four allowed.
    EXPECT_EQ(pending(), (std::vector<std::int64_t>{2, 3, 5, 6}));
}

TEST_F(HostServerSessions, MakingRoomEvictsAConnectionStillInTLSBeforeOneThatFinishedIt) {
    for (std::uint8_t host = 1; host <= 4; ++host)
        admit(ipv4(192, 0, 2, host));
    // `ClientConnected` marks the end of TLS, not an authorisation, so this session still takes up
    // one of the four pending places.
    report(0, HostEvent{HostEvent::ClientConnected{}}); // the oldest finished TLS: maybe the phone
    admit(ipv4(192, 0, 2, 5));
    EXPECT_EQ(session(0)->evicts, 0);
    // Index 0 is older but past TLS, so the choice falls on index 1, the oldest connection still
    // in TLS.
    EXPECT_EQ(session(1)->evicts, 1);

    // With every pending connection past TLS, the oldest goes.
    for (std::size_t index = 2; index < 5; ++index)
        report(index, HostEvent{HostEvent::ClientConnected{}});
    admit(ipv4(192, 0, 2, 6));
    EXPECT_EQ(session(0)->evicts, 1);
}

TEST_F(HostServerSessions, MakingRoomEvictsAConnectionThatNeverSpokeBeforeOneInTLS) {
    // Oldest first: a phone that started its handshake, then three that only hold a place.
    for (std::uint8_t host = 1; host <= 4; ++host)
        admit(ipv4(192, 0, 2, host));
    // `spoken` is atomic, so the test thread may set it directly. The server reads it through
    // `hasPeerSpoken` when it has to choose whom to evict.
    session(0)->spoken = true;
    admit(ipv4(192, 0, 2, 5));
    EXPECT_EQ(session(0)->evicts, 0);
    EXPECT_EQ(session(1)->evicts, 1);

    // When all spoke, one still in TLS goes before one past it.
    for (std::size_t index = 2; index < 5; ++index)
        session(index)->spoken = true;
    report(0, HostEvent{HostEvent::ClientConnected{}});
    admit(ipv4(192, 0, 2, 6));
    EXPECT_EQ(session(0)->evicts, 0);
    EXPECT_EQ(session(2)->evicts, 1);
}

TEST_F(HostServerSessions, AConnectionEvictedToMakeRoomDoesNotCountAgainstItsAddress) {
    const Bytes phone = ipv4(192, 0, 2, 60);
    // Twelve rounds is more than the ten failures that block an address, so counting evictions as
    // failures would show up before the loop ends.
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        admit(phone);
        // Each round makes five sessions, so the phone has index 0 in the first round, 5 in the
        // second and 55 in the last.
        const std::size_t phoneSession = sessions.size() - 1;
        // The phone and four others make five pending connections, and the phone is the oldest, so
        // the fourth flood connection evicts it. The last address byte runs from 1 to 48 without
        // repeats, so no flood address gathers more than one failure.
        for (std::uint8_t host = 1; host <= 4; ++host)
            admit(ipv4(198, 51, 100, static_cast<std::uint8_t>(round * 4 + host))); // the flood
        ASSERT_EQ(session(phoneSession)->evicts, 1);
        report(phoneSession, HostEvent{HostEvent::ClientDisconnected{}});
        // Ending the flood's sessions too empties the pending list, so that the next round again
        // starts with the phone as the oldest.
        for (std::size_t index = phoneSession + 1; index < phoneSession + 5; ++index)
            report(index, HostEvent{HostEvent::ClientDisconnected{}});
    }
    onMain([&] {
        EXPECT_FALSE(HostServerTestAccess::throttle(*server).blockedUntil().contains(phone));
        EXPECT_FALSE(HostServerTestAccess::throttle(*server).failures().contains(phone));
    });
    std::size_t made = 0;
    onMain([&] { made = sessions.size(); });
    admit(phone);
    // By now 60 sessions exist. A blocked address would be turned away without a new one, so the
    // count shows whether the phone got in.
    onMain([&] { EXPECT_EQ(sessions.size(), made + 1) << "the phone is not blocked for having been evicted"; });
}

TEST_F(HostServerSessions, TenFailedHandshakesBlockAnAddressUntilOneIsAuthorised) {
    // The IPv6 loopback address is fifteen zero bytes followed by a 1. The connection really comes
    // over IPv4; only the address that admission sees is replaced.
    const Bytes ipv6Loopback = [] {
        Bytes bytes(16, 0);
        bytes[15] = 1;
        return bytes;
    }();
    const Bytes address = ipv4(192, 0, 2, 20);
    for (int attempt = 0; attempt < 10; ++attempt) {
        admit(address);
        // A disconnect before any authorisation is what counts as a failed handshake. Each session
        // ends before the next arrives, so the pending limits never evict one, which would keep it
        // from counting.
        report(sessions.size() - 1, HostEvent{HostEvent::ClientDisconnected{}});
    }
    std::size_t made = 0;
    onMain([&] { made = sessions.size(); });
    // A refused connection makes no session, so the eleventh attempt must leave `sessions` at its
    // earlier size.
    admit(address);
    onMain([&] { EXPECT_EQ(sessions.size(), made) << "the blocked address gets no session"; });
    admit(ipv6Loopback);
    onMain([&] { EXPECT_EQ(sessions.size(), made + 1) << "::1 is never blocked"; });

    // Nine more failures from another address do not block it; loopback failures never count.
    const Bytes other = ipv4(192, 0, 2, 21);
    // Nine is one short of the threshold, which pins the limit at exactly ten. It also shows that
    // failures are counted for each address separately.
    for (int attempt = 0; attempt < 9; ++attempt) {
        admit(other);
        report(sessions.size() - 1, HostEvent{HostEvent::ClientDisconnected{}});
    }
    onMain([&] {
        EXPECT_TRUE(HostServerTestAccess::throttle(*server).blockedUntil().contains(address));
        EXPECT_FALSE(HostServerTestAccess::throttle(*server).blockedUntil().contains(other));
        EXPECT_FALSE(HostServerTestAccess::throttle(*server).failures().contains(ipv6Loopback));
    });

    // The block ends 60 s later; an authorisation from the address clears its record.
    advanceUptime(61s);
    admit(address);
    report(sessions.size() - 1, HostEvent{HostEvent::ClientAuthorized{phoneA, 15}});
    onMain([&] {
        EXPECT_FALSE(HostServerTestAccess::throttle(*server).blockedUntil().contains(address));
        EXPECT_FALSE(HostServerTestAccess::throttle(*server).failures().contains(address));
    });
}

TEST_F(HostServerSessions, EachRefusalLeavesOneLineWithTheAddressAndTheCause) {
    if (!HostLog::isEnabled(LogLevel::info))
        GTEST_SKIP() << "SKARVO_LOG hides info lines";
    testing::internal::CaptureStderr();
    const Bytes flooding = ipv4(192, 0, 2, 30);
    for (int attempt = 0; attempt < 10; ++attempt) {
        admit(flooding);
        report(sessions.size() - 1, HostEvent{HostEvent::ClientDisconnected{}});
    }
    // This refusal creates no session. The ten failures took indices 0 to 9, so the next admitted
    // connection is index 10.
    admit(flooding);                                                            // throttled
    admit(ipv4(192, 0, 2, 31));                                                 // session 10
    admit(ipv4(192, 0, 2, 32));                                                 // session 11
    admit(ipv4(192, 0, 2, 33));                                                 // session 12
    report(10, HostEvent{HostEvent::ClientAuthorized{phoneA, 15}});
    report(11, HostEvent{HostEvent::ClientAuthorized{phoneB, 15}});             // replaces 10
    report(12, HostEvent{HostEvent::MalformedData{"bad length"}});
    report(12, HostEvent{HostEvent::ClientRefused{HostHandshakeRefusal::notPaired()}});
    report(11, HostEvent{HostEvent::ClientTimedOut{}});
    // The timeout report alone does not make the server forget session 11. It is still phone B's
    // session, so revoking the phone writes a second line for the same address.
    onMain([&] { server->revokeDevice(phoneB.id); });
    const std::string log = testing::internal::GetCapturedStderr();

    // The lines are searched for one by one, so their order is not checked.
    const char* expected[] = {
        "skarvo[refusal] info: 192.0.2.30: throttled address\n",
        "skarvo[refusal] info: 192.0.2.31: session replaced by another phone\n",
        "skarvo[refusal] info: 192.0.2.33: malformed frame\n",
        "skarvo[refusal] info: 192.0.2.33: refused: not paired\n",
        "skarvo[refusal] info: 192.0.2.32: silent phone timed out\n",
        "skarvo[refusal] info: 192.0.2.32: session of a revoked device\n",
    };
    std::size_t lines = 0;
    for (const char* line : expected) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "in:\n" << log;
        lines += 1;
    }
    std::size_t refusalLines = 0;
    for (std::size_t at = log.find("skarvo[refusal]"); at != std::string::npos; at = log.find("skarvo[refusal]", at + 1))
        ++refusalLines;
    // Equal totals rule out duplicates and extra lines. The ten plain handshake failures must
    // therefore have left no refusal line of their own.
    EXPECT_EQ(refusalLines, lines) << log;
}

TEST_F(HostServerSessions, PairingConnectionsAndStreamsEachLeaveOneInfoLineWithNamesOnly) {
    if (!HostLog::isEnabled(LogLevel::info))
        GTEST_SKIP() << "SKARVO_LOG hides info lines";
    testing::internal::CaptureStderr();
    admit(ipv4(192, 0, 2, 40));
    report(0, HostEvent{HostEvent::DevicePaired{phoneA}});
    report(0, HostEvent{HostEvent::ClientAuthorized{phoneA, 15}});
    HostStreamInfo info;
    // The line break in the title must come out as a single space, or a window title could split
    // one log entry into two.
    info.windowTitle = "Notes\n— draft";
    info.appName = "Editor";
    report(0, HostEvent{HostEvent::StreamStarted{info}});
    report(0, HostEvent{HostEvent::StreamStopped{}});
    report(0, HostEvent{HostEvent::StreamStopped{}}); // nothing was streaming: no second line
    report(0, HostEvent{HostEvent::ClientDisconnected{}});
    // A connection that never authorised leaves no "disconnected" line.
    admit(ipv4(192, 0, 2, 41));
    report(1, HostEvent{HostEvent::ClientDisconnected{}});
    const std::string log = testing::internal::GetCapturedStderr();

    const std::string expected = "skarvo[session] info: paired phone \"Phone A\"\n"
                                 "skarvo[session] info: phone \"Phone A\" connected from 192.0.2.40\n"
                                 "skarvo[session] info: stream started for phone \"Phone A\": window \"Notes — draft\" of \"Editor\"\n"
                                 "skarvo[session] info: stream ended for phone \"Phone A\"\n"
                                 "skarvo[session] info: phone \"Phone A\" disconnected\n";
    std::string sessionLines;
    for (std::size_t at = log.find("skarvo[session]"); at != std::string::npos; at = log.find("skarvo[session]", at + 1))
        sessionLines += log.substr(at, log.find('\n', at) + 1 - at);
    EXPECT_EQ(sessionLines, expected) << log;
    EXPECT_EQ(log.find(phoneA.pin.description()), std::string::npos) << "the phone's key reached the log";
}

TEST_F(HostServerSessions, AuthorisationSetsTheClientAndReplacesOrClosesTheActiveSession) {
    admit(ipv4(192, 0, 2, 1));
    report(0, HostEvent{HostEvent::ClientAuthorized{phoneA, 15}});
    EXPECT_EQ(state().client, std::optional<PairedDevice>(phoneA));
    EXPECT_EQ(count(Kind::clientAuthorized), 1U);

    // Another phone: the first one is told it was replaced.
    admit(ipv4(192, 0, 2, 2));
    report(1, HostEvent{HostEvent::ClientAuthorized{phoneB, 15}});
    // `replace` and `close` are separate calls: a different phone taking over causes the first,
    // the same phone returning causes the second, and a session gets only one of them.
    EXPECT_EQ(session(0)->replaces, 1);
    EXPECT_EQ(session(0)->closes, 0);
    EXPECT_EQ(state().client, std::optional<PairedDevice>(phoneB));

    // The same phone again: its earlier session just closes.
    admit(ipv4(192, 0, 2, 2));
    report(2, HostEvent{HostEvent::ClientAuthorized{phoneB, 15}});
    EXPECT_EQ(session(1)->closes, 1);
    EXPECT_EQ(session(1)->replaces, 0);

    // The replaced session's later events no longer touch the state.
    report(0, HostEvent{HostEvent::ClientDisconnected{}});
    EXPECT_EQ(state().client, std::optional<PairedDevice>(phoneB));
    // Session 2 is the active one, so its disconnect, unlike that of session 0, clears the client.
    report(2, HostEvent{HostEvent::ClientDisconnected{}});
    EXPECT_FALSE(state().client);
}

TEST_F(HostServerSessions, AnAuthorisationOfADeviceNoLongerStoredIsDroppedAndClosed) {
    admit(ipv4(192, 0, 2, 1));
    // The ID and the pin still match the stored phone and only the name differs. The reported
    // record must equal the stored one in full, not just share its ID.
    PairedDevice renamed = phoneA;
    renamed.name = "Renamed";
    report(0, HostEvent{HostEvent::ClientAuthorized{renamed, 15}});
    EXPECT_EQ(session(0)->closes, 1);
    EXPECT_EQ(count(Kind::clientAuthorized), 0U);
    EXPECT_FALSE(state().client);
}

TEST_F(HostServerSessions, OnlyTheActiveSessionMovesTheStreamState) {
    admit(ipv4(192, 0, 2, 1));
    admit(ipv4(192, 0, 2, 2));
    report(0, HostEvent{HostEvent::ClientAuthorized{phoneA, 15}});
    HostStreamInfo info;
    info.windowTitle = "Editor";
    // Session 1 is still pending. Its event reaches the event sink, but the state follows only the
    // authorised session 0.
    report(1, HostEvent{HostEvent::StreamStarted{info}});
    EXPECT_FALSE(state().stream);
    EXPECT_EQ(count(Kind::streamStarted), 1U) << "still passed on";
    report(0, HostEvent{HostEvent::StreamStarted{info}});
    EXPECT_EQ(state().stream, std::optional<HostStreamInfo>(info));
    report(0, HostEvent{HostEvent::WindowVisibilityChanged{false}});
    EXPECT_EQ(state().isStreamedWindowOnScreen, std::optional<bool>(false));
    report(0, HostEvent{HostEvent::StreamStopped{}});
    EXPECT_FALSE(state().stream);
    // Stopping the stream clears the visibility as well, so that no stale value is left for the
    // next stream.
    EXPECT_FALSE(state().isStreamedWindowOnScreen);
}

TEST_F(HostServerSessions, ClipboardSettingsReachEverySessionOnlyWhenTheyChange) {
    admit(ipv4(192, 0, 2, 1));
    // Applying the current value must reach no session. The step after it relies on the initial
    // setting being something other than `off`.
    const ClipboardSettings current = state().clipboard;
    onMain([&] { server->setClipboardSettings(current); });
    EXPECT_TRUE(session(0)->clipboard.empty());
    onMain([&] { server->setClipboardSettings(ClipboardSettings::off); });
    EXPECT_EQ(session(0)->clipboard, std::vector<ClipboardSettings>{ClipboardSettings::off});
    EXPECT_EQ(state().clipboard, ClipboardSettings::off);
    admit(ipv4(192, 0, 2, 2));
    // A session made after the change gets the setting through its parameters, not through a call
    // to `applyClipboardSettings`.
    EXPECT_EQ(session(1)->parameters.clipboardSettings, ClipboardSettings::off);
}

// The pairing window's tests run on timers they advance by hand.
class HostServerPairingWindow : public HostServerSessions {
protected:
    void SetUp() override {
        // The timers must exist before the base `SetUp` runs, because `makeServer` hands their
        // factory to the server only if they are already set.
        fakeTimers = std::make_shared<FakeMainTimers>();
        HostServerSessions::SetUp();
    }

    // The timers are moved on the main executor, where the server's state lives, so a test can
    // check the result as soon as this returns.
    void advance(std::chrono::nanoseconds by) {
        onMain([&] { fakeTimers->advance(by); });
    }
};

TEST_F(HostServerPairingWindow, PairingOutcomesEndOnlyTheWindowTheyWereCheckedAgainst) {
    onMain([&] { server->openPairingWindow(); });
    // Window 1 opens at 0 s and would end at 120 s. Window 2 opens at 60 s and ends at 180 s.
    advance(60s);
    std::string url;
    onMain([&] { url = server->openPairingWindow(); }); // trust window 2; the first QR code is void
    ASSERT_TRUE(state().pairing);
    EXPECT_EQ(state().pairing->url, url);

    // The first window's two minutes end: the second window stays.
    advance(61s);
    EXPECT_TRUE(state().pairing);
    EXPECT_EQ(count(Kind::pairingWindowExpired), 0U);

    admit(ipv4(192, 0, 2, 1));
    // The last argument is the number of the trust window the proof was checked against. Neither
    // an old number nor a missing one may end the current window, yet both failures are passed on
    // as events.
    report(0, HostEvent{HostEvent::PairingFailed{PairingFailure::wrongProof()}}, 1); // the old window
    EXPECT_TRUE(state().pairing);
    report(0, HostEvent{HostEvent::PairingFailed{PairingFailure::wrongProof()}});
    EXPECT_TRUE(state().pairing);
    EXPECT_EQ(count(Kind::pairingFailed), 2U);

    // Only the number of the open window ends it. That must cancel its expiry as well, since the
    // next step moves to 241 s, past the 180 s mark.
    report(0, HostEvent{HostEvent::PairingFailed{PairingFailure::wrongProof()}}, 2);
    EXPECT_FALSE(state().pairing);
    // Its two minutes later end nothing.
    advance(120s);
    EXPECT_EQ(count(Kind::pairingWindowExpired), 0U);
}

TEST_F(HostServerPairingWindow, TheWindowExpiresAfterTwoMinutesOnlyWhileOpen) {
    onMain([&] { server->openPairingWindow(); });
    // `rfind` with position 0 can match only at the start, so this checks the URL's prefix.
    EXPECT_EQ(state().pairing->url.rfind("skarvo-pair://", 0), 0U);
    advance(119s);
    EXPECT_TRUE(state().pairing);
    advance(1s);
    EXPECT_FALSE(state().pairing);
    EXPECT_EQ(count(Kind::pairingWindowExpired), 1U);
    // The published state and the trust policy each hold the window, so both are checked. Closing
    // only the first would leave pairing possible after the code disappears.
    EXPECT_FALSE(HostServerTestAccess::trust(*server)->withLock([](HostTrust::Locked& locked) { return locked.window().isOpen(locked.now()); }))
        << "the trust policy's window closed with it";

    // Closed by the user, then its two minutes pass: nothing.
    onMain([&] { server->openPairingWindow(); });
    onMain([&] { server->closePairingWindow(); });
    // The count stays at 1 from the first window, so closing by hand must not be reported as an
    // expiry, neither at once nor when the time runs out.
    advance(121s);
    EXPECT_EQ(count(Kind::pairingWindowExpired), 1U);
    EXPECT_FALSE(state().pairing);
}

TEST_F(HostServerSessions, APairedDeviceEndsTheWindowAndClosesThePhonesOtherSessions) {
    onMain([&] { server->openPairingWindow(); });
    admit(ipv4(192, 0, 2, 1));
    admit(ipv4(192, 0, 2, 2));
    report(0, HostEvent{HostEvent::ClientAuthorized{phoneA, 15}});
    PairedDevice again = phoneA;
    again.name = "Phone A again";
    // The fake session stores nothing, so the test writes the new record before it reports the
    // pairing. The published list must then match the stored one, order included.
    RecordList<PairedDevice>::pairedDevices(store).save({phoneB, again});
    report(1, HostEvent{HostEvent::DevicePaired{again}}, 1);
    EXPECT_FALSE(state().pairing);
    EXPECT_EQ(state().pairedDevices, (std::vector<PairedDevice>{phoneB, again}));
    // Session 0 belongs to the same phone ID under its earlier record, so it closes. Session 1
    // carried out the pairing and must stay open to continue.
    EXPECT_EQ(session(0)->closes, 1);
    EXPECT_EQ(session(1)->closes, 0);
}

TEST_F(HostServerSessions, RevokingRemovesTheDeviceClosesItsSessionsAndSaysSo) {
    PeerID unknown = *PeerID::fromBytes(Bytes(PeerID::byteCount, 0x55));
    std::optional<PairedDevice> removed;
    // An ID that is not stored gives an empty result and no event, so the caller can tell that
    // nothing was removed.
    onMain([&] { removed = server->revokeDevice(unknown); });
    EXPECT_FALSE(removed);
    EXPECT_TRUE(recorded().empty());

    admit(ipv4(192, 0, 2, 1));
    admit(ipv4(192, 0, 2, 2));
    report(0, HostEvent{HostEvent::ClientAuthorized{phoneA, 15}});
    clearEvents();
    onMain([&] { removed = server->revokeDevice(phoneA.id); });
    EXPECT_EQ(removed, std::optional<PairedDevice>(phoneA));
    EXPECT_EQ(session(0)->closes, 1);
    EXPECT_EQ(session(1)->closes, 0) << "a session still in its handshake is refused by the handshake";
    EXPECT_EQ(state().pairedDevices, std::vector<PairedDevice>{phoneB});
    ASSERT_EQ(count(Kind::deviceRevoked), 1U);
    // The event carries the whole removed record, so a listener can still name the phone after it
    // has left the list.
    EXPECT_EQ(recorded(Kind::deviceRevoked)[0].event.as<HostEvent::DeviceRevoked>()->device, phoneA);
    // The store must change along with the state, or the phone would be accepted again once the
    // list is next loaded.
    EXPECT_EQ(RecordList<PairedDevice>::pairedDevices(store).load(), std::vector<PairedDevice>{phoneB});
}

TEST_F(HostServerSessions, RemoteAccessIsUnsupportedAndSwitchingItDoesNothing) {
    // The fixture leaves `remoteTransport` unset here, so the server has no relay to switch. Both
    // calls must leave the status as it was and report no event.
    onMain([&] {
        server->setRemoteAccess(HostServer::Switch::on);
        server->setRemoteAccess(HostServer::Switch::off);
    });
    EXPECT_EQ(state().remote, RemoteStatus::unsupported());
    EXPECT_TRUE(recorded().empty());
}

} // namespace
} // namespace skarvo::test
