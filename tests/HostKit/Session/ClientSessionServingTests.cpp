// ClientSessionServingTests.cpp
//
// An authorised session at work: the dispatch of the phone's requests, the pairing test of the
// requests that need it, the watches (still paired, still talking), sound back-pressure, and
// the one teardown.
#include "HostKit/Session/SessionHarness.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

using namespace std::chrono_literals;
using K = HostEvent::Kind;
using M = ControlMessage::Kind;

// Each test gets its own fixture and so its own harness and session. Replies are read through one
// cursor, sentBefore: authorize() sets it past the greeting and exchange() moves it past what it
// returns. A test that feeds the connection directly, or calls harness.roundTrip(), has to move
// the cursor itself before its next exchange(), or the older messages are counted again.
class AuthorisedSession : public ::testing::Test {
protected:
    // Window 11 has a real frame and is the one the tests stream; 12 has an empty rectangle. No
    // window has the number 99, which the failed start relies on.
    void SetUp() override {
        harness.catalog->windows = {WindowHandle{11, 100, PlaneRect{0, 0, 800, 600}, "Notes", "Editor"},
                                    WindowHandle{12, 100, PlaneRect{}, "Other", "Editor"}};
    }
    // An ASSERT in a helper returns from the helper only, so after a failed authorisation the test
    // body still runs on, with sentBefore left at 0.
    void authorize(std::int64_t version = 15) {
        ASSERT_TRUE(harness.authorize(version)); // and the greeting is out: what follows are replies
        sentBefore = harness.connection->sentMessages().size();
    }
    // Feeds the message and runs until `count` more messages went out (or 10 s passed: a list of
    // 18 MiB takes a while to write on a busy machine).
    std::vector<ControlMessage> exchange(const ControlMessage& message, std::size_t count = 1) {
        // A timeout is not reported here: the caller gets whatever has arrived, possibly nothing,
        // and possibly more than `count`. This is why the tests assert the size of the result
        // before they index into it.
        harness.connection->feed(message);
        harness.runUntil([&] { return harness.sentAfter(sentBefore).size() >= count; }, 10000ms);
        std::vector<ControlMessage> replies = harness.sentAfter(sentBefore);
        sentBefore += replies.size();
        return replies;
    }
    // Takes the streamStarted reply off the cursor, so that the next exchange() sees only what
    // comes after the start. Exactly one reply is allowed, which holds for a start that replaces a
    // running stream as well.
    void startStream(StreamRequest request) {
        const auto replies = exchange(ControlMessage{ControlMessage::StartStream{request}});
        ASSERT_EQ(replies.size(), 1u);
        ASSERT_EQ(replies[0].kind(), M::streamStarted);
    }
    // The defaults lie inside the limits that the clamping test shows (1 to 120 fps, 100 to
    // 500'000 kbps), so they reach the pipeline unchanged.
    static StreamRequest request(std::uint32_t window, std::int64_t fps = 30, std::int64_t kbps = 4000) {
        return StreamRequest{window, fps, kbps, VideoCodec::h264, StreamScale::native};
    }

    SessionHarness harness;
    // Index into sentMessages() of the first message the test has not looked at yet.
    std::size_t sentBefore = 0;
};

TEST_F(AuthorisedSession, PingIsAnsweredWithTheUptime) {
    authorize();
    // The clock is the harness's own and is set by hand, so the uptime in the pong can be compared
    // exactly, to the nanosecond, next to the ping's own two numbers.
    harness.uptime->set(UptimeClock::time_point{std::chrono::nanoseconds(123'456'789)});
    const auto replies = exchange(ControlMessage{ControlMessage::Ping{5, 77}});
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(std::get<ControlMessage::Pong>(replies[0].value), (ControlMessage::Pong{5, 77, 123'456'789}));
}

TEST_F(AuthorisedSession, WindowListOrItsFailure) {
    authorize();
    auto replies = exchange(ControlMessage{ControlMessage::ListWindows{}});
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(std::get<ControlMessage::WindowList>(replies[0].value).windows.size(), 2u);

    // Set on the running session: the second request goes over the same connection and must get an
    // error reply, not silence.
    harness.catalog->failsListing = true;
    replies = exchange(ControlMessage{ControlMessage::ListWindows{}});
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(std::get<ControlMessage::Error>(replies[0].value).error, HostError::windowListFailed());
}

