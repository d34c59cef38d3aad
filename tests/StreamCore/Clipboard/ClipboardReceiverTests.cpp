// ClipboardReceiverTests.cpp
//
// The receiver driven by scripts of headers, chunks and resets as they arrive from a peer:
// ordering, size rules, stray chunks, replaced transfers, and that nothing but a new header or
// a reset ends a transfer whose chunks stop coming.
#include "StreamCore/Clipboard/ClipboardLimits.hpp"
#include "StreamCore/Clipboard/ClipboardReceiver.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

using F = ClipboardFormat;
using Kind = ClipboardReceiver::Event::Kind;
using Representation = ClipboardContent::Representation;

Bytes clipboardBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The entries pair a format with its announced byte count, and their sum is what the receiver
// waits for. The fixed reason and flag still matter a little: run() compares the whole header when
// an event hands it back.
ClipboardTransfer header(std::uint32_t id, std::vector<ClipboardTransfer::Entry> entries) {
    return {id, ClipboardReason::paste, std::move(entries), false};
}

// One struct serves all three operations, and op decides which fields are read. The defaults
// describe a reset that leaves the receiver idle, so a helper sets just what differs.
struct Step {
    enum class Op { begin, chunk, reset };
    Op op = Op::reset;
    ClipboardTransfer transfer;     // begin
    ClipboardChunk chunk;           // chunk
    bool accepted = false;          // begin's answer
    Kind kind = Kind::pending;      // chunk's event
    // Left empty, it skips the comparison of content in run().
    std::optional<std::vector<Representation>> content; // a complete event's content
    std::optional<std::uint32_t> currentAfter;          // the transfer in progress afterwards
};

// A refused header leaves currentAfter empty, which states the rule that refusal also drops
// whatever was running.
Step begin(ClipboardTransfer transfer, bool accepted) {
    Step step;
    step.op = Step::Op::begin;
    step.accepted = accepted;
    if (accepted)
        step.currentAfter = transfer.id;
    // Must come after the ID has been read above, since the move leaves transfer in no state to
    // rely on.
    step.transfer = std::move(transfer);
    return step;
}

// The caller states which transfer should be current afterwards: the running one for a pending
// chunk, even a stray one, and none once the chunk completes or fails the transfer.
Step chunk(std::uint32_t id, Bytes data, Kind kind, std::optional<std::uint32_t> currentAfter) {
    Step step;
    step.op = Step::Op::chunk;
    step.chunk = {id, std::move(data)};
    step.kind = kind;
    step.currentAfter = currentAfter;
    return step;
}

// Builds on chunk() and passes nullopt, because completing a transfer always leaves the receiver
// idle.
Step complete(std::uint32_t id, Bytes data, std::vector<Representation> content) {
    Step step = chunk(id, std::move(data), Kind::complete, std::nullopt);
    step.content = std::move(content);
    return step;
}

// Relies on the defaults of Step; changing the default of op or currentAfter would change what
// this does.
Step reset() { return Step{}; }

struct Script {
    const char* name;
    std::vector<Step> steps;
};

