// X11SelectionClipboardTests.cpp
//
// The clipboard over the test display's CLIPBOARD selection, against xclip and test owners that
// stand for other programs: what we write is served exactly (a large picture by INCR), what
// others copy reads back with its marks and conversions, every change moves the count, and an
// owner that hangs delays a read by its timeouts but never holds the clipboard. Every xclip is
// run in the foreground (-quiet) and ended by the test.
#include "Support/PlatformTestSupport.hpp"
#include "HostKit/Selections/ClipboardTestSupport.hpp"
#include "HostKit/Selections/TestPictures.hpp"
#include "HostKit/Selections/TestSelectionOwner.hpp"
#include "HostKit/X11/TestWindows.hpp"
#include "HostKit/Selections/X11ClipboardTargets.hpp"
#include "HostKit/Selections/X11SelectionClipboard.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>

namespace skarvo {
namespace {

using namespace std::chrono_literals;
using ReadResult = HostClipboard::ReadResult;
using T = X11ClipboardTargets;

using test::bytesOf;

Bytes output(const std::string& command) { return test::commandOutput(command); }

class X11SelectionClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKARVO_REQUIRE_SERVICE(std::getenv("DISPLAY") != nullptr, "an X display");
        clipboard = std::make_unique<X11SelectionClipboard>();
    }

    void TearDown() override {
        if (xclip)
            xclip.reset();
        owner.reset();
        clipboard.reset();
        std::filesystem::remove(file);
    }

    // Written, and answered with its change count.
    std::optional<std::int64_t> write(const ClipboardContent& content) {
        std::promise<std::optional<std::int64_t>> answered;
        clipboard->write(content, [&](std::optional<std::int64_t> count) { answered.set_value(count); });
        return answered.get_future().get();
    }

    // xclip takes the selection with `bytes` as `target`, and stays until the test ends it.
    void xclipCopies(const Bytes& bytes, const std::string& target = "UTF8_STRING") {
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        const std::int64_t before = clipboard->changeCount();
        xclip = test::ChildProcess::start({"xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i", file});
        ASSERT_TRUE(xclip);
        ASSERT_TRUE(test::eventually([&] { return clipboard->changeCount() != before; })) << "xclip did not copy";
    }

    ClipboardContent contentOf(const ReadResult& result) {
        EXPECT_EQ(result.kind(), ReadResult::Kind::content);
        if (result.kind() != ReadResult::Kind::content)
            return *ClipboardContent::fromText("?");
        return std::get<ReadResult::Content>(result.value).content;
    }

    std::unique_ptr<X11SelectionClipboard> clipboard;
    std::optional<test::ChildProcess> xclip;
    std::unique_ptr<test::TestSelectionOwner> owner;
    std::string file = "/tmp/skarvo-clipboard-test-" + std::to_string(::getpid());
};