TEST_F(AuthorisedSession, AWindowListTooLargeForAFrameIsAnsweredAsAFailureAndTheSessionGoesOn) {
    // Two titles of 9 MiB: the list's JSON is above the 16 MiB a frame may carry.
    const std::string title(9 * 1024 * 1024, 'T');
    harness.catalog->windows = {WindowHandle{11, 100, PlaneRect{0, 0, 800, 600}, title, "Editor"},
                                WindowHandle{12, 100, PlaneRect{0, 0, 800, 600}, title, "Editor"}};
    authorize();
    const auto replies = exchange(ControlMessage{ControlMessage::ListWindows{}});
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(std::get<ControlMessage::Error>(replies[0].value).error, HostError::windowListFailed());
    // Every frame sent is measured, those of the greeting included. The limit applies to the
    // payload, so the header's size is added to it.
    for (const Bytes& frame : harness.connection->sentBytes)
        EXPECT_LE(static_cast<std::int64_t>(frame.size()), Framing::kMaxFrameSize + Framing::kHeaderSize);

    // The failed listing must leave the connection in order: a ping still gets exactly one reply,
    // the pong.
    const auto pong = exchange(ControlMessage{ControlMessage::Ping{3, 1}});
    ASSERT_EQ(pong.size(), 1u);
    EXPECT_EQ(pong[0].kind(), M::pong);
    EXPECT_FALSE(harness.isClosed());
}

TEST_F(AuthorisedSession, WindowListRequestsMadeDuringAListingShareOneMoreListing) {
    authorize();
    sentBefore = harness.connection->sentMessages().size();
    // Fifty encoded frames are joined in one buffer, so that a single feed hands them all over and
    // the later requests arrive while the first listing is still going.
    Bytes burst;
    for (int index = 0; index < 50; ++index) {
        const Bytes frame = Framing::encode(ControlMessage{ControlMessage::ListWindows{}}.frame());
        burst.insert(burst.end(), frame.begin(), frame.end());
    }
    harness.connection->feed(burst); // one read: the first starts a listing, the rest wait for it
    ASSERT_TRUE(harness.runUntil([&] { return harness.sentAfter(sentBefore).size() >= 2; }));
    const auto replies = harness.sentAfter(sentBefore);
    ASSERT_EQ(replies.size(), 2u);
    for (const ControlMessage& reply : replies)
        EXPECT_EQ(reply.kind(), ControlMessage::Kind::windowList);
    // Two listings serve 50 requests: the first request starts one, and the other 49 share the one
    // that follows it. The shared listing is also answered by a single message, hence two replies
    // and not 50.
    EXPECT_EQ(harness.catalog->listings.load(), 2);

    // Idle again: the next request is answered on its own, by one more listing; a listing still
    // going for the burst would have made it wait for another.
    sentBefore = harness.connection->sentMessages().size();
    EXPECT_EQ(exchange(ControlMessage{ControlMessage::ListWindows{}}).size(), 1u);
    EXPECT_EQ(harness.catalog->listings.load(), 3);
}

