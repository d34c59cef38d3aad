// ClipboardTests.cpp
//
// Clipboard sharing end to end: the real host with the test display's CLIPBOARD selection, its
// XTest injector and a stand-in capture, the phone's clipboard commands over loopback TLS, and
// xclip and test owners standing for the other programs that copy. The window that logs its
// input stands for the streamed application: when it logs Control+C the test copies on its
// behalf, and a paste shows as Control+V in its log. Every xclip runs in the foreground and is
// ended by the test.
#include "StreamingHostFixture.hpp"

#include "HostKit/Assembly/DesktopServices.hpp"
#include "HostKit/Selections/ClipboardTestSupport.hpp"
#include "HostKit/Xdg/TestAppFiles.hpp"
#include "HostKit/Selections/TestPictures.hpp"
#include "HostKit/Selections/TestSelectionOwner.hpp"
#include "HostKit/X11/TestWindows.hpp"
#include "HostKit/Selections/X11ClipboardTargets.hpp"
#include "HostKit/Selections/X11SelectionReader.hpp"
#include "StreamCore/Clipboard/ClipboardLimits.hpp"
#include "tools/skarvo-phone/ClipCommand.hpp"
#include "tools/skarvo-phone/ShortcutCommands.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace skarvo::e2e {
namespace {

using namespace std::chrono_literals;
using Outcome = ClipboardResult::Outcome;
using T = X11ClipboardTargets;

using test::bytesOf;

// Gives bytes, not text, so that text and pictures read back through xclip are compared byte for
// byte with what was copied.
Bytes output(const std::string& command) { return test::commandOutput(command); }

// Runs each test with a logging window being streamed and a phone connected. The clipboard's
// outside owner is held in either xclip or owner: each helper that takes the selection for one
// lets go of the other afterwards, so a test can switch between them freely.
class ClipboardEndToEnd : public StreamingHostFixture {
protected:
    ClipboardEndToEnd() : StreamingHostFixture("Clipboard phone") {}

    void SetUp() override {
        driver = test::DesktopDriver::open();
        SKARVO_REQUIRE_SERVICE(driver.has_value(), "an X display with a window manager");
        logger = test::ChildProcess::start({test::programBesideTests("skarvo-input-log"), "Clipboard log", "400", "300"});
        ASSERT_TRUE(logger);
        // The logger's first line names its window. "window " is seven characters, so from "window
        // 4194305" substr(7) leaves 4194305, which stoul reads as decimal.
        const std::optional<std::string> first = logger->readLine(10s);
        ASSERT_TRUE(first && first->starts_with("window ")) << first.value_or("(nothing)");
        window = static_cast<std::uint32_t>(std::stoul(first->substr(7)));
        // The services and the capture geometry are assigned before the base SetUp so that they
        // are in place when it runs. The 400 by 300 plane matches the size the logging window was
        // started with.
        services = x11SessionServices();
        pipelines->geometry = CaptureGeometry{PlaneRect{0, 0, 1, 1}, PlaneSize{400, 300}};
        StreamingHostFixture::SetUp();
        client = connect(phone);
        startStream();
    }

    // The selection owners and the phone go before the base fixture is taken down. The driver and
    // the logger stay until the fixture object itself is destroyed.
    void TearDown() override {
        xclip.reset();
        owner.reset();
        client.reset();
        StreamingHostFixture::TearDown();
    }

    // Streams whatever `window` holds at the time of the call, so a test can store another window
    // there and call this again to move the stream.
    void startStream() {
        ShortcutCommands::startStream(*client, window, std::chrono::seconds{10}, [](const ControlMessage&) {});
    }

    // Changes the settings on the host's main thread, then waits until the phone has been told
    // exactly these settings, so that what a test does next runs under them. A failed ASSERT in a
    // helper like this returns from the helper only, not from the test.
    void setSharing(const ClipboardSettings& settings) {
        onMain([&] { server->setClipboardSettings(settings); });
        ASSERT_TRUE(receiveFirst(*client, [&](const ControlMessage& m) {
            const auto* s = std::get_if<ControlMessage::ClipboardSettings>(&m.value);
            return s && s->settings == settings;
        }));
    }

