// SessionClipboardBridgeTests.cpp
//
// The session's clipboard bridge on a strand of its own, over a clipboard held in memory and a
// clock the test moves: the phone's contents stored and pasted, the rules that make a transfer
// invalid, the answers to requests, one chunk in flight at a time, the copy window and the watch
// under each setting, and the transfer IDs' wrap. The watch ticks on the real 0.2 s timer; the
// copy window is measured on the fake clock, so only the ticks' arrival is waited for.
#include "HostKit/Clipboard/SessionClipboardBridge.hpp"
#include "HostKit/Fakes/FakeHostClipboard.hpp"
#include "Support/PlatformTestSupport.hpp"
#include "HostKit/X11/TestWindows.hpp"
#include "Support/FakeNanosClock.hpp"

#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>

namespace skarvo {
namespace {

using namespace std::chrono_literals;
using Outcome = ClipboardResult::Outcome;
using ReadResult = HostClipboard::ReadResult;

// Held in nanoseconds so that fractions stay exact: kSecond * 3 / 2 is 1,500,000,000 ns, while 1s
// * 3 / 2 would be cut to 1 s by integer division.
constexpr std::chrono::nanoseconds kSecond = 1s;

// Dereferences fromText's answer unchecked, so the text passed must be one that fromText accepts.
ClipboardContent textContent(const std::string& text) { return *ClipboardContent::fromText(text); }

// Drives a bridge by direct calls from the test and collects what it hands out in plain vectors.
// Work the bridge leaves to its strand moves on only while a test drives `io` through run or
// runUntil, so a test can stop between two steps and look at the state. Reads happen on the
// separate pool `reads`, and their answers have to come back through `io` before a test sees them.
class SessionClipboardBridgeTest : public ::testing::Test {
protected:
    void SetUp() override { bridge = make(ClipboardSettings::defaultSettings); }

    // The order matters: a held read occupies the pool's thread, so it is let go first. The bridge
    // goes next, while the strand and `io` still exist, and the join comes last because it waits
    // for the work still in the pool.
    void TearDown() override {
        clipboard->holdReads(false);
        bridge.reset();
        reads.join();
    }

    // The callbacks capture the fixture and look at its members when they are called, but the
    // bridge gets its clipboard here. A test that swaps `clipboard` must therefore do so before
    // calling make. In `bridge = make(...)` the new bridge is built before the old one is
    // destroyed, so both exist for a moment and share the strand and the vectors.
    std::unique_ptr<SessionClipboardBridge> make(const ClipboardSettings& settings) {
        ClipboardBridge::Output output;
        output.send = [this](ControlMessage message) {
            if (const auto* r = std::get_if<ControlMessage::ClipboardResult>(&message.value)) {
                const bool withholds = r->result.outcome != Outcome::stored && r->result.outcome != Outcome::pasted;
                // The exchange reads and clears the flag in one step, so a result uses up the
                // event that came before it. A busy request must report ClipboardWithheld first
                // (flag true) and then send its result (withholds true). A stored transfer must
                // find the flag false, so a stray event before it fails here too.
                EXPECT_EQ(std::exchange(withheldUnanswered, false), withholds) << "the event goes before the result";
            }
            sent.push_back(std::move(message));
        };
        // The chunk is recorded before its completion runs, because the completion may lead
        // straight to the next sendChunk and the vector has to keep the order of sending. Without
        // holdsChunks the completion runs inside this call; with it the transfer rests at this
        // chunk until the test calls the kept function.
        output.sendChunk = [this](ClipboardChunk chunk, std::function<void()> completion) {
            chunks.push_back(std::move(chunk));
            if (holdsChunks)
                heldCompletions.push_back(std::move(completion));
            else
                completion();
        };
        output.paste = [this](std::function<void(bool)> done) {
            // A write counts in writes() as soon as it is asked for, but in writesAnswered() once
            // the clipboard has taken it. With one write still held the two are 1 and 0, so a
            // paste that came too early fails here in whichever test it happens.
            EXPECT_EQ(clipboard->writes().size(), writesAnswered()) << "pasted before the clipboard held it";
            ++pastes;
            done(pasteDelivers);
        };
        output.isStillPaired = [this] { return paired; };
        output.report = [this](HostEvent event) {
            if (auto* w = std::get_if<HostEvent::ClipboardWithheld>(&event.value)) {
                withheld.push_back(w->outcome);
                withheldUnanswered = true;
            }
            if (auto* r = std::get_if<HostEvent::ClipboardReceived>(&event.value))
                received.push_back(*r);
            if (auto* s = std::get_if<HostEvent::ClipboardSent>(&event.value))
                sentEvents.push_back(*s);
        };
        return std::make_unique<SessionClipboardBridge>(strand, reads.get_executor(), clipboard, clock, settings,
                                                        std::move(output));
    }