TEST_F(AuthorisedSession, StreamRequestsAreClampedNotRefused) {
    struct Case {
        std::int64_t fps, kbps, expectedFPS, expectedKbps;
    };
    // The first case lies below both limits (0 becomes 1 fps, 50 becomes 100 kbps), the second
    // above both (240 becomes 120, 900'000 becomes 500'000), and the third passes unchanged.
    const Case cases[] = {{0, 50, 1, 100}, {240, 900'000, 120, 500'000}, {60, 8000, 60, 8000}};
    authorize();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fps << " fps " << c.kbps << " kbps");
        startStream(request(11, c.fps, c.kbps));
        // The pipeline's recorded values are read under its own lock. The guard ends with the
        // loop's body, so it is released before the next start has to stop this pipeline.
        std::lock_guard<std::mutex> guard(harness.pipelines->made.back()->lock);
        const StreamRequest& started = *harness.pipelines->made.back()->startedRequest;
        EXPECT_EQ(started.fps, c.expectedFPS);
        EXPECT_EQ(started.bitrateKbps, c.expectedKbps);
        // The clamped values must arrive twice: in the request the pipeline was started with and
        // in its separate frame rate cap and bitrate settings.
        EXPECT_EQ(harness.pipelines->made.back()->frameRateCap, c.expectedFPS);
        EXPECT_EQ(harness.pipelines->made.back()->bitrate, c.expectedKbps);
    }
    // Each new start stopped the stream before it.
    EXPECT_EQ(harness.count(K::streamStarted), 3);
    // Three starts give two stops, because the last stream is still running when the counts are
    // taken.
    EXPECT_EQ(harness.count(K::streamStopped), 2);
    EXPECT_TRUE(harness.pipelines->made[0]->stopped);
    EXPECT_FALSE(harness.pipelines->made[2]->stopped);
}