// Plays the steps against one receiver and keeps its own record of the header in progress in
// running. After every step, not just at the end, it compares the receiver's current ID with the
// script, so a wrong state shows up at the step that caused it.
void run(const Script& script) {
    SCOPED_TRACE(script.name);
    ClipboardReceiver receiver;
    std::optional<ClipboardTransfer> running;
    for (std::size_t i = 0; i < script.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i + 1));
        const Step& step = script.steps[i];
        switch (step.op) {
        case Step::Op::begin:
            EXPECT_EQ(receiver.begin(step.transfer), step.accepted);
            // A refusal clears the record as well, matching a receiver that gives up the old
            // transfer without an event.
            running = step.accepted ? std::optional(step.transfer) : std::nullopt;
            break;
        case Step::Op::chunk: {
            const ClipboardReceiver::Event event = receiver.receive(step.chunk);
            EXPECT_EQ(event.kind(), step.kind);
            // get_if gives null for the other alternatives, so a pending event passes through both
            // blocks untouched; a wrong kind has already been reported above.
            if (const auto* done = std::get_if<ClipboardReceiver::Event::Complete>(&event.value)) {
                EXPECT_EQ(done->transfer, running);
                if (step.content) {
                    EXPECT_EQ(done->content.representations(), *step.content);
                }
            }
            if (const auto* failed = std::get_if<ClipboardReceiver::Event::Failed>(&event.value)) {
                EXPECT_EQ(failed->transfer, running);
            }
            // Runs after the comparisons, which still need the header that the event should carry.
            if (step.kind != Kind::pending)
                running.reset();
            break;
        }
        case Step::Op::reset:
            receiver.reset();
            running.reset();
            break;
        }
        const std::optional<std::uint32_t> current =
            receiver.current() ? std::optional(receiver.current()->id) : std::nullopt;
        EXPECT_EQ(current, step.currentAfter);
        // Checked on every way to become idle: completion, failure, refusal and reset. Leftover
        // bytes would otherwise be kept in memory and could end up in front of the next transfer.
        if (!current) {
            EXPECT_TRUE(receiver.buffer.empty()) << "an idle receiver holds no bytes";
        }
    }
}

// The transfer is one run of bytes, cut up by the announced sizes and not by chunk borders. With 3
// bytes of text and 4 of HTML, "abc<i/>" in a single chunk gives the same content as seven chunks
// of one byte, and the seventh byte completes it.
TEST(ClipboardReceiver, CompletesWhenTheAnnouncedBytesHaveArrived) {
    const auto textAndHtml = header(1, {{F::plainText, 3}, {F::html, 4}});
    const std::vector<Representation> expected{{F::plainText, clipboardBytes("abc")}, {F::html, clipboardBytes("<i/>")}};
    // Completion counts bytes as they arrive: the line-ending row announces 4, receives "a\r\nb"
    // and completes, though the cleaned text holds 3.
    const Script scripts[] = {
        {"two chunks", {begin(textAndHtml, true), chunk(1, clipboardBytes("abc"), Kind::pending, 1),
                        complete(1, clipboardBytes("<i/>"), expected)}},
        {"one chunk", {begin(textAndHtml, true), complete(1, clipboardBytes("abc<i/>"), expected)}},
        {"byte by byte",
         {begin(textAndHtml, true), chunk(1, clipboardBytes("a"), Kind::pending, 1), chunk(1, clipboardBytes("b"), Kind::pending, 1),
          chunk(1, clipboardBytes("c"), Kind::pending, 1), chunk(1, clipboardBytes("<"), Kind::pending, 1),
          chunk(1, clipboardBytes("i"), Kind::pending, 1), chunk(1, clipboardBytes("/"), Kind::pending, 1),
          complete(1, clipboardBytes(">"), expected)}},
        {"line endings are cleaned, so the content is smaller than announced",
         {begin(header(5, {{F::plainText, 4}}), true),
          complete(5, clipboardBytes("a\r\nb"), {{F::plainText, clipboardBytes("a\nb")}})}},
        {"the receiver is ready for the next transfer",
         {begin(header(1, {{F::url, 5}}), true), complete(1, clipboardBytes("a:b/c"), {{F::url, clipboardBytes("a:b/c")}}),
          begin(header(2, {{F::plainText, 1}}), true), complete(2, clipboardBytes("z"), {{F::plainText, clipboardBytes("z")}})}},
    };
    for (const Script& script : scripts)
        run(script);
}