TEST_F(X11SelectionClipboardTest, WhatWeWriteIsServedExactly) {
    std::string text(150'000, 'x');
    for (std::size_t at = 0; at < text.size(); at += 1000)
        text[at] = '\n';
    text += "\xE2\x82\xAC";
    const std::int64_t before = clipboard->changeCount();
    const std::optional<std::int64_t> count = write(*ClipboardContent::fromText(text));
    ASSERT_TRUE(count);
    EXPECT_GT(*count, before);
    EXPECT_EQ(*count, clipboard->changeCount());
    EXPECT_TRUE(clipboard->isGeneral());
    EXPECT_EQ(output("xclip -selection clipboard -o"), bytesOf(text));
    const Bytes targets = output("xclip -selection clipboard -t TARGETS -o");
    EXPECT_NE(std::string(targets.begin(), targets.end()).find("text/plain;charset=utf-8"), std::string::npos);
    // Our own selection reads back without a round trip through another program.
    EXPECT_EQ(contentOf(clipboard->read({})).text(), text);

    // 10 MB of picture go by INCR.
    const Bytes png = *PictureTranscoder::encodePng(test::testPicture(1900, 1900, true));
    ASSERT_GT(png.size(), 10'000'000u);
    const ClipboardContent picture = *ClipboardContent::make({{ClipboardFormat::png, png}});
    ASSERT_TRUE(write(picture));
    EXPECT_EQ(output("xclip -selection clipboard -t image/png -o"), png);

    // A URL without text is text as well.
    ASSERT_TRUE(write(*ClipboardContent::make({{ClipboardFormat::url, bytesOf("https://example.com/x")}})));
    EXPECT_EQ(output("xclip -selection clipboard -o"), bytesOf("https://example.com/x"));
    EXPECT_EQ(output("xclip -selection clipboard -t text/uri-list -o"), bytesOf("https://example.com/x\r\n"));
}

TEST_F(X11SelectionClipboardTest, WhatOthersCopyReadsBack) {
    std::string text("caf\xC3\xA9\r");
    text.append(300'000 - text.size(), 'y'); // over one INCR chunk
    xclipCopies(bytesOf(text));
    std::string unix = text;
    unix[5] = '\n';
    EXPECT_EQ(contentOf(clipboard->read({})).text(), unix);

    // Another program taking it over is a change too; ours is followed by its own.
    const std::int64_t before = clipboard->changeCount();
    const std::optional<std::int64_t> count = write(*ClipboardContent::fromText("ours"));
    ASSERT_TRUE(count);
    EXPECT_GT(*count, before);
    EXPECT_TRUE(xclip->wait(3s).has_value()) << "xclip leaves once another program owns the selection";
    xclip.reset();
}

TEST_F(X11SelectionClipboardTest, OtherProgramsOffersWithMarksFilesAndPictures) {
    const RgbaPicture picture = test::testPicture(120, 80);
    const RgbaPicture large = test::testPicture(3000, 2200);
    const Bytes storedPng = test::savedPicture(large, "png", "compression", "0");
    ASSERT_GT(storedPng.size(), 25'165'824u);
    struct Case {
        const char* name;
        std::map<std::string, Bytes> targets;
        ReadResult::Kind kind;
        ClipboardMarks marks = {};
        std::optional<ClipboardFormat> format = std::nullopt;
    };
    const Case cases[] = {
        {"concealed text", {{T::kUtf8String, bytesOf("pw")}, {"org.nspasteboard.ConcealedType", {}}},
         ReadResult::Kind::content, ClipboardMarks::concealed, ClipboardFormat::plainText},
        {"a password manager's hint", {{T::kUtf8String, bytesOf("pw")}, {T::kKdePasswordHint, bytesOf("secret")}},
         ReadResult::Kind::content, ClipboardMarks::concealed, ClipboardFormat::plainText},
        {"a file", {{T::kUtf8String, bytesOf("/etc/hosts")}, {T::kUriList, bytesOf("file:///etc/hosts\r\n")}},
         ReadResult::Kind::unsupported},
        {"a BMP only", {{T::kBmp, test::savedPicture(picture, "bmp")}}, ReadResult::Kind::content, {}, ClipboardFormat::png},
        {"a TIFF only", {{T::kTiff, test::savedPicture(picture, "tiff")}}, ReadResult::Kind::content, {}, ClipboardFormat::png},
        {"a PNG over 24 MiB", {{T::kPng, storedPng}}, ReadResult::Kind::content, {}, ClipboardFormat::png},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner.reset();
        const std::int64_t before = clipboard->changeCount();
        owner = test::TestSelectionOwner::take(c.targets);
        ASSERT_TRUE(owner);
        ASSERT_TRUE(test::eventually([&] { return clipboard->changeCount() != before; }));
        const ReadResult result = clipboard->read({});
        ASSERT_EQ(result.kind(), c.kind);
        if (c.kind != ReadResult::Kind::content)
            continue;
        const auto& read = std::get<ReadResult::Content>(result.value);
        EXPECT_EQ(read.marks, c.marks);
        EXPECT_EQ(read.content.formats(), std::vector<ClipboardFormat>{*c.format});
        if (*c.format == ClipboardFormat::png) {
            EXPECT_LE(read.content.byteCount(), 25'165'824);
        }
    }
}

TEST_F(X11SelectionClipboardTest, AnOwnerThatHangsDelaysAReadButNeverHoldsIt) {
    owner = test::TestSelectionOwner::take({{T::kUtf8String, bytesOf("never")}}, {.answersNothing = true});
    ASSERT_TRUE(owner);
    EXPECT_EQ(clipboard->read({}), ReadResult{ReadResult::Empty{}});
    // One that answers TARGETS but hangs on the text it offers first: the next text target is read.
    owner.reset();
    owner = test::TestSelectionOwner::take({{T::kUtf8String, bytesOf("hung")}, {T::kPlainUtf8, bytesOf("answered")}},
                                           {.silentTargets = {T::kUtf8String}});
    EXPECT_EQ(contentOf(clipboard->read({})).text(), "answered");
    // And the clipboard is free for a write afterwards.
    EXPECT_TRUE(write(*ClipboardContent::fromText("free")));
    EXPECT_EQ(output("xclip -selection clipboard -o"), bytesOf("free"));
}

// Owners that send their data by INCR against the rules or too slowly: the conversion fails or
// is given up on, and whatever the read waits for, a write goes through meanwhile.
TEST_F(X11SelectionClipboardTest, AnIncrTransferAgainstTheRulesOrTooSlowFailsAndNeverHoldsAWrite) {
    const std::string text(4000, 't');
    // A chunk of format 32 in the middle is not the end of the data.
    owner = test::TestSelectionOwner::take({{T::kUtf8String, bytesOf(text)}},
                                           {.drip = test::TestSelectionOwner::Drip{T::kUtf8String, 1000, 0ms, 1}});
    ASSERT_TRUE(owner);
    const ReadResult cut = clipboard->read({});
    EXPECT_NE(cut.kind(), ReadResult::Kind::content) << "a malformed transfer was read as a shorter text";

    // 1 KiB every 0.9 s: the read ends by its own deadline, long before the 64 KiB could arrive.
    owner.reset();
    owner = test::TestSelectionOwner::take({{T::kUtf8String, Bytes(64 * 1024, 'd')}},
                                           {.drip = test::TestSelectionOwner::Drip{T::kUtf8String, 1024, 900ms}});
    ASSERT_TRUE(owner);
    auto slow = std::async(std::launch::async, [&] { return clipboard->read({}); });
    ASSERT_TRUE(test::eventually([&] { return owner->chunksSent() >= 1; }, 10s));
    // Meanwhile a write is answered and served: the read holds neither.
    EXPECT_TRUE(write(*ClipboardContent::fromText("written meanwhile")));
    EXPECT_EQ(output("xclip -selection clipboard -o"), bytesOf("written meanwhile"));
    ASSERT_EQ(slow.wait_for(60s), std::future_status::ready) << "the slow transfer was never given up on";
    EXPECT_NE(slow.get().kind(), ReadResult::Kind::content);
    EXPECT_LT(owner->chunksSent(), 64u);

    // A read that nobody waits for any more ends when asked to.
    owner.reset();
    owner = test::TestSelectionOwner::take({{T::kUtf8String, Bytes(1024 * 1024, 'd')}},
                                           {.drip = test::TestSelectionOwner::Drip{T::kUtf8String, 1024, 900ms}});
    ASSERT_TRUE(owner);
    std::stop_source stop;
    auto abandoned = std::async(std::launch::async, [&] { return clipboard->read(stop.get_token()); });
    ASSERT_TRUE(test::eventually([&] { return owner->chunksSent() >= 1; }, 10s));
    stop.request_stop();
    ASSERT_EQ(abandoned.wait_for(60s), std::future_status::ready);
    EXPECT_NE(abandoned.get().kind(), ReadResult::Kind::content);
    // The abandoned owner's late chunks do not spoil the next read.
    owner.reset();
    owner = test::TestSelectionOwner::take({{T::kUtf8String, bytesOf("next")}});
    EXPECT_EQ(contentOf(clipboard->read({})).text(), "next");
}

TEST_F(X11SelectionClipboardTest, ANamedSelectionIsItsOwn) {
    X11SelectionClipboard named({}, "SKARVO_TEST_SELECTION");
    EXPECT_FALSE(named.isGeneral());
    std::promise<std::optional<std::int64_t>> answered;
    named.write(*ClipboardContent::fromText("named"), [&](std::optional<std::int64_t> c) { answered.set_value(c); });
    ASSERT_TRUE(answered.get_future().get());
    X11SelectionClipboard reader({}, "SKARVO_TEST_SELECTION");
    EXPECT_EQ(contentOf(reader.read({})).text(), "named");
    const ReadResult general = clipboard->read({});
    EXPECT_FALSE(general.kind() == ReadResult::Kind::content &&
                 std::get<ReadResult::Content>(general.value).content.text() == "named");
}

} // namespace
} // namespace skarvo