    // The log's next line that is `what` of `keysym` with Control held.
    bool logs(const std::string& what, const std::string& keysym, std::chrono::milliseconds timeout = 5s) {
        // One deadline covers the whole search: each read gets only the time that is left, so a
        // stream of unrelated lines cannot stretch the wait. Lines that do not match are used up,
        // and a later call starts behind them.
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            const std::optional<std::string> line =
                logger->readLine(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
            // State 4 is X's Control mask. The space after the keysym makes the name match whole:
            // "c" does not match "comma".
            if (line && line->starts_with(what + " ") && line->find(" keysym=" + keysym + " ") != std::string::npos &&
                line->find(" state=4") != std::string::npos)
                return true;
        }
        return false;
    }

    // xclip copies `bytes` as `target`, as another program would. The previous owner goes only
    // after the new one took the selection: an owner leaving first would empty the clipboard,
    // which is a change of its own.
    void xclipCopies(const Bytes& bytes, const std::string& target = "UTF8_STRING") {
        const std::string path = file + "-" + std::to_string(++copies);
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before xclip is started to read it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        // With -quiet xclip stays in the foreground, so the process held here is the one that owns
        // the selection, and ending it ends the ownership. Without it xclip would fork and the
        // handle would be left with a parent that has already exited.
        std::optional<test::ChildProcess> next =
            test::ChildProcess::start({"xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i", path});
        ASSERT_TRUE(next);
        // xclip owns the selection once it answers for it.
        ASSERT_TRUE(test::eventually([&] { return output("xclip -selection clipboard -t " + target + " -o") == bytes; }));
        // xclip has just answered with the full content, so it no longer needs the file.
        std::filesystem::remove(path);
        xclip = std::move(next);
        owner.reset();
    }

    void ownerOffers(std::map<std::string, Bytes> targets) { ownerOffers(std::move(targets), {}); }
    // Offers several targets at once, such as text beside a mark or a file list, where xclip
    // offers its content under the one target given by -t. As in xclipCopies, the new owner takes
    // the selection before the old one is dropped.
    void ownerOffers(std::map<std::string, Bytes> targets, test::TestSelectionOwner::Options options) {
        std::unique_ptr<test::TestSelectionOwner> next = test::TestSelectionOwner::take(std::move(targets), std::move(options));
        ASSERT_TRUE(next);
        owner = std::move(next);
        xclip.reset();
    }

    // Sends Command+C and returns once the window has logged it as Control+C. The window copies
    // nothing itself, so a test follows this with xclipCopies or ownerOffers, soon enough for the
    // host to count the copy as the phone's.
    void phoneCopies() {
        client->send(ControlMessage{ControlMessage::Input{InputEvent::shortcut(KeyCombo::character("c", Modifiers::command))}});
        ASSERT_TRUE(logs("key-press", "c")) << "the window did not get Control+C";
    }

    // Returns what the host sends next about the clipboard: a transfer with its content, or a
    // result. If nothing comes in time both are empty, so a test that expects silence waits out
    // the whole timeout and passes a short one.
    ClipCommand::Received hostSends(std::chrono::milliseconds timeout = 5s) {
        return ClipCommand::receive(*client, Clock::now() + timeout, {});
    }