// The ID is looked at before any size rule. A stray chunk of 8 bytes while 4 are announced, or an
// empty one, would fail the transfer if it carried ID 7; with ID 8 it changes nothing.
TEST(ClipboardReceiver, ChunksOfOtherTransfersAreIgnored) {
    const auto text = header(7, {{F::plainText, 4}});
    const Script scripts[] = {
        {"idle receiver", {chunk(7, clipboardBytes("abcd"), Kind::pending, std::nullopt)}},
        {"another ID in between",
         {begin(text, true), chunk(7, clipboardBytes("ab"), Kind::pending, 7), chunk(8, clipboardBytes("xxxxxxxx"), Kind::pending, 7),
          chunk(8, {}, Kind::pending, 7), complete(7, clipboardBytes("cd"), {{F::plainText, clipboardBytes("abcd")}})}},
        {"a late chunk of a replaced transfer",
         {begin(text, true), chunk(7, clipboardBytes("ab"), Kind::pending, 7), begin(header(8, {{F::plainText, 2}}), true),
          chunk(7, clipboardBytes("cd"), Kind::pending, 8), complete(8, clipboardBytes("ef"), {{F::plainText, clipboardBytes("ef")}})}},
        {"a chunk after completion",
         {begin(text, true), complete(7, clipboardBytes("abcd"), {{F::plainText, clipboardBytes("abcd")}}),
          chunk(7, clipboardBytes("e"), Kind::pending, std::nullopt)}},
    };
    for (const Script& script : scripts)
        run(script);
}

