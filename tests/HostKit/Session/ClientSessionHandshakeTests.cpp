// ClientSessionHandshakeTests.cpp
//
// A session from its start to authorisation or refusal: the handshake timeouts, the first
// messages of an authorised phone, refusals, pairing and the frame limits before and after
// authorisation.
#include "HostKit/Session/SessionHarness.hpp"

#include "StreamCore/Identity/PairingProof.hpp"
#include "StreamCore/Wire/Framing.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace skarvo {
namespace {

using namespace std::chrono_literals;
using K = HostEvent::Kind;
using M = ControlMessage::Kind;

// How often `line` appears in `text`.
std::size_t occurrences(const std::string& text, const std::string& line) {
    // The search goes on one character after each hit, so overlapping hits count as well: "aa" is
    // found twice in "aaa".
    std::size_t count = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    return count;
}

TEST(ClientSessionHandshake, ConnectionThatNeverGetsReadyClosesAfterThreeSeconds) {
    SessionHarness harness;
    harness.makeSession();
    // Capturing begins before the session starts, so the log holds everything the session writes.
    testing::internal::CaptureStderr();
    const auto started = SessionHarness::Clock::now();
    harness.session->start();
    ASSERT_TRUE(harness.runUntil([&] { return harness.isClosed(); }, 5000ms));
    const auto elapsed = SessionHarness::Clock::now() - started;
    const std::string log = testing::internal::GetCapturedStderr();
    // The bounds leave a tenth of a second below the three seconds and one second above them for a
    // busy machine.
    EXPECT_GE(elapsed, 2900ms);
    EXPECT_LT(elapsed, 4000ms);
    // The connection never became ready, so the session ends without ever having reported the
    // client as connected.
    EXPECT_EQ(harness.eventKinds(), std::vector<K>{K::clientDisconnected});
    EXPECT_TRUE(harness.connection->cancelled);
    EXPECT_EQ(occurrences(log, "127.0.0.1: handshake timed out"), 1u) << log;
}

TEST(ClientSessionHandshake, ReadyConnectionWithoutHelloClosesFiveSecondsAfterReady) {
    SessionHarness harness;
    harness.makeSession();
    // The key is known, but no hello follows, so the session has to close on time alone.
    harness.connection->pin = harness.device.pin;
    testing::internal::CaptureStderr();
    harness.session->start();
    harness.run(1000ms); // the first timeout is running
    const auto ready = SessionHarness::Clock::now();
    harness.connection->becomeReady();
    ASSERT_TRUE(harness.runUntil([&] { return harness.isClosed(); }, 7000ms));
    const auto elapsed = SessionHarness::Clock::now() - ready;
    const std::string log = testing::internal::GetCapturedStderr();
    // Tells the two timeouts apart: the first has already run for one second, so if it were still
    // in force the session would close about two seconds after ready, far below this bound.
    EXPECT_GE(elapsed, 4900ms);
    EXPECT_LT(elapsed, 6000ms);
    EXPECT_EQ(harness.eventKinds(), (std::vector<K>{K::clientConnected, K::clientDisconnected}));
    // A timeout closes without an error message, unlike a refusal.
    EXPECT_TRUE(harness.connection->sentBytes.empty());
    EXPECT_EQ(occurrences(log, "127.0.0.1: handshake timed out"), 1u) << log;
}

TEST(ClientSessionHandshake, ARequestSentWithHelloIsAnsweredAfterTheHostState) {
    // The audio state is read off the strand; a ping in the same write as hello must still wait
    // for it, so the phone hears the host's state before any answer.
    SessionHarness harness;
    // Without the stored device the hello would be refused as not paired.
    harness.storeDevice(harness.device);
    harness.makeSession();
    harness.connection->pin = harness.device.pin;
    harness.session->start();
    harness.run(5ms);
    harness.connection->becomeReady();
    // Both frames are joined into one buffer, so the session finds the ping already there when it
    // has read the hello.
    Bytes both = Framing::encode(ControlMessage{ControlMessage::Hello{15, "Phone"}}.frame());
    const Bytes ping = Framing::encode(ControlMessage{ControlMessage::Ping{1, 2}}.frame());
    both.insert(both.end(), ping.begin(), ping.end());
    harness.connection->feed(both);
    ASSERT_TRUE(harness.runUntil([&] { return harness.sentKinds().size() >= 5; }));
    // Version 15 adds the remote peer. Reachability is missing because this harness was given
    // none.
    EXPECT_EQ(harness.sentKinds(), (std::vector<M>{M::welcome, M::clipboardSettings, M::macAudio, M::remotePeer, M::pong}));
    EXPECT_FALSE(harness.isClosed());
}

TEST(ClientSessionHandshake, AuthorisedPhoneGetsWelcomeThenTheHostState) {
    struct Case {
        std::int64_t version;
        bool reachabilityKnown;
        std::vector<M> expected;
    };
    // Each row changes one thing: reachability needs version 14 and a known value, and the remote
    // peer needs version 15. Version 13 gets neither, even though the reachability is known.
    const Case cases[] = {
        {13, true, {M::welcome, M::clipboardSettings, M::macAudio}},
        {14, false, {M::welcome, M::clipboardSettings, M::macAudio}},
        {14, true, {M::welcome, M::clipboardSettings, M::macAudio, M::reachability}},
        {15, true, {M::welcome, M::clipboardSettings, M::macAudio, M::reachability, M::remotePeer}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "version " << c.version << " reachability " << c.reachabilityKnown);
        SessionHarness harness;
        // Set before authorize(), since the session sends the host's state as soon as the phone is
        // authorised.
        if (c.reachabilityKnown)
            harness.reachability = HostReachability(4242, {});
        ASSERT_TRUE(harness.authorize(c.version));
        ASSERT_TRUE(harness.roundTrip()); // its pong comes after everything the session sent of itself
        std::vector<M> expected = c.expected;
        expected.push_back(M::pong);
        EXPECT_EQ(harness.sentKinds(), expected);
        const auto messages = harness.connection->sentMessages();
        const auto& welcome = std::get<ControlMessage::Welcome>(messages.at(0).value);
        // The welcome repeats the version the phone named, even when that is below 15.
        EXPECT_EQ(welcome.protocolVersion, c.version);
        EXPECT_EQ(welcome.name, "Test Mac");
        // The sound is the third message in every row, so this index holds for all versions.
        EXPECT_EQ(std::get<ControlMessage::HostAudio>(messages.at(2).value).state, HostAudioState::unavailable);
        const auto* authorized = harness.first(K::clientAuthorized)->event.as<HostEvent::ClientAuthorized>();
        EXPECT_EQ(authorized->device, harness.device);
        EXPECT_EQ(authorized->protocolVersion, c.version);
        EXPECT_EQ(harness.eventKinds().front(), K::clientConnected);
        EXPECT_FALSE(harness.isClosed());
    }
}

TEST(ClientSessionHandshake, RefusalsSendTheirErrorThenClose) {
    struct Case {
        const char* name;
        // Whether the phone's key is already known to the host. The two later cases need it, so
        // that the refusal comes from the message and not from the pairing.
        bool stored;
        ControlMessage first;
        HostError expected;
    };
    // The version error carries 15 beside the 10 the phone sent.
    const Case cases[] = {
        {"unpaired pin", false, ControlMessage{ControlMessage::Hello{15, "Phone"}}, HostError::notPaired()},
        {"version below the oldest", true, ControlMessage{ControlMessage::Hello{10, "Phone"}},
         HostError::versionMismatch(15, 10)},
        {"anything but hello first", true, ControlMessage{ControlMessage::Ping{1, 2}}, HostError::unexpectedMessage()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHarness harness;
        // Stored before the session starts, so the key is already known when the hello arrives.
        if (c.stored)
            harness.storeDevice(harness.device);
        harness.makeSession();
        harness.connection->pin = harness.device.pin;
        harness.session->start();
        harness.connection->becomeReady();
        harness.connection->feed(c.first);
        ASSERT_TRUE(harness.runUntil([&] { return harness.isClosed(); }));
        // The refusal is reported before the disconnection, and neither an authorisation nor
        // anything else comes between.
        EXPECT_EQ(harness.eventKinds(), (std::vector<K>{K::clientConnected, K::clientRefused, K::clientDisconnected}));
        const auto messages = harness.connection->sentMessages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(std::get<ControlMessage::Error>(messages[0].value).error, c.expected);
        // Sent as the last words, which the connection keeps when it drops its queue.
        EXPECT_EQ(harness.connection->finalFrames, std::vector<std::size_t>{0});
    }
}

TEST(ClientSessionHandshake, RefusedSessionClosesWithinASecondEvenWhenTheErrorIsStuck) {
    SessionHarness harness;
    harness.makeSession();
    // Sends never complete from here on, so the session cannot wait for the error to go out before
    // it closes.
    harness.connection->holdsSends = true;
    harness.connect(harness.device.pin); // not stored: refused
    ASSERT_TRUE(harness.runUntil([&] { return harness.has(K::clientRefused); }));
    const auto refused = SessionHarness::Clock::now();
    ASSERT_TRUE(harness.runUntil([&] { return harness.isClosed(); }, 2000ms));
    // The lower bound shows that the error is given its time: a session that closed at once would
    // fail here. The upper one is the two-second limit of the wait above.
    EXPECT_GE(SessionHarness::Clock::now() - refused, 900ms);
}

TEST(ClientSessionHandshake, RefusalLeavesNoTimeoutLine) {
    SessionHarness harness;
    harness.makeSession();
    harness.connection->holdsSends = true; // the refusal waits its full grace
    testing::internal::CaptureStderr();
    harness.connect(harness.device.pin);
    ASSERT_TRUE(harness.runUntil([&] { return harness.isClosed(); }, 2000ms));
    const std::string log = testing::internal::GetCapturedStderr();
    // The session closed because of the refusal, so the log must not blame the handshake.
    EXPECT_EQ(log.find("handshake timed out"), std::string::npos) << log;
}

// A pairing request with the proof for `secret` and the harness's connection.
ControlMessage pairRequest(const SessionHarness& harness, const Bytes& secret, std::string name = "Phone") {
    // The version, device and name are fixed or given, so the proof is the only part that decides
    // whether the pairing succeeds.
    PairingRequest pairing;
    pairing.protocolVersion = 15;
    pairing.deviceID = PeerID(PeerID::Storage{7, 7, 7});
    pairing.name = std::move(name);
    // The proof covers the window's secret and this connection's exporter value together, so it
    // fits no other connection. The value is read here, before connectUnpaired() makes the
    // session, so the harness must already have it.
    pairing.proof = PairingProof::make(secret, *harness.connection->exporterValue, SystemPairingCrypto());
    return ControlMessage{ControlMessage::PairRequest{pairing}};
}

void connectUnpaired(SessionHarness& harness, const ControlMessage& first) {
    harness.makeSession();
    // A key the host has not stored; the success tests look for this same value in the device that
    // gets stored.
    harness.connection->pin = KeyPin(KeyPin::Storage{4, 4, 4});
    harness.session->start();
    harness.connection->becomeReady();
    // The given message takes the place of hello as the first one on the connection.
    harness.connection->feed(first);
}

TEST(ClientSessionPairing, SuccessReportsThePairingBeforeTheAuthorisationAndStoresACutName) {
    SessionHarness harness;
    // Opened first, because the request needs the window's secret for its proof.
    const HostTrust::OpenedWindow window = harness.trust->openPairingWindow();
    connectUnpaired(harness, pairRequest(harness, window.secret, std::string(200, 'n')));
    ASSERT_TRUE(harness.runUntil([&] { return harness.has(K::clientAuthorized); }));
    EXPECT_EQ(harness.eventKinds(), (std::vector<K>{K::clientConnected, K::devicePaired, K::clientAuthorized}));
    const RecordedEvent* paired = harness.first(K::devicePaired);
    // The event carries the generation of the window that was used, so a pairing can be told from
    // one made through another window.
    EXPECT_EQ(paired->generation, window.generation);
    const PairedDevice& device = paired->event.as<HostEvent::DevicePaired>()->device;
    // The phone sent 200 characters and 128 are kept.
    EXPECT_EQ(device.name, std::string(128, 'n'));
    EXPECT_EQ(device.pin, KeyPin(KeyPin::Storage{4, 4, 4}));
    // The list is read from the trust itself, under its lock, to show that the reported device and
    // the stored one are the same.
    const auto stored = harness.trust->withLock([](HostTrust::Locked& locked) { return locked.pairedDevices(); });
    EXPECT_EQ(stored, std::vector<PairedDevice>{device});
    EXPECT_EQ(harness.sentKinds().front(), M::welcome);
}

TEST(ClientSessionPairing, FailuresAreReportedWithTheWindowGenerationAndRefused) {
    struct Case {
        const char* name;
        bool opensWindow;
        bool rightSecret;
        PairingFailure expected;
    };
    const Case cases[] = {
        {"no window", false, true, PairingFailure::windowClosed()},
        {"wrong proof", true, false, PairingFailure::wrongProof()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHarness harness;
        // Sixteen filler bytes, replaced only when a window is open and the case wants its secret.
        // In both cases here the proof is therefore made from the filler; without a window that
        // makes no difference, since the window is what fails.
        Bytes secret(16, 1);
        // Stays zero when no window was opened, and the failure is expected to carry that zero.
        std::uint64_t generation = 0;
        if (c.opensWindow) {
            const HostTrust::OpenedWindow window = harness.trust->openPairingWindow();
            generation = window.generation;
            if (c.rightSecret)
                secret = window.secret;
        }
        connectUnpaired(harness, pairRequest(harness, secret));
        ASSERT_TRUE(harness.runUntil([&] { return harness.isClosed(); }));
        // The reason comes first, as the failed pairing, and then the refusal and the close that
        // follow from it.
        EXPECT_EQ(harness.eventKinds(), (std::vector<K>{K::clientConnected, K::pairingFailed, K::clientRefused,
                                                        K::clientDisconnected}));
        const RecordedEvent* failed = harness.first(K::pairingFailed);
        EXPECT_EQ(failed->generation, generation);
        EXPECT_EQ(failed->event.as<HostEvent::PairingFailed>()->failure, c.expected);
        const auto messages = harness.connection->sentMessages();
        ASSERT_EQ(messages.size(), 1u);
        // The phone is told the same failure that the host reports.
        EXPECT_EQ(std::get<ControlMessage::Error>(messages[0].value).error, HostError::pairing(c.expected));
    }
}

// A store whose writes wait at its lock, like a lock file another process holds, until the test
// lets go; it notes the thread each write ran on. A write on the test thread (which runs the
// session's strand) would wait for ever: the lock lets go by itself after a minute so that such
// a fault fails the test instead of hanging it.
class HeldLockStore final : public SecretStore {
public:
    // The plain calls go straight to the store in memory; only work done through runExclusively()
    // waits.
    std::optional<Bytes> data(const std::string& key) override { return inner_.data(key); }
    void setData(ByteView data, const std::string& key) override { inner_.setData(data, key); }
    void removeData(const std::string& key) override { inner_.removeData(key); }

    void letGo() {
        {
            // The inner block gives the mutex back before the waiting threads are woken, so they
            // can take it at once.
            const std::lock_guard<std::mutex> guard(mutex_);
            isHeld_ = false;
        }
        released_.notify_all();
    }
    std::vector<std::thread::id> writers() {
        // The list is copied under the mutex, since a write on another thread may be adding to it.
        const std::lock_guard<std::mutex> guard(mutex_);
        return writers_;
    }

protected:
    void runExclusively(const std::string&, const std::function<void()>& body) override {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Noted before the wait, so a test that sees an entry knows the write has arrived and,
            // until letGo(), has not gone through.
            writers_.push_back(std::this_thread::get_id());
            // The wait gives up the mutex, so letGo() and writers() can be called meanwhile. The
            // condition is checked first, so once the lock has been let go later writes pass
            // without waiting.
            released_.wait_for(lock, std::chrono::minutes(1), [&] { return !isHeld_; });
        }
        // Runs after the mutex is released, so the body does not keep writers() or letGo()
        // waiting.
        body();
    }

private:
    InMemorySecretStore inner_;
    std::mutex mutex_;
    std::condition_variable released_;
    // Held from the start, so the first write is sure to wait; once let go, it is never held
    // again.
    bool isHeld_ = true;
    std::vector<std::thread::id> writers_;
};

TEST(ClientSessionPairing, TheNewDeviceIsStoredOffTheStrandWhichKeepsServingMeanwhile) {
    SessionHarness harness;
    const auto store = std::make_shared<HeldLockStore>();
    // Replaced before the session is made, so that the session pairs against this trust and its
    // held store.
    harness.trust = std::make_shared<HostTrust>(store, harness.continuous);
    const HostTrust::OpenedWindow window = harness.trust->openPairingWindow();
    connectUnpaired(harness, pairRequest(harness, window.secret));

    // The write waits at the store's lock while the strand goes on: the handshake timeout of
    // another session, or this one's, could still run. Nothing is answered before it is stored.
    ASSERT_TRUE(harness.runUntil([&] { return !store->writers().empty(); }));
    // Gives an answer sent too early the time to show up before the checks below.
    harness.run(50ms);
    EXPECT_FALSE(harness.has(K::devicePaired));
    EXPECT_TRUE(harness.connection->sentMessages().empty());
    // The harness runs the strand on the test's own thread, so a different thread id means the
    // write was made off the strand.
    EXPECT_NE(store->writers().front(), std::this_thread::get_id()) << "the store was written on the strand";

    store->letGo();
    // The strand goes on only after the stored result comes back to it, so the authorisation has
    // to be waited for.
    ASSERT_TRUE(harness.runUntil([&] { return harness.has(K::clientAuthorized); }));
    EXPECT_EQ(harness.eventKinds(), (std::vector<K>{K::clientConnected, K::devicePaired, K::clientAuthorized}));
    EXPECT_EQ(harness.sentKinds().front(), M::welcome);
    const auto stored = harness.trust->withLock([](HostTrust::Locked& locked) { return locked.pairedDevices(); });
    ASSERT_EQ(stored.size(), 1u);
    // Exactly one device was stored, and it carries the key of the connection that paired.
    EXPECT_EQ(stored.front().pin, KeyPin(KeyPin::Storage{4, 4, 4}));
}

TEST(ClientSessionFrames, BeforeAuthorisationOnlyADecodableControlMessageMayCome) {
    struct Case {
        const char* name;
        Frame frame;
        // Only a frame that breaks the framing itself is reported as malformed. The first two
        // cases are well-formed frames with content that may not come yet or cannot be read, and
        // they only close the session.
        bool reportsMalformed;
    };
    // In the last case the kind byte counts towards the length: 65,536 spaces and one kind byte
    // make 65,537.
    const Case cases[] = {
        {"clipboard frame first", Frame{FrameKind::Clipboard, Bytes{0, 0, 0, 1, 42}}, false},
        {"control frame that is not JSON", Frame{FrameKind::Control, Bytes{'{', 'x'}}, false},
        {"frame one byte above the limit", Frame{FrameKind::Control, Bytes(65536, ' ')}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHarness harness;
        // The phone is known in every case, so it is the frame and not a missing pairing that ends
        // the session.
        harness.storeDevice(harness.device);
        harness.makeSession();
        harness.connection->pin = harness.device.pin;
        harness.session->start();
        harness.connection->becomeReady();
        harness.connection->feedFrame(c.frame);
        ASSERT_TRUE(harness.runUntil([&] { return harness.isClosed(); }));
        EXPECT_EQ(harness.has(K::malformedData), c.reportsMalformed);
        // No error message goes out, unlike the refusals that answer a readable first message.
        EXPECT_TRUE(harness.connection->sentBytes.empty());
    }
}

TEST(ClientSessionFrames, AuthorisedPhoneMaySendLargerFramesAndUnknownKinds) {
    SessionHarness harness;
    ASSERT_TRUE(harness.authorize(12));
    // Leaves out what was sent up to the authorisation, so that only later messages are searched
    // for pongs.
    const std::size_t before = harness.connection->sentMessages().size();
    // A ping padded with spaces to a frame length of 65,537 (kind byte included).
    std::string json = R"({"ping":{"id":7,"clientNanos":1}})";
    // The text is 33 characters long, so 65,503 spaces are added. JSON allows spaces after the
    // value, so the ping still reads as before.
    json.append(65536 - json.size(), ' ');
    harness.connection->feedFrame(Frame{FrameKind::Control, Bytes(json.begin(), json.end())});
    // The first four bytes give a length of 2, which covers the kind byte 0x63 and one byte of
    // content.
    harness.connection->feed(Bytes{0, 0, 0, 2, 0x63, 0}); // an unknown kind, skipped from version 12
    harness.connection->feed(ControlMessage{ControlMessage::Ping{8, 2}});
    // The host's own state messages (its sound, say) may still be on their way after the
    // authorisation on a busy machine: only the pongs are counted, in their order.
    const auto pongs = [&] {
        // Collected afresh at each call, because messages go on arriving while the harness runs.
        std::vector<std::uint32_t> ids;
        for (const ControlMessage& message : harness.sentAfter(before))
            if (const auto* pong = std::get_if<ControlMessage::Pong>(&message.value))
                ids.push_back(pong->id);
        return ids;
    };
    ASSERT_TRUE(harness.runUntil([&] { return pongs().size() == 2; }));
    // The second pong also shows that the unknown frame was skipped at its exact length: one byte
    // more or less and the ping after it could not have been read.
    EXPECT_EQ(pongs(), (std::vector<std::uint32_t>{7, 8}));
    EXPECT_FALSE(harness.isClosed());
}

TEST(ClientSessionFrames, UnknownKindAtVersionElevenIsMalformed) {
    SessionHarness harness;
    ASSERT_TRUE(harness.authorize(11));
    // The same bytes that a version 12 session skips, so the version alone makes the difference.
    harness.connection->feed(Bytes{0, 0, 0, 2, 0x63, 0});
    ASSERT_TRUE(harness.runUntil([&] { return harness.isClosed(); }));
    // The phone is already authorised here, so the malformed data ends a session that was in full
    // use.
    EXPECT_TRUE(harness.has(K::malformedData));
}

} // namespace
} // namespace skarvo