    std::optional<test::DesktopDriver> driver;
    std::optional<test::ChildProcess> logger;
    std::optional<test::ChildProcess> xclip;
    std::unique_ptr<test::TestSelectionOwner> owner;
    // The streamed window: the logger's from SetUp on, unless a test replaces it and starts the
    // stream again.
    std::uint32_t window = 0;
    std::unique_ptr<PhoneClient> client;
    // The process id keeps test processes running side by side from using each other's files.
    std::string file = "/tmp/skarvo-clipboard-e2e-" + std::to_string(::getpid());
    int copies = 0;
};

TEST_F(ClipboardEndToEnd, AfterAPhoneCopyTheHostsCopyGoesToThePhone) {
    std::string text(150'000, 'c');
    // Newlines at 99, 199 and so on make 1,500 lines, so a line ending changed or dropped on the
    // way fails the comparison.
    for (std::size_t at = 99; at < text.size(); at += 100)
        text[at] = '\n';
    phoneCopies();
    xclipCopies(bytesOf(text)); // the window copies
    const ClipCommand::Received received = hostSends();
    ASSERT_TRUE(received.content);
    EXPECT_EQ(received.transfer->reason, ClipboardReason::copied);
    EXPECT_FALSE(received.transfer->isConcealed);
    EXPECT_EQ(received.content->text(), text);
    ASSERT_TRUE(waitForCount(HostEvent::Kind::clipboardSent, 1));

    // A copy 2.5 s after the phone's is not the phone's: nothing goes.
    phoneCopies();
    std::this_thread::sleep_for(2500ms);
    xclipCopies(bytesOf("later"));
    const ClipCommand::Received nothing = hostSends(1s);
    // Neither a transfer nor a result may come: the host does not even report a copy that it does
    // not link to the phone.
    EXPECT_FALSE(nothing.transfer);
    EXPECT_FALSE(nothing.result);
}

TEST_F(ClipboardEndToEnd, EveryCopyWhileStreamingButNeverThePhonesOwn) {
    setSharing({true, ClipboardSettings::HostToPhone::everyCopy});
    // No phone shortcut comes before this copy, so it can only go out because of the everyCopy
    // setting, and its reason is `changed` where a copy asked for by the phone has `copied`.
    xclipCopies(bytesOf("from another program"));
    const ClipCommand::Received changed = hostSends();
    ASSERT_TRUE(changed.content);
    EXPECT_EQ(changed.transfer->reason, ClipboardReason::changed);
    EXPECT_EQ(changed.content->text(), "from another program");

    const std::optional<ClipboardResult> stored =
        ClipCommand::send(*client, *ClipboardContent::fromText("from the phone"), ClipboardReason::store, 5,
                          Clock::now() + 5s, {});
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->outcome, Outcome::stored);
    // Storing the phone's content changes the host's clipboard too, and under everyCopy that
    // change must not be sent back as if another program had copied.
    EXPECT_FALSE(hostSends(1s).transfer) << "the phone's own content came back";

    // Without a stream no watch runs.
    client->send(ControlMessage{ControlMessage::StopStream{}});
    // The answered ping shows that the host has got past StopStream, so the copy below cannot race
    // with the end of the stream.
    ASSERT_TRUE(pings(*client, 11));
    xclipCopies(bytesOf("unstreamed"));
    EXPECT_FALSE(hostSends(1s).transfer);
}

TEST_F(ClipboardEndToEnd, MarksDecideWhatGoesAndFilesNeverDo) {
    phoneCopies();
    ownerOffers({{T::kUtf8String, bytesOf("a password")}, {"org.nspasteboard.ConcealedType", {}}});
    ClipCommand::Received withheld = hostSends();
    ASSERT_TRUE(withheld.result);
    // The result carries no id, because it answers the phone's shortcut and not a numbered
    // transfer.
    EXPECT_EQ(*withheld.result, (ClipboardResult{std::nullopt, Outcome::concealed}));
    EXPECT_FALSE(withheld.transfer);

    // The same owner still holds the password. An explicit request that allows concealed content
    // gets it, and the transfer still carries the concealed flag so that the phone can treat it
    // accordingly.
    const ClipCommand::Received concealed = ClipCommand::get(*client, true, Clock::now() + 5s, {});
    ASSERT_TRUE(concealed.content);
    EXPECT_TRUE(concealed.transfer->isConcealed);
    EXPECT_EQ(concealed.content->text(), "a password");

    // The transient mark is weaker than the concealed one: a request that does not allow concealed
    // content still gets the text, without the flag.
    ownerOffers({{T::kUtf8String, bytesOf("short-lived")}, {"org.nspasteboard.TransientType", {}}});
    const ClipCommand::Received transient = ClipCommand::get(*client, false, Clock::now() + 5s, {});
    ASSERT_TRUE(transient.content);
    EXPECT_FALSE(transient.transfer->isConcealed);
    EXPECT_EQ(transient.transfer->reason, ClipboardReason::requested);

    // The path is offered as plain text as well. The file list decides: the host must not fall
    // back to the text, even for a request that allows concealed content.
    ownerOffers({{T::kUtf8String, bytesOf("/etc/hosts")}, {T::kUriList, bytesOf("file:///etc/hosts\r\n")}});
    const ClipCommand::Received file = ClipCommand::get(*client, true, Clock::now() + 5s, {});
    ASSERT_TRUE(file.result);
    EXPECT_EQ(file.result->outcome, Outcome::unsupported);
    // The two withheld are the concealed copy after the shortcut and the file list. The two
    // requests in between were served.
    ASSERT_TRUE(waitForCount(HostEvent::Kind::clipboardWithheld, 2));
}

TEST_F(ClipboardEndToEnd, PicturesOfOtherKindsAndSizesArriveAsPng) {
    const RgbaPicture picture = test::testPicture(300, 200);
    ownerOffers({{T::kBmp, test::savedPicture(picture, "bmp")}});
    ClipCommand::Received bmp = ClipCommand::get(*client, false, Clock::now() + 10s, {});
    ASSERT_TRUE(bmp.content);
    ASSERT_EQ(bmp.content->formats(), std::vector<ClipboardFormat>{ClipboardFormat::png});
    // PNG is lossless, so the pixels must survive the change from BMP exactly.
    EXPECT_EQ(PictureTranscoder::decode(*bmp.content->data(ClipboardFormat::png))->pixels, picture.pixels);

    // Written without compression so that the file is larger than the limit for pictures, which
    // the next line makes sure of. The host then has to make it smaller instead of passing it on.
    const Bytes stored = test::savedPicture(test::testPicture(3000, 2200), "png", "compression", "0");
    ASSERT_GT(stored.size(), static_cast<std::size_t>(ClipboardLimits::imageBytes));
    ownerOffers({{T::kPng, stored}});
    const ClipCommand::Received large = ClipCommand::get(*client, false, Clock::now() + 30s, {});
    ASSERT_TRUE(large.content);
    ASSERT_EQ(large.content->formats(), std::vector<ClipboardFormat>{ClipboardFormat::png});
    // Only the size in bytes is checked. The test does not say whether the picture keeps its width
    // and height.
    EXPECT_LT(large.content->byteCount(), ClipboardLimits::imageBytes);
}

TEST_F(ClipboardEndToEnd, ThePhonesContentIsStoredAndPasted) {
    std::string text(150'000, 'p');
    for (std::size_t at = 63; at < text.size(); at += 64)
        text[at] = '\n';
    const ClipboardContent content = *ClipboardContent::fromText(text);
    std::optional<ClipboardResult> result =
        ClipCommand::send(*client, content, ClipboardReason::paste, 1, Clock::now() + 10s, {});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, Outcome::pasted);
    // A paste is more than a store: the host also has to press Control+V in the streamed window,
    // which shows in the log.
    EXPECT_TRUE(logs("key-press", "v")) << "the window did not get Control+V";
    EXPECT_EQ(output("xclip -selection clipboard -o"), bytesOf(text));
    ASSERT_TRUE(waitForCount(HostEvent::Kind::clipboardReceived, 1));

    // A 10 MB picture reads back whole.
    const Bytes png = *PictureTranscoder::encodePng(test::testPicture(1900, 1900, true));
    // 1900 by 1900 is 3,610,000 pixels, so more than 10,000,000 bytes of PNG means the picture
    // hardly compresses. The check keeps the transfer large whatever the encoder does.
    ASSERT_GT(png.size(), 10'000'000u);
    result = ClipCommand::send(*client, *ClipboardContent::make({{ClipboardFormat::png, png}}), ClipboardReason::store,
                               2, Clock::now() + 20s, {});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, Outcome::stored);
    EXPECT_EQ(output("xclip -selection clipboard -t image/png -o"), png);