    // The change count moves for the bridge's writes and for other programs' copies alike; taking
    // off the copies made through otherCopy leaves the writes that took effect. Calling
    // clipboard->change() directly would upset this sum, and so would swapping the clipboard after
    // an otherCopy without setting otherCopies back to 0.
    std::size_t writesAnswered() const { return static_cast<std::size_t>(clipboard->changeCount() - otherCopies); }

    // A fixed time suits checks that something does not happen. What must happen is awaited with
    // runUntil, which returns as soon as the condition holds and gives up after 5 s.
    void run(std::chrono::milliseconds duration = 0ms) { test::runFor(io, duration); }
    bool runUntil(const std::function<bool()>& done) { return test::runUntil(io, done, 5s); }

    // Built anew from `sent` at each call, in the order of sending, as are headers() and
    // settingsSent(). Clearing `sent` therefore empties the three of them together, while
    // `chunks`, `withheld` and the event vectors have to be cleared on their own.
    std::vector<ClipboardResult> results() const {
        std::vector<ClipboardResult> found;
        for (const ControlMessage& m : sent)
            if (const auto* r = std::get_if<ControlMessage::ClipboardResult>(&m.value))
                found.push_back(r->result);
        return found;
    }
    std::vector<ClipboardTransfer> headers() const {
        std::vector<ClipboardTransfer> found;
        for (const ControlMessage& m : sent)
            if (const auto* c = std::get_if<ControlMessage::Clipboard>(&m.value))
                found.push_back(c->transfer);
        return found;
    }
    std::vector<ClipboardSettings> settingsSent() const {
        std::vector<ClipboardSettings> found;
        for (const ControlMessage& m : sent)
            if (const auto* s = std::get_if<ControlMessage::ClipboardSettings>(&m.value))
                found.push_back(s->settings);
        return found;
    }

    // The phone sends `content` whole, for `reason`, with `id`.
    void phoneSends(const ClipboardContent& content, ClipboardReason reason, std::uint32_t id = 7) {
        // The header goes first because chunks are matched to a transfer by its ID. Nothing runs
        // on the strand until the last chunk is in, so the bridge has the whole transfer before
        // the clipboard's answer can be handled.
        bridge->begin(ClipboardTransfer::forContent(id, reason, content, false));
        for (const ClipboardChunk& chunk : ClipboardTransfer::chunks(content, id))
            bridge->receive(chunk);
        run();
    }

    // Another program copies.
    void otherCopy() {
        // Counted together with the change, so that writesAnswered does not take this copy for a
        // write of the bridge.
        ++otherCopies;
        clipboard->change();
    }

    // Puts the bridge where a copy made from the phone would leave it. The present count is marked
    // as seen, so that only a later change counts, and the deadline lies 2 s ahead: 102 s on a
    // clock still at its starting 100 s. Both are set before updateWatch, which decides from them
    // whether to watch.
    void openCopyWindow() {
        bridge->setSeenChangeCount(clipboard->changeCount());
        bridge->setCopyDeadline(clock->now() + 2s);
        bridge->updateWatch();
    }