// A broken rule ends the transfer with a failed event, and no part of it is delivered. In the row
// with "abPNG!" the text "ab" is valid by itself, yet the bad picture takes it down too.
TEST(ClipboardReceiver, SizeAndOrderRulesFailTheWholeTransfer) {
    const auto text = header(3, {{F::plainText, 4}});
    // The 64 KiB rows announce 100,000 bytes, so 65,537 stays below the total and the chunk limit
    // alone can refuse it, while 65,536 is accepted. Entries in the wrong order pass begin() and
    // fail when the last byte arrives. After a failure, chunks with the same ID count as stray
    // until a new header comes, which may reuse that ID.
    const Script scripts[] = {
        {"empty chunk", {begin(text, true), chunk(3, clipboardBytes("ab"), Kind::pending, 3), chunk(3, {}, Kind::failed, std::nullopt)}},
        {"chunk over 64 KiB",
         {begin(header(3, {{F::plainText, 100'000}}), true),
          chunk(3, Bytes(ClipboardLimits::chunkBytes + 1, 'a'), Kind::failed, std::nullopt)}},
        {"chunk of exactly 64 KiB",
         {begin(header(3, {{F::plainText, 100'000}}), true),
          chunk(3, Bytes(ClipboardLimits::chunkBytes, 'a'), Kind::pending, 3)}},
        {"more than announced at once", {begin(text, true), chunk(3, clipboardBytes("abcde"), Kind::failed, std::nullopt)}},
        {"more than announced over two chunks",
         {begin(text, true), chunk(3, clipboardBytes("abc"), Kind::pending, 3), chunk(3, clipboardBytes("de"), Kind::failed, std::nullopt)}},
        {"entries out of canonical order",
         {begin(header(3, {{F::html, 4}, {F::plainText, 3}}), true), chunk(3, clipboardBytes("<i/>abc"), Kind::failed, std::nullopt)}},
        {"a representation that fails its check",
         {begin(header(3, {{F::plainText, 2}, {F::png, 4}}), true), chunk(3, clipboardBytes("abPNG!"), Kind::failed, std::nullopt)}},
        {"text that is not UTF-8", {begin(header(3, {{F::plainText, 2}}), true), chunk(3, Bytes{0xC3, 0x28}, Kind::failed, std::nullopt)}},
        {"a failure leaves the receiver ready",
         {begin(text, true), chunk(3, {}, Kind::failed, std::nullopt), chunk(3, clipboardBytes("abcd"), Kind::pending, std::nullopt),
          begin(text, true), complete(3, clipboardBytes("abcd"), {{F::plainText, clipboardBytes("abcd")}})}},
    };
    for (const Script& script : scripts)
        run(script);
}

// A header with no entries, or with an entry of 0 bytes, is refused. An accepted one always starts
// from nothing, even under the same ID: if the earlier "ab" were kept, "wx" would already bring
// the count to 4 and complete as "abwx", where the script expects pending and then "wxyz".
TEST(ClipboardReceiver, HeadersAndResetsDecideWhatIsInProgress) {
    const auto text = header(4, {{F::plainText, 4}});
    const Script scripts[] = {
        {"a refused header leaves it idle", {begin(header(4, {}), false), chunk(4, clipboardBytes("abcd"), Kind::pending, std::nullopt)}},
        {"a refused header drops the running transfer without an event",
         {begin(text, true), chunk(4, clipboardBytes("ab"), Kind::pending, 4), begin(header(9, {{F::png, 0}}), false),
          chunk(4, clipboardBytes("cd"), Kind::pending, std::nullopt)}},
        {"a second header with the same ID starts over",
         {begin(text, true), chunk(4, clipboardBytes("ab"), Kind::pending, 4), begin(text, true),
          chunk(4, clipboardBytes("wx"), Kind::pending, 4), complete(4, clipboardBytes("yz"), {{F::plainText, clipboardBytes("wxyz")}})}},
        {"reset", {begin(text, true), chunk(4, clipboardBytes("ab"), Kind::pending, 4), reset(),
                   chunk(4, clipboardBytes("cd"), Kind::pending, std::nullopt)}},
        {"a stalled transfer stays however many stray chunks pass",
         {begin(text, true), chunk(4, clipboardBytes("ab"), Kind::pending, 4), chunk(1, clipboardBytes("x"), Kind::pending, 4),
          chunk(2, clipboardBytes("x"), Kind::pending, 4), chunk(3, clipboardBytes("x"), Kind::pending, 4),
          complete(4, clipboardBytes("cd"), {{F::plainText, clipboardBytes("abcd")}})}},
    };
    for (const Script& script : scripts)
        run(script);
}

// Follows a content through the sending side and back: forContent makes the header, chunks cuts
// the bytes, and the receiver must rebuild an equal content.
TEST(ClipboardReceiver, RoundTripsEveryFormatAcrossManyChunks) {
    Bytes picture{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    picture.resize(200'000, 0x5A);
    const auto content = ClipboardContent::make({{F::plainText, Bytes(70'000, 'x')},
                                                 {F::rtf, clipboardBytes("{\\rtf1 x}")},
                                                 {F::html, clipboardBytes("<p>x</p>")},
                                                 {F::url, clipboardBytes("https://example.com/x")},
                                                 {F::png, picture}});
    ASSERT_TRUE(content);
    // The ID has to match the one given to chunks below, otherwise the receiver would treat all of
    // them as stray.
    const ClipboardTransfer transfer = ClipboardTransfer::forContent(42, ClipboardReason::store, *content, false);
    ClipboardReceiver receiver;
    ASSERT_TRUE(receiver.begin(transfer));
    const std::vector<ClipboardChunk> chunks = ClipboardTransfer::chunks(*content, 42);
    // The five representations hold 70,000 + 9 + 8 + 21 + 200,000 = 270,038 bytes. Cut as one run
    // at 65,536 that is four full chunks and a fifth of 7,894; cutting each representation
    // separately would need nine.
    ASSERT_EQ(chunks.size(), 5u);
    // Stops before the last chunk; writing i + 1 on the left avoids subtracting from an unsigned
    // size.
    for (std::size_t i = 0; i + 1 < chunks.size(); ++i)
        EXPECT_EQ(receiver.receive(chunks[i]).kind(), Kind::pending);
    const ClipboardReceiver::Event last = receiver.receive(chunks.back());
    ASSERT_EQ(last.kind(), Kind::complete);
    EXPECT_EQ(std::get<ClipboardReceiver::Event::Complete>(last.value).content, *content);
    // A receiver that has completed must equal a new one, so no header, count or bytes may stay
    // behind.
    EXPECT_EQ(receiver, ClipboardReceiver{});
}

} // namespace
} // namespace skarvo