    // Rules broken by the phone.
    client->send(ControlMessage{ControlMessage::Clipboard{
        ClipboardTransfer{3, ClipboardReason::store, {{ClipboardFormat::url, 8193}}, false}}});
    // The announced 70,000 bytes leave room for the chunk of 65,537 that follows, so it is not the
    // total that is exceeded but the size of a single chunk, by one byte over 65,536.
    client->send(ControlMessage{ControlMessage::Clipboard{
        ClipboardTransfer{4, ClipboardReason::store, {{ClipboardFormat::plainText, 70'000}}, false}}});
    client->sendFrame(Frame{FrameKind::Clipboard, ClipboardChunk{4, Bytes(65'537, 'a')}.frame()});
    // Transfer 3 is refused on its announcement alone, since no chunk follows it. The first result
    // to arrive must be for 3 and the next for 4, so answers in another order fail.
    for (std::uint32_t id : {3u, 4u}) {
        const std::optional<ControlMessage> answer = receiveFirst(*client, [](const ControlMessage& m) {
            return m.kind() == ControlMessage::Kind::clipboardResult;
        });
        ASSERT_TRUE(answer);
        EXPECT_EQ(std::get<ControlMessage::ClipboardResult>(answer->value).result, (ClipboardResult{id, Outcome::invalid}));
    }

    // Without a stream the paste is only stored; with sharing off nothing is.
    client->send(ControlMessage{ControlMessage::StopStream{}});
    result = ClipCommand::send(*client, *ClipboardContent::fromText("no stream"), ClipboardReason::paste, 5,
                               Clock::now() + 5s, {});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, Outcome::stored);
    EXPECT_EQ(output("xclip -selection clipboard -o"), bytesOf("no stream"));
    setSharing(ClipboardSettings::off);
    result = ClipCommand::send(*client, *ClipboardContent::fromText("off"), ClipboardReason::paste, 6,
                               Clock::now() + 5s, {});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, Outcome::disabled);
    // The refused content left no trace: the clipboard still holds the text stored before sharing
    // went off.
    EXPECT_EQ(output("xclip -selection clipboard -o"), bytesOf("no stream"));
}

// xterm takes Control+V as a literal character and pastes only the primary selection, with
// Shift+Insert: the phone's paste arrives there as text all the same, read back by the `cat`
// that runs in it.
TEST_F(ClipboardEndToEnd, APasteIntoXtermArrivesAsText) {
    const std::string idFile = file + "-xterm-id";
    const std::string typedFile = file + "-xterm-typed";
    // The shell writes down xterm's window id and then becomes cat, so whatever the terminal
    // receives as typed input ends up in the second file.
    std::optional<test::ChildProcess> xterm = test::ChildProcess::start(
        {"xterm", "-T", "Paste target", "-e", "sh", "-c", "echo $WINDOWID > " + idFile + "; exec cat > " + typedFile});
    ASSERT_TRUE(xterm);
    const auto contents = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // The shell creates the file before echo writes to it, so the id is read only once its newline
    // is there.
    ASSERT_TRUE(test::eventually([&] { return contents(idFile).find('\n') != std::string::npos; }, 20s))
        << "xterm did not start";
    // $WINDOWID names xterm's text area; the window the host lists is its top-level window,
    // the one the window manager marks with WM_STATE once it manages it.
    Display* display = driver->display();
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    const Window area = std::stoul(contents(idFile));
    Window toplevel = None;
    // Climbs from the text area through its parents to the first window that has WM_STATE. A
    // window manager may put a frame of its own between that window and the root, so the child of
    // the root is not always the right one. Gives None if the climb reaches the root or a window
    // can no longer be queried, and the caller tries again.
    const auto managedTopLevel = [&]() -> Window {
        for (Window at = area; at != None;) {
            if (driver->cardinal(at, "WM_STATE", wmState))
                return at;
            Window root = None;
            Window parent = None;
            Window* children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(display, at, &root, &parent, &children, &count))
                return None;
            // Xlib allocates the list of children for the caller, who has to free it although only
            // the parent is used here.
            if (children)
                XFree(children);
            at = parent == root ? None : parent;
        }
        return None;
    };
    ASSERT_TRUE(test::eventually([&] { return (toplevel = managedTopLevel()) != None; }, 10s))
        << "the window manager did not take xterm's window";
    window = static_cast<std::uint32_t>(toplevel);
    startStream();

    // A terminal in its usual line mode hands cat whole lines only, so the text has to end in a
    // newline for the second line to reach the file.
    const std::string text = "echo from the phone\nsecond line\n";
    const std::optional<ClipboardResult> result = ClipCommand::send(
        *client, *ClipboardContent::fromText(text), ClipboardReason::paste, 1, Clock::now() + 10s, {});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, Outcome::pasted);
    EXPECT_TRUE(test::eventually([&] { return contents(typedFile) == text; }, 10s))
        << "xterm received: " << contents(typedFile);
    // However the text got into xterm, the clipboard selection must still hold the phone's content
    // afterwards.
    EXPECT_EQ(output("xclip -selection clipboard -o"), bytesOf(text));
    xterm.reset();
    std::filesystem::remove(idFile);
    std::filesystem::remove(typedFile);
}

TEST_F(ClipboardEndToEnd, AHungOwnerOrSharingSwitchedOffNeverHoldsTheBridge) {
    ownerOffers({{T::kUtf8String, bytesOf("never")}}, {.answersNothing = true});
    // The first request hangs on the silent owner. The second finds it still running and is
    // refused at once, so `busy` arrives before the first request's own answer, `empty`.
    client->send(ControlMessage{ControlMessage::ClipboardRequest{false}});
    client->send(ControlMessage{ControlMessage::ClipboardRequest{false}});
    ClipCommand::Received busy = hostSends();
    ASSERT_TRUE(busy.result);
    EXPECT_EQ(busy.result->outcome, Outcome::busy);
    ClipCommand::Received empty = hostSends();
    ASSERT_TRUE(empty.result) << "the request was not answered after the owner's timeout";
    EXPECT_EQ(empty.result->outcome, Outcome::empty);

    // Free again: a large transfer, cut short by sharing switched off while the phone is not reading.
    const Bytes png = *PictureTranscoder::encodePng(test::testPicture(2500, 2400, true));
    // Below the limit the size gives the host no cause to shrink the picture, so png.size() stands
    // for the full transfer that the count at the end must fall short of.
    ASSERT_LT(png.size(), static_cast<std::size_t>(ClipboardLimits::imageBytes));
    ownerOffers({{T::kPng, png}});
    client->send(ControlMessage{ControlMessage::ClipboardRequest{false}});
    // Waits for the announcement only and then stops reading, so that the chunks pile up on the
    // host's side.
    ASSERT_TRUE(receiveFirst(*client, [](const ControlMessage& m) { return m.kind() == ControlMessage::Kind::clipboard; },
                             20s));
    std::this_thread::sleep_for(300ms); // the host's send gate fills
    // setSharing will not do here: it reads from the connection while it waits, which would drain
    // the queue and swallow the chunks that are to be counted.
    onMain([&] { server->setClipboardSettings(ClipboardSettings::off); });
    std::size_t bytesAfterSettings = 0;
    std::size_t bytes = 0;
    bool settingsArrived = false;
    const auto deadline = Clock::now() + 10s;
    // Ends after a second without any arrival, or at the deadline of ten seconds in all.
    while (std::optional<PhoneClient::Arrival> arrival = client->receiveAny(std::min(deadline, Clock::now() + 1s))) {
        if (const auto* frame = std::get_if<Frame>(&*arrival)) {
            // Four bytes of each payload are not picture data and are left out: a payload of 1,004
            // bytes counts as 1,000. The sum goes to one counter or the other depending on whether
            // the phone already knows that sharing is off.
            if (frame->kind == FrameKind::Clipboard)
                (settingsArrived ? bytesAfterSettings : bytes) += frame->payload.size() - 4;
            continue;
        }
        const auto* settings = std::get_if<ControlMessage::ClipboardSettings>(&std::get<ControlMessage>(*arrival).value);
        if (settings && !settings->settings.isEnabled)
            settingsArrived = true;
    }
    EXPECT_TRUE(settingsArrived);
    EXPECT_LE(bytesAfterSettings, ClipboardLimits::chunkBytes) << "more than the chunk in flight went after sharing off";
    EXPECT_LT(bytes + bytesAfterSettings, png.size());
    // A transfer that was cut short must not be reported as sent.
    EXPECT_EQ(countOf(HostEvent::Kind::clipboardSent), 0u);
}

// An owner that drips every text target and both its pictures by INCR, far slower than one that
// means to deliver: the request is given up once, at its one deadline, not once per target.
TEST_F(ClipboardEndToEnd, AnOwnerThatDripsEveryTargetHoldsARequestForOneDeadline) {
    const Bytes text(64 * 1024, 'd');
    const Bytes picture(25'000'000, 0x89);
    // At 1,024 bytes every 900 ms a text of 64 KiB takes 64 pieces, about 58 seconds, and a
    // picture some six hours. Since something keeps arriving, a timeout that started afresh with
    // each piece would not end the read.
    ownerOffers({{T::kUtf8String, text}, {T::kPlainUtf8, text}, {T::kLatin1String, text}, {T::kPng, picture},
                 {T::kJpeg, picture}},
                {.drip = test::TestSelectionOwner::Drip{
                     T::kUtf8String, 1024, 900ms, std::nullopt, {T::kPlainUtf8, T::kLatin1String, T::kPng, T::kJpeg}}});
    const auto asked = Clock::now();
    client->send(ControlMessage{ControlMessage::ClipboardRequest{false}});
    // Far longer than the usual five seconds, so that a slow answer is still received, timed and
    // printed before the check on the time fails.
    const ClipCommand::Received answer = hostSends(90s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
    std::printf("[ dripping owner ] the request was answered after %lld ms\n", static_cast<long long>(took.count()));
    ASSERT_TRUE(answer.result) << "the request was not answered";
    EXPECT_FALSE(answer.content) << "a dripped transfer was read as content";
    // Without this a host that refused at once, never reading the owner, would pass the time limit
    // below.
    EXPECT_GE(owner->chunksSent(), 1u) << "the owner was never read";
    // Each of the five targets by itself would take the read's whole time; one deadline for all.
    EXPECT_LT(took, 2 * X11SelectionReader::kConversionTime);
}

// The logging window's app, as its desktop entry (the only one of a test folder) says, is a
// terminal emulator whose class the host does not know: a paste into it is Control+Shift+V.
class ClipboardTerminalEndToEnd : public ClipboardEndToEnd {
protected:
    void SetUp() override {
        // Remembers only the variables that are set, so that TearDown can tell a variable to
        // restore from one to leave unset.
        for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS"})
            if (const char* value = std::getenv(name))
                saved.emplace_back(name, value);
        const std::filesystem::path home = file + "-apps";
        // StartupWMClass ties the entry to the logging window by its class, and the
        // TerminalEmulator category is what makes the app a terminal.
        test::writeFile(home / "applications" / "test.Terminal.desktop",
                        test::desktopEntry("Test Terminal", "/bin/true",
                                           "Categories=System;TerminalEmulator;\nStartupWMClass=SkarvoInputLog\n"));
        // An empty folder for XDG_DATA_DIRS keeps the machine's installed entries out. Leaving the
        // variable unset would not, as the XDG standard then falls back to the system's folders.
        std::filesystem::create_directories(file + "-no-apps");
        ::setenv("XDG_DATA_HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (file + "-no-apps").c_str(), 1);
        // The environment has to be complete before this call, which creates the desktop services
        // and starts the host's fixture.
        ClipboardEndToEnd::SetUp();
    }
    void TearDown() override {
        // The fixture comes down while the variables still point at the test's folders. Only then
        // are they changed back and the folders removed.
        ClipboardEndToEnd::TearDown();
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_DATA_DIRS");
        for (const auto& [name, value] : saved)
            ::setenv(name.c_str(), value.c_str(), 1);
        std::filesystem::remove_all(file + "-apps");
        std::filesystem::remove_all(file + "-no-apps");
    }

    std::vector<std::pair<std::string, std::string>> saved;
};

TEST_F(ClipboardTerminalEndToEnd, APasteIntoATerminalKnownByItsEntryIsControlShiftV) {
    const std::optional<ClipboardResult> result = ClipCommand::send(
        *client, *ClipboardContent::fromText("to the terminal"), ClipboardReason::paste, 1, Clock::now() + 10s, {});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, Outcome::pasted);
    // Shift and Control held (state 5), never Control alone, which a terminal takes as a literal ^V.
    bool controlShiftV = false;
    bool controlV = false;
    const auto deadline = Clock::now() + 5s;
    // Stops at the first Control+Shift+V, so a plain Control+V is noticed only if it was logged
    // before that.
    while (!controlShiftV && Clock::now() < deadline) {
        const std::optional<std::string> line =
            logger->readLine(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
        if (!line || !line->starts_with("key-press "))
            continue;
        // With Shift held the keysym is the capital V, and state 5 is Shift (1) plus Control (4).
        // The presses of the modifier keys themselves have other keysyms and set neither flag.
        controlShiftV = line->find(" keysym=V ") != std::string::npos && line->find(" state=5 ") != std::string::npos;
        controlV = controlV || (line->find(" keysym=v ") != std::string::npos && line->find(" state=4 ") != std::string::npos);
    }
    EXPECT_TRUE(controlShiftV) << "the window did not get Control+Shift+V";
    EXPECT_FALSE(controlV);
    EXPECT_EQ(output("xclip -selection clipboard -o"), bytesOf("to the terminal"));
}

} // namespace
} // namespace skarvo::e2e