    // Members are destroyed in reverse order, so the context outlives the strand, the bridge and
    // the held completions declared below it. Moving it down would let a strand outlive the
    // context whose service it uses.
    asio::io_context io;
    asio::strand<asio::io_context::executor_type> strand = asio::make_strand(io);
    // One thread, so reads take turns: a held read or a blocking task keeps the next one from
    // starting. The test of work ending after the engine relies on this.
    asio::thread_pool reads{1};
    std::shared_ptr<FakeHostClipboard> clipboard = std::make_shared<FakeHostClipboard>();
    // Stands still until a test advances it, however long the real timers run, so a copy window
    // cannot expire merely because a test is slow.
    std::shared_ptr<FakeNanosClock> clock = std::make_shared<FakeNanosClock>(UptimeClock::time_point{100 * kSecond});
    std::unique_ptr<SessionClipboardBridge> bridge;
    std::vector<ControlMessage> sent;
    std::vector<ClipboardChunk> chunks;
    bool holdsChunks = false;
    std::vector<std::function<void()>> heldCompletions;
    bool pasteDelivers = true;
    bool paired = true;
    int pastes = 0;
    std::int64_t otherCopies = 0;
    std::vector<Outcome> withheld;
    bool withheldUnanswered = false;
    std::vector<HostEvent::ClipboardReceived> received;
    std::vector<HostEvent::ClipboardSent> sentEvents;
};

// Four calls give two messages: announce tells the settings unconditionally, and apply speaks only
// when they differ from those in force. The strand is not run in between, so the messages must go
// out within the calls themselves.
TEST_F(SessionClipboardBridgeTest, SettingsAreToldAtTheStartAndWhenTheyChange) {
    bridge->announce();
    bridge->apply(ClipboardSettings::defaultSettings);
    const ClipboardSettings every{true, ClipboardSettings::HostToPhone::everyCopy};
    bridge->apply(every);
    bridge->apply(every);
    EXPECT_EQ(settingsSent(), (std::vector<ClipboardSettings>{ClipboardSettings::defaultSettings, every}));
    EXPECT_EQ(bridge->settings(), every);
}

TEST_F(SessionClipboardBridgeTest, ThePhonesContentIsStoredOrPastedOnceTheClipboardHoldsIt) {
    struct Case {
        const char* name;
        ClipboardReason reason;
        bool sharing = true;
        bool paired = true;
        bool pasteDelivers = true;
        bool writeFails = false;
        Outcome outcome;
        int pastes;
        std::size_t writes;
    };
    // Pastes counts attempts. Without a route the paste is tried once, done(false) comes back, and
    // the outcome falls to stored because the clipboard still holds the text. A refused write is
    // counted as one write too, but no paste may follow it.
    const Case cases[] = {
        {"store", ClipboardReason::store, true, true, true, false, Outcome::stored, 0, 1},
        {"paste while streaming", ClipboardReason::paste, true, true, true, false, Outcome::pasted, 1, 1},
        {"paste without a stream or route", ClipboardReason::paste, true, true, false, false, Outcome::stored, 1, 1},
        {"sharing off", ClipboardReason::paste, false, true, true, false, Outcome::disabled, 0, 0},
        {"no longer paired", ClipboardReason::paste, true, false, true, false, Outcome::disabled, 0, 0},
        {"the clipboard refuses the write", ClipboardReason::paste, true, true, true, true, Outcome::disabled, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new clipboard for each case lets its write count start at zero. It has to be in place,
        // with any write failure set, before make hands it to the bridge.
        clipboard = std::make_shared<FakeHostClipboard>();
        if (c.writeFails)
            clipboard->failWrites();
        bridge = make(c.sharing ? ClipboardSettings::defaultSettings : ClipboardSettings::off);
        sent.clear();
        received.clear();
        pastes = 0;
        paired = c.paired;
        pasteDelivers = c.pasteDelivers;
        const ClipboardContent content = textContent("hello\nworld");
        phoneSends(content, c.reason, 41);
        ASSERT_TRUE(runUntil([&] { return !results().empty(); }));
        EXPECT_EQ(results(), (std::vector<ClipboardResult>{{41, c.outcome}}));
        EXPECT_EQ(pastes, c.pastes);
        EXPECT_EQ(clipboard->writes().size(), c.writes);
        const bool stored = c.outcome == Outcome::stored || c.outcome == Outcome::pasted;
        ASSERT_EQ(received.size(), stored ? 1u : 0u);
        if (stored) {
            EXPECT_EQ(clipboard->writes().front(), content);
            EXPECT_EQ(received[0].formats, std::vector<ClipboardFormat>{ClipboardFormat::plainText});
            // "hello\nworld" is 5 + 1 + 5 bytes; the line break counts as one.
            EXPECT_EQ(received[0].byteCount, 11);
            EXPECT_EQ(received[0].pasted, c.outcome == Outcome::pasted);
        }
    }
}

TEST_F(SessionClipboardBridgeTest, ThePasteWaitsForTheClipboardsAnswer) {
    clipboard->holdWrites();
    phoneSends(textContent("later"), ClipboardReason::paste);
    // The wait gives a premature paste or result time to show itself while the write is still
    // unanswered.
    run(50ms);
    EXPECT_EQ(pastes, 0);
    EXPECT_TRUE(results().empty());
    clipboard->answerHeldWrites();
    ASSERT_TRUE(runUntil([&] { return !results().empty(); }));
    EXPECT_EQ(pastes, 1);
    EXPECT_EQ(results().back().outcome, Outcome::pasted);
}

TEST_F(SessionClipboardBridgeTest, HeadersAndChunksThatBreakTheRulesAreInvalid) {
    const ClipboardContent text = textContent("abc");
    using Entry = ClipboardTransfer::Entry;
    struct Case {
        const char* name;
        ClipboardTransfer header;
        std::vector<ClipboardChunk> chunks;
    };
    // Each row breaks one rule and keeps the others. 25,165,825 is one byte above 24 MiB. The
    // 65,537-byte chunk is one above 64 KiB but stays within the 70,000 announced, so its size
    // alone is at fault. Four bytes exceed the announced three. FF and FE occur nowhere in UTF-8,
    // yet their number matches the header. The first three rows carry no chunks, so the header by
    // itself must bring the refusal.
    const Case cases[] = {
        {"a reason only the host sends", ClipboardTransfer{3, ClipboardReason::copied, {{ClipboardFormat::plainText, 3}}, false}, {}},
        {"no entries", ClipboardTransfer{3, ClipboardReason::store, {}, false}, {}},
        {"a picture over its cap",
         ClipboardTransfer{3, ClipboardReason::store, {Entry{ClipboardFormat::png, 25'165'825}}, false}, {}},
        {"a chunk over 64 KiB",
         ClipboardTransfer{3, ClipboardReason::store, {Entry{ClipboardFormat::plainText, 70'000}}, false},
         {ClipboardChunk{3, Bytes(65'537, 'a')}}},
        {"a chunk beyond the total", ClipboardTransfer{3, ClipboardReason::store, {Entry{ClipboardFormat::plainText, 3}}, false},
         {ClipboardChunk{3, Bytes(4, 'a')}}},
        {"bytes that are not text", ClipboardTransfer{3, ClipboardReason::paste, {Entry{ClipboardFormat::plainText, 2}}, false},
         {ClipboardChunk{3, Bytes{0xFF, 0xFE}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        withheld.clear();
        // The cases share one bridge and the ID 3, so a refused transfer must be dropped
        // completely or its remains would meet the next header. Comparing the whole vector also
        // shows that a case is answered once.
        bridge->begin(c.header);
        for (const ClipboardChunk& chunk : c.chunks)
            bridge->receive(chunk);
        run();
        EXPECT_EQ(results(), (std::vector<ClipboardResult>{{3, Outcome::invalid}}));
        EXPECT_EQ(withheld, std::vector<Outcome>{Outcome::invalid});
    }
    EXPECT_TRUE(clipboard->writes().empty());
    // A header the host would send leaves a transfer under way alone; chunks of another ID are ignored.
    sent.clear();
    bridge->begin(ClipboardTransfer::forContent(9, ClipboardReason::store, text, false));
    bridge->begin(ClipboardTransfer{10, ClipboardReason::requested, {{ClipboardFormat::plainText, 1}}, false});
    // If this byte were counted towards transfer 9, the three that follow would make four against
    // an announced three, and 9 would end as invalid instead of stored.
    bridge->receive(ClipboardChunk{11, Bytes{'x'}});
    bridge->receive(ClipboardTransfer::chunks(text, 9).front());
    ASSERT_TRUE(runUntil([&] { return results().size() == 2; }));
    EXPECT_EQ(results(), (std::vector<ClipboardResult>{{10, Outcome::invalid}, {9, Outcome::stored}}));
}

TEST_F(SessionClipboardBridgeTest, RequestsAreAnsweredByWhatTheClipboardHolds) {
    const ClipboardContent content = textContent("secret-ish");
    struct Case {
        const char* name;
        ReadResult read;
        bool includeConcealed;
        std::optional<Outcome> outcome; // none: the content is sent
        bool sentConcealed = false;
    };
    // The same concealed content is refused or sent depending on what the request asked for, and
    // is flagged as concealed when sent. A transient mark does not hold back a request and does
    // not set that flag. Content that is too large is answered as such even when concealed content
    // was asked for.
    const Case cases[] = {
        {"empty", {ReadResult::Empty{}}, false, Outcome::empty},
        {"files", {ReadResult::Unsupported{}}, false, Outcome::unsupported},
        {"nothing survives", {ReadResult::TooLarge{ClipboardMarks::concealed}}, true, Outcome::tooLarge},
        {"not what its type says", {ReadResult::Invalid{}}, false, Outcome::invalid},
        {"concealed, not asked for", {ReadResult::Content{content, ClipboardMarks::concealed}}, false, Outcome::concealed},
        {"concealed, asked for", {ReadResult::Content{content, ClipboardMarks::concealed}}, true, std::nullopt, true},
        {"transient", {ReadResult::Content{content, ClipboardMarks::transient}}, false, std::nullopt, false},
        {"plain", {ReadResult::Content{content, {}}}, false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        chunks.clear();
        clipboard->setResult(c.read);
        bridge->request(c.includeConcealed);
        ASSERT_TRUE(runUntil([&] { return !results().empty() || !headers().empty(); }));
        if (c.outcome) {
            // A refused request has no transfer ID to name, because no transfer was begun for it.
            EXPECT_EQ(results(), (std::vector<ClipboardResult>{{std::nullopt, *c.outcome}}));
            EXPECT_TRUE(headers().empty());
            continue;
        }
        ASSERT_EQ(headers().size(), 1u);
        EXPECT_EQ(headers()[0].reason, ClipboardReason::requested);
        EXPECT_EQ(headers()[0].isConcealed, c.sentConcealed);
        // Nothing runs between the wait for the header and this check, so the first chunk must
        // follow its header without needing another turn.
        ASSERT_EQ(chunks.size(), 1u);
        EXPECT_EQ(chunks[0].data, *content.data(ClipboardFormat::plainText));
    }
    // Sharing off: no read at all.
    const int readsBefore = clipboard->reads();
    bridge->apply(ClipboardSettings::off);
    sent.clear();
    bridge->request(true);
    run();
    EXPECT_EQ(results(), (std::vector<ClipboardResult>{{std::nullopt, Outcome::disabled}}));
    EXPECT_EQ(clipboard->reads(), readsBefore);
}

TEST_F(SessionClipboardBridgeTest, ARequestWhileAReadOrATransferRunsIsBusy) {
    clipboard->setResult({ReadResult::Content{textContent("one"), {}}});
    clipboard->holdReads(true);
    bridge->request(false);
    run();
    bridge->request(false);
    run();
    EXPECT_EQ(results(), (std::vector<ClipboardResult>{{std::nullopt, Outcome::busy}}));
    // The phone's transfers are not held up meanwhile.
    phoneSends(textContent("in"), ClipboardReason::store);
    // The read is still held on the pool's only thread here, so storing the phone's content must
    // not depend on that thread.
    EXPECT_TRUE(runUntil([&] { return results().size() == 2; }));
    clipboard->holdReads(false);
    ASSERT_TRUE(runUntil([&] { return headers().size() == 1; }));
    EXPECT_EQ(results().back().outcome, Outcome::stored);
}

TEST_F(SessionClipboardBridgeTest, AnOutgoingTransferLeavesOneChunkAtATime) {
    holdsChunks = true;
    const ClipboardContent content = textContent(std::string(150'000, 'x'));
    clipboard->setResult({ReadResult::Content{content, {}}});
    bridge->request(false);
    ASSERT_TRUE(runUntil([&] { return chunks.size() == 1; }));
    ASSERT_EQ(headers().size(), 1u);
    EXPECT_EQ(headers()[0].id, 1u);
    EXPECT_EQ(headers()[0].entries, (std::vector<ClipboardTransfer::Entry>{{ClipboardFormat::plainText, 150'000}}));
    bridge->request(false); // busy while the chunks go
    // Two rounds release the first and the second chunk. 150,000 bytes split into 65,536 + 65,536
    // + 18,928, so the third chunk is the one left in flight after the loop.
    for (std::size_t next = 1; next < 3; ++next) {
        run(20ms);
        EXPECT_EQ(chunks.size(), next) << "the next chunk went before the previous one had left";
        EXPECT_TRUE(sentEvents.empty());
        // The completion is moved out of the member before it is called, because it may send the
        // next chunk and push a new completion into heldCompletions while it is still running.
        // Called in place, it could be destroyed under its own feet when the vector grows.
        std::exchange(heldCompletions, {}).front()();
        ASSERT_TRUE(runUntil([&] { return chunks.size() == next + 1; }));
    }
    EXPECT_EQ(chunks[0].data.size(), 65'536u);
    EXPECT_EQ(chunks[1].data.size(), 65'536u);
    EXPECT_EQ(chunks[2].data.size(), 18'928u);
    EXPECT_TRUE(sentEvents.empty());
    std::exchange(heldCompletions, {}).front()();
    ASSERT_TRUE(runUntil([&] { return sentEvents.size() == 1; }));
    EXPECT_EQ(sentEvents[0].byteCount, 150'000);
    EXPECT_EQ(sentEvents[0].reason, ClipboardReason::requested);
    EXPECT_EQ(results(), (std::vector<ClipboardResult>{{std::nullopt, Outcome::busy}}));
    // Free again.
    bridge->request(false);
    EXPECT_TRUE(runUntil([&] { return headers().size() == 2; }));
    // The second transfer is number 2 although three requests were made: the busy one used up no
    // ID.
    EXPECT_EQ(headers()[1].id, 2u);
}

TEST_F(SessionClipboardBridgeTest, SharingOffStopsATransferAfterTheChunkInFlight) {
    holdsChunks = true;
    clipboard->setResult({ReadResult::Content{textContent(std::string(150'000, 'y')), {}}});
    bridge->request(false);
    ASSERT_TRUE(runUntil([&] { return chunks.size() == 1; }));
    bridge->apply(ClipboardSettings::off);
    // The chunk in flight ends normally after sharing went off. Its completion must then neither
    // send the second of the three chunks nor report the transfer as sent.
    std::exchange(heldCompletions, {}).front()();
    run(50ms);
    EXPECT_EQ(chunks.size(), 1u);
    EXPECT_TRUE(sentEvents.empty());
    EXPECT_EQ(settingsSent(), std::vector<ClipboardSettings>{ClipboardSettings::off});
}

TEST_F(SessionClipboardBridgeTest, ACopyWithinTheWindowIsSentAsCopiedAndALaterOneIsNot) {
    const ClipboardContent content = textContent("copied text");
    clipboard->setResult({ReadResult::Content{content, {}}});
    bridge->setStreaming(true);
    openCopyWindow();
    EXPECT_TRUE(bridge->isWatching());
    // The window runs from 100 s to 102 s and the copy comes at 101.5 s, inside it. The second
    // window opens at 101.5 s and ends at 103.5 s, while its copy comes at 104 s. In both rounds
    // the clock moves before the copy with no tick between them, so the next tick sees the new
    // time and the new count together.
    clock->advance(kSecond * 3 / 2);
    otherCopy();
    ASSERT_TRUE(runUntil([&] { return headers().size() == 1; }));
    EXPECT_EQ(headers()[0].reason, ClipboardReason::copied);
    EXPECT_FALSE(bridge->isWatching()) << "the copy window closed with the change it saw";

    openCopyWindow();
    clock->advance(kSecond * 5 / 2);
    otherCopy();
    ASSERT_TRUE(runUntil([&] { return !bridge->isWatching(); }));
    // Longer than one tick of the watch, so a late send would have had its chance.
    run(300ms);
    EXPECT_EQ(headers().size(), 1u) << "a change after the window may not go under afterPhoneCopy";
    EXPECT_TRUE(results().empty());
}

TEST_F(SessionClipboardBridgeTest, MarkedOrUnshareableContentAfterACopy) {
    struct Case {
        const char* name;
        ReadResult read;
        std::optional<Outcome> outcome; // none: nothing at all
    };
    const ClipboardContent content = textContent("pw");
    // After a copy, transient content is held back and answered as concealed, although a request
    // would have sent it. Files and an empty clipboard pass without any answer. No stream is set
    // in this test, so the open window alone keeps the watch going.
    const Case cases[] = {
        {"concealed", {ReadResult::Content{content, ClipboardMarks::concealed}}, Outcome::concealed},
        {"transient", {ReadResult::Content{content, ClipboardMarks::transient}}, Outcome::concealed},
        {"too large", {ReadResult::TooLarge{}}, Outcome::tooLarge},
        {"not what its type says", {ReadResult::Invalid{}}, Outcome::invalid},
        {"files", {ReadResult::Unsupported{}}, std::nullopt},
        {"empty", {ReadResult::Empty{}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        clipboard->setResult(c.read);
        openCopyWindow();
        otherCopy();
        ASSERT_TRUE(runUntil([&] { return clipboard->reads() > 0 && !bridge->isWatching(); }));
        // The watch ends when the change is noticed, but the answer still has to come back from
        // the read.
        run(50ms);
        EXPECT_TRUE(headers().empty());
        if (c.outcome) {
            EXPECT_EQ(results(), (std::vector<ClipboardResult>{{std::nullopt, *c.outcome}}));
        } else {
            EXPECT_TRUE(results().empty());
        }
    }
}

TEST_F(SessionClipboardBridgeTest, EveryCopyWatchesWhileStreamingAndNeverEchoesThePhone) {
    bridge = make({true, ClipboardSettings::HostToPhone::everyCopy});
    bridge->updateWatch();
    EXPECT_FALSE(bridge->isWatching()) << "no stream, no watch";
    bridge->setStreaming(true);
    bridge->updateWatch();
    EXPECT_TRUE(bridge->isWatching());

    clipboard->setResult({ReadResult::Content{textContent("from another program"), {}}});
    otherCopy();
    ASSERT_TRUE(runUntil([&] { return headers().size() == 1; }));
    EXPECT_EQ(headers()[0].reason, ClipboardReason::changed);

    // The phone's own content is written; the watch sees the count move and stays quiet.
    phoneSends(textContent("from the phone"), ClipboardReason::store);
    ASSERT_TRUE(runUntil([&] { return results().size() == 1; }));
    // Covers two ticks. The fake would still hand out the other program's text if it were read, so
    // an echo would show as a second header.
    run(500ms);
    EXPECT_EQ(headers().size(), 1u);

    // Marked content is skipped without a word.
    clipboard->setResult({ReadResult::Content{textContent("pw"), ClipboardMarks::concealed}});
    otherCopy();
    // Two reads in all: one for the first program's copy and one for this marked one. The phone's
    // own write between them must not have caused a read.
    ASSERT_TRUE(runUntil([&] { return clipboard->reads() == 2; }));
    run(300ms);
    EXPECT_EQ(headers().size(), 1u);
    EXPECT_EQ(results().size(), 1u);

    // A copy window opened while streaming outlives the stream until its deadline.
    openCopyWindow();
    bridge->setStreaming(false);
    bridge->updateWatch();
    EXPECT_TRUE(bridge->isWatching());
    // The clock has stood at 100 s until now, so the deadline is 102 s and this jump to 103 s
    // passes it; the next tick then ends the watch.
    clock->advance(3 * kSecond);
    EXPECT_TRUE(runUntil([&] { return !bridge->isWatching(); }));
}

TEST_F(SessionClipboardBridgeTest, OnRequestNeverWatches) {
    bridge = make({true, ClipboardSettings::HostToPhone::onRequest});
    // Streaming is on because that is what makes everyCopy watch; under onRequest it must change
    // nothing, while an explicit request still gets its content.
    bridge->setStreaming(true);
    bridge->updateWatch();
    EXPECT_FALSE(bridge->isWatching());
    clipboard->setResult({ReadResult::Content{textContent("asked"), {}}});
    bridge->request(false);
    ASSERT_TRUE(runUntil([&] { return headers().size() == 1; }));
    EXPECT_EQ(headers()[0].reason, ClipboardReason::requested);
}

TEST_F(SessionClipboardBridgeTest, TransferIDsWrapToZero) {
    // 4,294,967,295 is the largest 32-bit unsigned number, so the next ID wraps to 0, which must
    // serve for the header and its chunk like any other.
    bridge->continueTransferIDsAfter(4'294'967'295u);
    clipboard->setResult({ReadResult::Content{textContent("wrap"), {}}});
    bridge->request(false);
    ASSERT_TRUE(runUntil([&] { return headers().size() == 1 && !bridge->isWatching(); }));
    EXPECT_EQ(headers()[0].id, 0u);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].id, 0u);
}

// A read waits on another program; it is given up as soon as nobody can use its answer, so it
// keeps neither the session nor the host's exit.
TEST_F(SessionClipboardBridgeTest, AReadUnderWayIsGivenUpWhenTheSessionOrTheHostStops) {
    clipboard->holdReads(true);
    bridge->request(false);
    run();
    // Waits until the read has really begun on its thread. Dropping the bridge earlier would test
    // a read that never started, and the abandoned count would not move.
    ASSERT_TRUE(test::eventually([&] { return clipboard->reads() == 1; }));
    bridge.reset();
    ASSERT_TRUE(test::eventually([&] { return clipboard->abandonedReads() == 1; }))
        << "the read outlived the session that asked";
    run(50ms);
    EXPECT_TRUE(results().empty());

    auto factory = std::make_unique<SessionClipboardBridgeFactory>(clock);
    std::unique_ptr<ClipboardBridge> other = factory->make(strand, clipboard, ClipboardSettings::defaultSettings, {});
    other->request(false);
    run();
    ASSERT_TRUE(test::eventually([&] { return clipboard->reads() == 2; }));
    factory.reset(); // returns once its reading thread is free
    // Checked without waiting, since the factory's destructor returns after the read has been
    // given up. The count is 2 because the first half of the test already gave up one. The bridge
    // made by the factory is still alive here and is destroyed after it.
    EXPECT_EQ(clipboard->abandonedReads(), 2);
    other.reset();
}

// The engine going while the reading thread is busy with another session's read and the
// clipboard still owes a write its answer: the bridge, the session's strand and its context are
// gone when the read comes to its turn and the answer comes. Neither may hold a copy of the
// strand then: the last copy to go reaches into the strand service, which went with the context.
TEST_F(SessionClipboardBridgeTest, WorkEndingAfterTheEngineWentTouchesNothingOfTheSessionsStrand) {
    std::promise<void> otherReadEnds;
    // Occupies the pool's only thread until the promise is set, so the read asked for below stays
    // in the queue while its session is torn down.
    asio::post(reads, [ends = otherReadEnds.get_future()]() mutable { ends.wait(); });
    clipboard->holdWrites();
    {
        // Declared first in the block and so destroyed last, after the strand and the bridge. At
        // the closing brace the queued read and the unanswered write are what remains of the
        // session.
        asio::io_context network;
        auto sessionStrand = asio::make_strand(network);
        ClipboardBridge::Output output;
        output.send = [](ControlMessage) {};
        output.isStillPaired = [] { return true; };
        SessionClipboardBridge going(sessionStrand, reads.get_executor(), clipboard, clock,
                                     ClipboardSettings::defaultSettings, std::move(output));
        going.request(false);
        const ClipboardContent content = textContent("stored as the engine stops");
        going.begin(ClipboardTransfer::forContent(3, ClipboardReason::store, content, false));
        for (const ClipboardChunk& chunk : ClipboardTransfer::chunks(content, 3))
            going.receive(chunk);
        // Stops as soon as the write has been asked for. The clipboard holds its answer back, so
        // the bridge goes with that answer still owed.
        EXPECT_TRUE(test::runUntil(network, [&] { return clipboard->writes().size() == 1; }));
        EXPECT_EQ(clipboard->reads(), 0);
    }
    otherReadEnds.set_value();
    clipboard->answerHeldWrites();
    reads.join(); // the session's read has had its turn
    EXPECT_EQ(clipboard->reads(), 0); // given up before it began
}

TEST_F(SessionClipboardBridgeTest, AfterStopNothingMoves) {
    clipboard->setResult({ReadResult::Content{textContent("late"), {}}});
    clipboard->holdReads(true);
    bridge->setStreaming(true);
    openCopyWindow();
    bridge->request(false);
    run();
    bridge->stop();
    EXPECT_FALSE(bridge->isWatching());
    // The things that could still make the bridge speak are tried in turn: the held read gets its
    // answer, another program copies while the window's deadline has not passed on the standing
    // clock, and the phone sends a transfer. Even a refusal would show up in `sent`, so the
    // transfer must be ignored without a result.
    clipboard->holdReads(false);
    otherCopy();
    run(400ms);
    phoneSends(textContent("ignored"), ClipboardReason::store);
    EXPECT_TRUE(sent.empty());
}

} // namespace
} // namespace skarvo