TEST_F(AuthorisedSession, FailedStartsTellThePhoneWhy) {
    struct Case {
        const char* name;
        std::uint32_t window;
        bool unavailable;
        HostError expected;
    };
    const Case cases[] = {
        {"window gone", 99, false, HostError::windowGone()},
        {"no capture on this host", 11, true, HostError::streamFailed()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A harness of its own for each case keeps the counts and events of one failure out of the
        // next; the fixture's harness only lends its window list.
        SessionHarness fresh;
        fresh.catalog->windows = harness.catalog->windows;
        // Window 11 is in the catalogue, so this case gets past the lookup that fails for window
        // 99, and the start fails in the services exchanged here. They are exchanged before
        // authorize(), while no session is at work yet.
        if (c.unavailable) {
            const SessionServices unavailable = unavailableSessionServices();
            fresh.services.pipelines = unavailable.pipelines;
            fresh.services.windows = unavailable.windows;
        }
        ASSERT_TRUE(fresh.authorize());
        const std::size_t before = fresh.connection->sentMessages().size();
        fresh.connection->feed(ControlMessage{ControlMessage::StartStream{request(c.window)}});
        ASSERT_TRUE(fresh.runUntil([&] { return fresh.sentAfter(before).size() == 1; }));
        EXPECT_EQ(std::get<ControlMessage::Error>(fresh.sentAfter(before)[0].value).error, c.expected);
        EXPECT_FALSE(fresh.has(K::streamStarted));
        EXPECT_GE(fresh.listenings->log->wholeMacCount, 1) << "sound goes back to the whole desktop";
        // A failed start ends only the request: the phone is told, and the session stays open for
        // another try.
        EXPECT_FALSE(fresh.isClosed());
    }
}

TEST_F(AuthorisedSession, WindowCommandsNeedAStreamAndRunOneAtATime) {
    authorize();
    auto replies = exchange(ControlMessage{ControlMessage::WindowCommand{WindowCommand::minimize}});
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(std::get<ControlMessage::WindowCommandResult>(replies[0].value).result.outcome,
              WindowCommandOutcome::notStreaming);

    startStream(request(11));
    // The catalogue now keeps a command pending. The close below is fed without exchange(), as it
    // has no reply until it is let go, so the one reply that exchange() then sees belongs to the
    // minimize.
    harness.catalog->holdsCommands = true;
    harness.connection->feed(ControlMessage{ControlMessage::WindowCommand{WindowCommand::close}});
    replies = exchange(ControlMessage{ControlMessage::WindowCommand{WindowCommand::minimize}});
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(std::get<ControlMessage::WindowCommandResult>(replies[0].value).result,
              (WindowCommandResult{WindowCommand::minimize, WindowCommandOutcome::busy}));
    // Letting go finishes the held close. Its result arrives after the busy reply to the later
    // request, so a result is matched by the command it names and not by its position.
    harness.catalog->holdsCommands = false;
    ASSERT_TRUE(harness.runUntil([&] { return harness.sentAfter(sentBefore).size() == 1; }));
    EXPECT_EQ(std::get<ControlMessage::WindowCommandResult>(harness.sentAfter(sentBefore)[0].value).result,
              (WindowCommandResult{WindowCommand::close, WindowCommandOutcome::done}));
    // Only the close ran: the minimize without a stream and the one answered as busy never got as
    // far as being run by the catalogue.
    EXPECT_EQ(harness.catalog->commandsRun, 1);
}

TEST_F(AuthorisedSession, ShortcutCheckKeepsTheFirst64DistinctWellFormedCombos) {
    authorize();
    std::vector<KeyCombo> combos;
    // The malformed combo comes first on purpose: were it counted, it would take one of the 64
    // places and shift both ends checked below.
    combos.push_back(KeyCombo::character("ab", Modifiers::command)); // not well formed
    for (int i = 0; i < 100; ++i) {
        const KeyCombo combo = KeyCombo::character(std::string(1, static_cast<char>('!' + i)), Modifiers::command);
        combos.push_back(combo);
        combos.push_back(combo); // a repeat counts once
    }
    // Without a stream there is no answer yet: the ping after it is the one reply.
    harness.connection->feed(ControlMessage{ControlMessage::ShortcutCheck{combos}});
    // The round trip shows that the check was handled and not merely still queued, so the absence
    // of an answer means something.
    ASSERT_TRUE(harness.roundTrip());
    const auto beforeStream = harness.sentAfter(sentBefore);
    ASSERT_EQ(beforeStream.size(), 1u);
    EXPECT_EQ(beforeStream[0].kind(), M::pong);
    sentBefore += beforeStream.size();

    harness.connection->feed(ControlMessage{ControlMessage::StartStream{request(11)}});
    // The check sent before the stream was remembered: the start alone brings two messages,
    // streamStarted and then the answer to the check.
    ASSERT_TRUE(harness.runUntil([&] { return harness.sentAfter(sentBefore).size() == 2; }));
    const auto replies = harness.sentAfter(sentBefore);
    EXPECT_EQ(replies[0].kind(), M::streamStarted);
    const auto& unavailable = std::get<ControlMessage::ShortcutsUnavailable>(replies[1].value).combos;
    ASSERT_EQ(unavailable.size(), 64u);
    EXPECT_EQ(unavailable.front(), combos[1]);
    // Index 0 holds the malformed combo and each distinct one takes two places, so the k-th
    // distinct combo, counted from 0, is at 1 + 2k. The 64th has k = 63 and is at 127. Checking
    // both ends shows that the first ones are kept, in the order sent.
    EXPECT_EQ(unavailable.back(), combos[1 + 2 * 63]);
}

TEST_F(AuthorisedSession, ShortcutsAreDeliveredOnlyWithAStream) {
    authorize();
    const KeyCombo copy = KeyCombo::character("c", Modifiers::command);
    harness.connection->feed(ControlMessage{ControlMessage::Input{InputEvent{InputEvent::Shortcut{copy}}}});
    // Input has no reply of its own, so a ping and its pong mark the point where the shortcut has
    // been handled. Only then can the missing event be checked.
    ASSERT_TRUE(harness.roundTrip());
    EXPECT_FALSE(harness.has(K::shortcutDelivered));
    // Moves the cursor past the pong of the round trip. Otherwise startStream() would count that
    // pong as a reply to the start and fail.
    sentBefore = harness.connection->sentMessages().size();

    startStream(request(11));
    harness.connection->feed(ControlMessage{ControlMessage::Input{InputEvent{InputEvent::Shortcut{copy}}}});
    ASSERT_TRUE(harness.runUntil([&] { return harness.has(K::shortcutDelivered); }));
    EXPECT_EQ(harness.injectors->last->delivered, std::vector<KeyCombo>{copy});
    EXPECT_EQ(harness.first(K::shortcutDelivered)->event.as<HostEvent::ShortcutDelivered>()->combo, copy);
}

TEST_F(AuthorisedSession, InputIsCleanedBeforeItIsInjected) {
    authorize();
    startStream(request(11));
    // One event for each treatment: the mouse position 1.5, -0.25 is brought to 1, 0 and the last
    // argument 7 to 3; the scroll's 20'000 becomes 10'000 while -3 stays; the key passes
    // untouched.
    const InputEvent events[] = {InputEvent::mouseDown(1.5, -0.25, MouseButton::left, 7),
                                 InputEvent::scroll(0.5, 0.5, 20'000, -3), InputEvent::key(4, true, Modifiers{})};
    for (const InputEvent& event : events)
        harness.connection->feed(ControlMessage{ControlMessage::Input{event}});
    ASSERT_TRUE(harness.runUntil([&] { return harness.injectors->last->applied.size() == 3; }));
    EXPECT_EQ(harness.injectors->last->applied,
              (std::vector<InputEvent>{InputEvent::mouseDown(1, 0, MouseButton::left, 3),
                                       InputEvent::scroll(0.5, 0.5, 10'000, -3), InputEvent::key(4, true, Modifiers{})}));
}

TEST_F(AuthorisedSession, TextsTheInjectorHasNoRoomForAreDroppedUnreadWhileOtherInputGoesOn) {
    authorize();
    startStream(request(11));
    const std::shared_ptr<FakeInputInjector> injector = harness.injectors->last;
    // The long text has 200 characters and is over this limit, while the short one has a single
    // character and fits.
    injector->roomForText = 100;
    const ControlMessage longText{ControlMessage::Input{InputEvent::text(std::string(200, 'a'))}};
    const ControlMessage shortText{ControlMessage::Input{InputEvent::text("b")}};
    // A release must go through whatever the room: a pressed key would otherwise stay down.
    const ControlMessage release{ControlMessage::Input{InputEvent::key(4, false, Modifiers{})}};
    // The release and the short text come after the text that is dropped, so the test also shows
    // that a drop neither holds up nor discards the input behind it.
    for (const ControlMessage& message : {longText, release, shortText})
        harness.connection->feed(message);
    ASSERT_TRUE(harness.roundTrip());
    EXPECT_EQ(injector->applied, (std::vector<InputEvent>{InputEvent::key(4, false, Modifiers{}), InputEvent::text("b")}));
    // Asked for room for the whole message, which no text is longer than.
    EXPECT_EQ(injector->askedForText, (std::vector<std::size_t>{longText.frame().payload.size(),
                                                                shortText.frame().payload.size()}));
}

TEST_F(AuthorisedSession, VersionGatedMessagesAreIgnoredBelowTheirVersion) {
    struct Case {
        const char* name;
        std::int64_t version;
        ControlMessage message;
    };
    // The first and last messages come on a session whose version is too low for them. The middle
    // one has the version but asks for an implausible area, so it is its content that gets it
    // ignored.
    const Case cases[] = {
        {"fitWindow at 12", 12, ControlMessage{ControlMessage::FitWindow{WindowFitRequest::off()}}},
        {"implausible fit at 15", 15,
         ControlMessage{ControlMessage::FitWindow{WindowFitRequest::fit(FitArea{99, 800, 2, FitDevice::phone})}}},
        {"remotePeer at 14", 14, ControlMessage{ControlMessage::RemotePeer{RemotePeer{}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHarness fresh;
        ASSERT_TRUE(fresh.authorize(c.version));
        // Counted after the authorisation, so its own events and greeting do not hide or imitate
        // an effect of the message under test.
        const std::size_t events = fresh.events.size();
        const std::size_t sent = fresh.connection->sentMessages().size();
        fresh.connection->feed(c.message);
        ASSERT_TRUE(fresh.roundTrip());
        EXPECT_EQ(fresh.events.size(), events);
        EXPECT_EQ(fresh.connection->sentMessages().size(), sent + 1) << "only the pong";
        EXPECT_FALSE(fresh.isClosed());
    }
}

TEST_F(AuthorisedSession, UnpairedDeviceIsStillPingedButRefusedForPairedRequests) {
    authorize();
    // The pairing is removed while the session stays open. The ping is still answered, as it needs
    // no pairing; the thumbnail request does need it and brings the refusal.
    harness.removeDevice(harness.device);
    auto replies = exchange(ControlMessage{ControlMessage::Ping{1, 1}});
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].kind(), M::pong);

    replies = exchange(ControlMessage{ControlMessage::ThumbnailRequest{ThumbnailRequest{{1, 2}, 200}}});
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(std::get<ControlMessage::Error>(replies[0].value).error, HostError::notPaired());
    // The error goes out before the session closes, so the closing is waited for separately, and
    // only then is the refusal event read.
    ASSERT_TRUE(harness.runUntil([&] { return harness.isClosed(); }));
    EXPECT_EQ(harness.first(K::clientRefused)->event.as<HostEvent::ClientRefused>()->refusal,
              HostHandshake::Refusal::notPaired());
}

// Icons too: a revoked phone gets no more of them, as for the other overview requests.
TEST_F(AuthorisedSession, UnpairedDeviceIsRefusedForIconRequests) {
    authorize();
    harness.removeDevice(harness.device);
    const auto replies = exchange(ControlMessage{ControlMessage::AppIconRequest{{"org.example.app"}}});
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(std::get<ControlMessage::Error>(replies[0].value).error, HostError::notPaired());
    ASSERT_TRUE(harness.runUntil([&] { return harness.isClosed(); }));
}

TEST_F(AuthorisedSession, UnpairingEndsTheSessionWithinTheTrustCheck) {
    authorize();
    harness.removeDevice(harness.device);
    // Nothing but the periodic trust check can end it here; the wait leaves a busy machine room
    // for a late tick.
    ASSERT_TRUE(harness.runUntil([&] { return harness.isClosed(); }, 5 * ClientSession::kTrustCheckInterval));
    EXPECT_TRUE(harness.has(K::clientRefused));
    // Though the phone asked for nothing, it is told why before the session ends, and told once.
    const auto replies = harness.sentAfter(sentBefore);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(std::get<ControlMessage::Error>(replies[0].value).error, HostError::notPaired());
}

TEST_F(AuthorisedSession, SilenceOfMoreThanSixSecondsTimesTheClientOut) {
    authorize();
    // Silence is measured on the hand-set clock, while the liveness check ticks in real time. Each
    // step therefore advances the clock and then runs the harness long enough for a tick to see
    // it.
    harness.uptime->advance(std::chrono::nanoseconds(5'900'000'000));
    harness.run(1200ms); // a liveness tick sees less than 6 s of silence
    EXPECT_FALSE(harness.isClosed());
    ASSERT_TRUE(harness.roundTrip()); // heard now
    // The round trip restarted the count, so the silence is now about 5 s. Counted from the
    // authorisation it would be 10.9 s, and the session would close here.
    harness.uptime->advance(std::chrono::nanoseconds(5'000'000'000));
    harness.run(1200ms);
    EXPECT_FALSE(harness.isClosed());
    // 5 s and 1.5 s make 6.5 s since the phone was last heard, which is past the limit of 6 s.
    harness.uptime->advance(std::chrono::nanoseconds(1'500'000'000));
    ASSERT_TRUE(harness.runUntil([&] { return harness.isClosed(); }));
    const auto kinds = harness.eventKinds();
    // The timeout is reported first and the disconnect last, so a reader of the events knows the
    // reason before the end.
    EXPECT_EQ(std::vector<K>(kinds.end() - 2, kinds.end()), (std::vector<K>{K::clientTimedOut, K::clientDisconnected}));
    EXPECT_EQ(harness.count(K::clientTimedOut), 1);
}

TEST_F(AuthorisedSession, SoundKeepsFourInFlightAndFourWaitingDroppingTheOldest) {
    authorize();
    harness.connection->feed(ControlMessage{ControlMessage::Listen{ListenRequest{true, false}}});
    // The sound output is taken from the log below, so the listen request has to have reached it
    // first.
    ASSERT_TRUE(harness.runUntil([&] { return !harness.listenings->log->requests.empty(); }));
    // Sends are recorded but do not complete until the test says so, which keeps the packets in
    // flight and lets the queue fill.
    harness.connection->holdsSends = true;
    auto sendAudio = harness.listenings->log->output.sendAudio;
    // The packets are handed over on the session's strand, where its state may be touched, and in
    // one go. Packets 1 to 4 are sent, 5 to 8 wait, and 9 pushes out 5, the oldest waiting, which
    // leaves 6 to 9.
    asio::post(harness.strand, [sendAudio] {
        for (std::uint32_t seq = 1; seq <= 9; ++seq)
            sendAudio(AudioPacket{seq, 0, 0, 480, Bytes(10, 1)});
    });
    harness.runReady();
    // Picks the audio frames out of everything sent and lists their sequence numbers in sending
    // order; control messages on the same connection are passed over.
    auto audioSeqs = [&] {
        std::vector<std::uint32_t> seqs;
        for (const Frame& frame : harness.connection->sentFrames())
            if (frame.kind == FrameKind::Audio)
                seqs.push_back(AudioPacket::fromPayload(frame.payload).seq);
        return seqs;
    };
    EXPECT_EQ(audioSeqs(), (std::vector<std::uint32_t>{1, 2, 3, 4}));
    // 5 gave way to 9; a completion sends the oldest waiting packet next.
    harness.connection->completeHeldSend();
    harness.runReady();
    EXPECT_EQ(audioSeqs(), (std::vector<std::uint32_t>{1, 2, 3, 4, 6}));
    // A send that completes with an error ends the session, where one that succeeds makes room for
    // the next packet.
    harness.connection->completeHeldSend(std::make_error_code(std::errc::broken_pipe));
    ASSERT_TRUE(harness.runUntil([&] { return harness.isClosed(); }));
}

TEST_F(AuthorisedSession, ClosingTwiceReportsOneDisconnectAfterTheStreamStops) {
    authorize();
    startStream(request(11));
    harness.session->close();
    harness.session->close();
    ASSERT_TRUE(harness.runUntil([&] { return harness.isClosed(); }));
    harness.runReady(); // the second close, queued behind the first
    EXPECT_EQ(harness.count(K::clientDisconnected), 1);
    const auto kinds = harness.eventKinds();
    // The stream is stopped before the disconnect is reported, and the second close adds nothing
    // after it: these are the last two events.
    EXPECT_EQ(std::vector<K>(kinds.end() - 2, kinds.end()), (std::vector<K>{K::streamStopped, K::clientDisconnected}));
    EXPECT_TRUE(harness.connection->cancelled);
    EXPECT_TRUE(harness.listenings->log->stopped);
}

TEST_F(AuthorisedSession, ReplacedPhoneIsToldBeforeTheSessionCloses) {
    authorize();
    // Unlike a plain close, this first sends the phone an error, which must be on its way before
    // the session is torn down.
    harness.session->replace();
    ASSERT_TRUE(harness.runUntil([&] { return harness.isClosed(); }));
    const auto replies = harness.sentAfter(sentBefore);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(std::get<ControlMessage::Error>(replies[0].value).error, HostError::replaced());
}

TEST_F(AuthorisedSession, ReachabilityIsSentOnlyWhenItChanges) {
    authorize(15);
    // The same record is given twice. It equals the one sent just before, so the second update
    // sends nothing.
    const HostReachability record(4242, {});
    harness.session->updateReachability(record);
    harness.session->updateReachability(record);
    harness.runReady();
    const auto replies = harness.sentAfter(sentBefore);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(std::get<ControlMessage::Reachability>(replies[0].value).reachability, record);
}

TEST(ClientSessionEviction, EvictionClosesOnlyAnUnauthorisedSession) {
    SessionHarness pending;
    pending.makeSession();
    pending.session->start();
    // No handshake has taken place, so the session is still unauthorised when the eviction reaches
    // it, and it must close.
    pending.session->evict();
    ASSERT_TRUE(pending.runUntil([&] { return pending.isClosed(); }, 500ms));

    SessionHarness authorised;
    ASSERT_TRUE(authorised.authorize());
    authorised.session->evict();
    ASSERT_TRUE(authorised.roundTrip()); // answered after the eviction was handled
    EXPECT_FALSE(authorised.isClosed());
}

// The phone's relay endpoint is written to the store only when this host offers remote access,
// only when it differs from the one stored, and once per session however often it is sent.
TEST(RemotePeerStores, TheEndpointIsStoredOncePerSessionOnlyWhenRemoteAccessIsOnAndItChanged) {
    const RemoteEndpointID first(RemoteEndpointID::Storage{1, 1, 1});
    const RemoteEndpointID second(RemoteEndpointID::Storage{2, 2, 2});
    struct Case {
        const char* name;
        // An empty value means that the session is never told whether remote access is on, which
        // must count as not being on.
        std::optional<RemoteAccess> access;
        std::optional<RemoteEndpointID> alreadyStored;
        std::vector<RemoteEndpointID> sent;
        int writes;
    };
    // Alternating endpoints give one write because the first uses up the session's only one. An
    // endpoint equal to the stored one does not use it up: with `first` stored, sending first and
    // then second still writes second.
    const Case cases[] = {
        {"remote access on, new endpoint sent 1000 times", RemoteAccess::on, std::nullopt, std::vector(1000, first), 1},
        {"remote access on, endpoints alternating", RemoteAccess::on, std::nullopt, {first, second, first, second}, 1},
        {"remote access on, the stored endpoint again", RemoteAccess::on, first, std::vector(100, first), 0},
        {"remote access on, the stored one then another", RemoteAccess::on, first, {first, second}, 1},
        {"remote access off", RemoteAccess::off, std::nullopt, std::vector(100, first), 0},
        {"remote access unsupported", RemoteAccess::unsupported, std::nullopt, std::vector(100, first), 0},
        {"remote access not told", std::nullopt, std::nullopt, std::vector(100, first), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHarness harness;
        // The device is stored before its endpoint, as the endpoint is recorded for a paired
        // device.
        harness.storeDevice(harness.device);
        if (c.alreadyStored) {
            ASSERT_TRUE(harness.trust->storeRemotePeer(*c.alreadyStored, harness.device));
        }
        // The session is made by hand so that its remote access setting can be changed before it
        // is authorised.
        harness.makeSession([&](ClientSession::Parameters& parameters) { parameters.remotePeer.access = c.access; });
        ASSERT_TRUE(harness.authorize());
        for (const RemoteEndpointID& endpoint : c.sent)
            harness.connection->feed(ControlMessage{ControlMessage::RemotePeer{RemotePeer{endpoint, std::nullopt}}});
        // A ping sent after them is answered once every message before it was handled, and a
        // stored endpoint is reported once its write is done.
        harness.connection->feed(ControlMessage{ControlMessage::Ping{77, 1}});
        // The pong is looked for by its id among all messages sent, so other messages, the
        // greeting included, cannot be taken for it.
        ASSERT_TRUE(harness.runUntil([&] {
            for (const ControlMessage& message : harness.connection->sentMessages())
                if (const auto* pong = std::get_if<ControlMessage::Pong>(&message.value); pong && pong->id == 77)
                    return true;
            return false;
        }));
        if (c.writes > 0) {
            ASSERT_TRUE(harness.runUntil([&] { return harness.count(K::remotePeerLearned) == c.writes; }));
        }
        // A write that should not happen has no event to wait for, so some more time is given in
        // which a surplus one would show up in the count.
        harness.run(50ms);
        EXPECT_EQ(harness.count(K::remotePeerLearned), c.writes);
        const std::optional<RemotePeerRecord> stored = harness.trust->withLock(
            [&](HostTrust::Locked& locked) { return locked.remotePeerForPin(harness.device.pin); });
        if (c.writes > 0) {
            ASSERT_TRUE(stored);
            // With `first` already stored, the only case that writes ends with second; in the
            // other writing cases the first endpoint sent is the one that stays.
            EXPECT_EQ(stored->endpointID, c.alreadyStored == first ? second : first);
        }
    }
}

} // namespace
} // namespace skarvo
