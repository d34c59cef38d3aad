// WindowSystemTests.cpp
//
// The real host engine over the test desktop's windows (Xvfb with openbox) and the command-line
// phone: the phone's window list holds only the windows that may be streamed, a stream of a
// window that is gone is refused as such, and the supervision of a running stream (on a capture
// that the test drives) sees the real window leave for another desktop and come back, and ends
// the stream when it is minimised or closed. A minimised window, or one on another desktop, is
// brought forward to be streamed, and a window number the phone was shown is not taken for
// another program's window, whether or not the phone loaded the overview.
#include "StreamingHostFixture.hpp"

#include "HostKit/Assembly/DesktopServices.hpp"
#include "Support/PlatformTestSupport.hpp"
#include "HostKit/X11/TestWindows.hpp"
#include "HostKit/X11/WindowSystem.hpp"

#include <algorithm>
#include <set>

namespace skarvo::e2e {
namespace {

using namespace std::chrono_literals;

// Runs real windows on an X display under a host engine and checks what a connected phone client
// is told about them. Each test opens windows, waits until the test's own reader sees them in the
// state it needs, connects the client, sends control messages and then compares the replies, the
// recorded host events and the number of live pipelines. Window changes reach the desktop
// asynchronously, so a state is waited for before a step that depends on it. The tests share one
// desktop, so a test that switches it has to leave desktop 0 showing.
class WindowSystemEndToEnd : public StreamingHostFixture {
protected:
    WindowSystemEndToEnd() : StreamingHostFixture("Window phone") {}

    void SetUp() override {
        // The display has to be there before the X11 services are built on it and before the base
        // fixture starts.
        driver = test::DesktopDriver::open();
        SKARVO_REQUIRE_SERVICE(driver.has_value(), "an X display (DISPLAY) with an EWMH window manager");
        // This assignment replaces the whole set of services, so the fixture's injectors are put
        // back after it; the other way round they would be lost. The base SetUp runs last, so that
        // it finds the finished set.
        services = x11SessionServices();
        services.injectors = injectors;
        StreamingHostFixture::SetUp();
    }

    // The client's windows, once the window manager lists every one of `awaited`.
    std::optional<test::TestWindows> open(const std::vector<std::string>& windows,
                                          const std::vector<std::string>& awaited) {
        // The returned object keeps the client and its windows alive, so the caller must hold it
        // for as long as the windows are needed. An empty result means that the client did not
        // open or that an awaited window never showed up in the reader.
        std::optional<test::TestWindows> opened = test::TestWindows::open(windows);
        if (!opened)
            return std::nullopt;
        // Only the names passed in `awaited` are waited for, one after the other, each with a wait
        // of its own.
        for (const std::string& name : awaited)
            if (!test::eventually([&] { return reader.window((*opened)[name]).has_value(); }))
                return std::nullopt;
        return opened;
    }

    // Everything but the window is fixed, so two requests in a test differ only in the window
    // number they name.
    static StreamRequest request(std::uint32_t windowID) {
        return StreamRequest{windowID, 30, 4000, VideoCodec::h264, StreamScale::native};
    }

    // The visibilities the host reported so far, in order.
    std::vector<bool> visibilities() {
        // Rebuilt from all recorded events on each call, so tests compare the whole history and
        // not just the last state. A repeated report shows up too: true, true, false does not
        // equal the expected true, false.
        std::vector<bool> seen;
        for (const Recorded& recorded : events())
            if (const auto* change = std::get_if<HostEvent::WindowVisibilityChanged>(&recorded.event.value))
                seen.push_back(change->isOnScreen);
        return seen;
    }

    // Once the client of the window under `number` is gone, opens new clients until one gets a
    // window under the same number (X hands a closed client's numbers to the next client that
    // connects), or five did not.
    void handOutAgain(std::uint32_t number, std::vector<test::TestWindows>& others) {
        // The number has to be free first. While the old window is still seen under it, the loop
        // below would end before its first round without opening a client. As a failed assertion
        // only leaves this function, callers wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(test::eventually([&] { return !reader.window(number); }));
        // Ends as soon as some window carries the number: if the third client gets it, `others`
        // has grown by three. After five rounds without a match it returns normally, so the caller
        // has to look up the number itself.
        for (int attempt = 0; attempt < 5 && !reader.window(number); ++attempt) {
            std::optional<test::TestWindows> other = test::TestWindows::open({"name=other|size=640x480|title=Other"});
            ASSERT_TRUE(other);
            // Waiting for the new window makes the loop condition see it; otherwise a client that
            // did get the number could be missed and another one opened.
            ASSERT_TRUE(test::eventually([&] { return reader.window((*other)["other"]).has_value(); }));
            // Handed to the caller, because the client would go away with the local variable and
            // free the number again.
            others.push_back(std::move(*other));
        }
    }

    // Empty until SetUp has opened the display; the tests then use it to act on windows and
    // desktops as a user or another program would.
    std::optional<test::DesktopDriver> driver;
    // The test's own view of the desktop, used to wait for a state independently of what the host
    // reports to the phone.
    X11WindowSystem reader;
};

TEST_F(WindowSystemEndToEnd, ThePhoneListsOnlyWindowsThatMayBeStreamed) {
    // The first two windows differ by one pixel of width, which pins the limit: 200 is still
    // listed, 199 is not. The others are 300x200, so size cannot be what keeps them out. One
    // window has no title given and another an empty one, as these are separate cases.
    const std::optional<test::TestWindows> windows =
        open({"name=fits|size=200x150|title=Exactly big enough", "name=narrow|size=199x150|title=Too narrow",
              "name=untitled|size=300x200", "name=emptyTitle|size=300x200|title=",
              "name=dock|size=300x200|title=A dock|type=dock", "name=liar|size=300x200|title=Liar|pid=1"},
             {"fits", "narrow", "untitled", "emptyTitle", "dock", "liar"});
    ASSERT_TRUE(windows) << "the test windows did not come up";
    // Opened through the driver, in the test's own process, and not by the test window client, so
    // it stands for a window that belongs to the host.
    const auto own = static_cast<std::uint32_t>(driver->openOwnWindow("The host's own window", 300, 200));
    // Looking up a number also finds windows that must not be listed. Having waited for it here,
    // its absence from the list below is a matter of selection and not of a window that came up
    // late.
    ASSERT_TRUE(test::eventually([&] { return reader.window(own).has_value(); }));

    std::unique_ptr<PhoneClient> client = connect(phone);
    client->send(ControlMessage{ControlMessage::ListWindows{}});
    const std::optional<ControlMessage> answer = receiveFirst(
        *client, [](const ControlMessage& message) { return message.kind() == ControlMessage::Kind::windowList; });
    ASSERT_TRUE(answer) << "no window list";
    // Membership is checked number by number, so other windows on the test desktop do not disturb
    // the result.
    std::set<std::uint32_t> listed;
    for (const WindowInfo& window : std::get<ControlMessage::WindowList>(answer->value).windows) {
        listed.insert(window.id);
        if (window.id == (*windows)["fits"]) {
            EXPECT_EQ(window, (WindowInfo{window.id, "Exactly big enough", "SkarvoTestWindows", 200, 150}));
        }
    }
    // The comparison in the loop only runs if the window is listed, so its presence needs a check
    // of its own.
    EXPECT_EQ(listed.count((*windows)["fits"]), 1u);
    for (const char* name : {"narrow", "untitled", "emptyTitle", "dock", "liar"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(listed.count((*windows)[name]), 0u);
    }
    EXPECT_EQ(listed.count(own), 0u) << "the host's own window";
}

TEST_F(WindowSystemEndToEnd, AStreamOfAClosedWindowIsRefusedAsGone) {
    const std::optional<test::TestWindows> windows = open({"name=closed|title=Closed soon"}, {"closed"});
    ASSERT_TRUE(windows) << "the test windows did not come up";
    driver->close((*windows)["closed"]);
    // Without this wait the request could still find the window while it is closing.
    ASSERT_TRUE(test::eventually([&] { return !reader.window((*windows)["closed"]); }));

    std::unique_ptr<PhoneClient> client = connect(phone);
    client->send(ControlMessage{ControlMessage::StartStream{request((*windows)["closed"])}});
    // Either answer is accepted here, so a stream that was started by mistake fails at the check
    // of the kind and not only after waiting for an error that never comes.
    const std::optional<ControlMessage> answer = receiveFirst(*client, [](const ControlMessage& message) {
        return message.kind() == ControlMessage::Kind::error || message.kind() == ControlMessage::Kind::streamStarted;
    });
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->kind(), ControlMessage::Kind::error);
    EXPECT_EQ(std::get<ControlMessage::Error>(answer->value).error, HostError::windowGone());
    // The refusal must not leave a pipeline behind.
    EXPECT_EQ(pipelines->live(), 0);
}

// One window and one client go through two streams: the first ends by minimising, the second by
// closing. The order matters, since a minimised window can be streamed again and a closed one
// cannot.
TEST_F(WindowSystemEndToEnd, SupervisionSeesTheStreamedWindowElsewhereAndEndsItsStreamWhenMinimisedOrClosed) {
    const std::optional<test::TestWindows> windows = open({"name=streamed|size=640x480|title=Streamed"}, {"streamed"});
    ASSERT_TRUE(windows) << "the test windows did not come up";
    const std::uint32_t window = (*windows)["streamed"];
    // The window has to be on screen before the stream starts, so that the visibility history
    // begins with a single true.
    ASSERT_TRUE(test::eventually([&] { return reader.window(window) && reader.window(window)->isOnScreen; }));

    std::unique_ptr<PhoneClient> client = connect(phone);
    client->send(ControlMessage{ControlMessage::StartStream{request(window)}});
    ASSERT_TRUE(receiveFirst(*client, [](const ControlMessage& message) {
        return message.kind() == ControlMessage::Kind::streamStarted;
    })) << "no streamStarted";
    ASSERT_TRUE(test::eventually([&] { return visibilities() == std::vector<bool>{true}; }));

    // Off to another desktop and back: still the stream's, only not on screen meanwhile.
    driver->moveToDesktop(window, 1);
    EXPECT_TRUE(test::eventually([&] { return visibilities() == std::vector<bool>{true, false}; }));
    // EWMH counts desktops from 0, so desktop 1 above is the second one, and the test needs a
    // window manager with at least two.
    driver->moveToDesktop(window, 0);
    EXPECT_TRUE(test::eventually([&] { return visibilities() == std::vector<bool>{true, false, true}; }));

    // Minimised: nothing left to stream, the stream ends at once.
    driver->minimise(window);
    const std::optional<ControlMessage> minimised = receiveFirst(
        *client, [](const ControlMessage& message) { return message.kind() == ControlMessage::Kind::streamEnded; },
        5s);
    ASSERT_TRUE(minimised) << "the stream went on with nothing to show";
    EXPECT_EQ(std::get<ControlMessage::StreamEnded>(minimised->value).reason, StreamEnd::windowMinimized);
    // Waited for, as the phone may get the message before the pipeline is gone; the second stream
    // then starts with none live.
    EXPECT_TRUE(test::eventually([&] { return pipelines->live() == 0; }));

    // Streamed again (which restores it), then closed.
    client->send(ControlMessage{ControlMessage::StartStream{request(window)}});
    // The message for the first stream was already taken from the client above, so this one
    // belongs to the second stream.
    ASSERT_TRUE(receiveFirst(*client, [](const ControlMessage& message) {
        return message.kind() == ControlMessage::Kind::streamStarted;
    })) << "no streamStarted";
    // Closing must wait until the window is restored, or the stream could end because the window
    // is still minimised and give the other reason.
    ASSERT_TRUE(test::eventually([&] { return reader.window(window) && reader.window(window)->isOnScreen; }));
    driver->close(window);
    // Read after the close was asked for, so the measured time can be slightly shorter than the
    // host's own wait. The limit of 1400 ms leaves 100 ms for that: read 50 ms late, a wait of
    // 1500 ms measures 1450 ms and passes.
    const auto closed = Clock::now();
    const std::optional<ControlMessage> ended = receiveFirst(
        *client, [](const ControlMessage& message) { return message.kind() == ControlMessage::Kind::streamEnded; },
        5s);
    ASSERT_TRUE(ended) << "the stream did not end";
    EXPECT_EQ(std::get<ControlMessage::StreamEnded>(ended->value).reason, StreamEnd::windowClosed);
    EXPECT_GE(Clock::now() - closed, 1400ms) << "a window is given 1.5 s to come back";
}

// The window is moved away only once its stream runs, because starting a stream on a window that
// is already elsewhere would bring it forward.
TEST_F(WindowSystemEndToEnd, FullScreenForAStreamedWindowOnAnotherDesktopIsNotVisibleAndChangesNothing) {
    const std::optional<test::TestWindows> windows = open({"name=streamed|size=640x480|title=Streamed"}, {"streamed"});
    ASSERT_TRUE(windows) << "the test windows did not come up";
    const std::uint32_t window = (*windows)["streamed"];
    ASSERT_TRUE(test::eventually([&] { return reader.window(window) && reader.window(window)->isOnScreen; }));
    std::unique_ptr<PhoneClient> client = connect(phone);
    client->send(ControlMessage{ControlMessage::StartStream{request(window)}});
    ASSERT_TRUE(receiveFirst(*client, [](const ControlMessage& message) {
        return message.kind() == ControlMessage::Kind::streamStarted;
    })) << "no streamStarted";
    ASSERT_TRUE(test::eventually([&] { return visibilities() == std::vector<bool>{true}; }));
    driver->moveToDesktop(window, 1);
    ASSERT_TRUE(test::eventually([&] { return visibilities() == std::vector<bool>{true, false}; }));
    // Taken after the host has reported the move, so a difference found later comes from the
    // command and not from the change of desktop.
    const std::optional<SystemWindow> before = reader.window(window);
    ASSERT_TRUE(before);

    // The command carries no window number; it applies to the window this client is streaming.
    client->send(ControlMessage{ControlMessage::WindowCommand{WindowCommand::toggleFullScreen}});
    const std::optional<ControlMessage> result = receiveFirst(
        *client, [](const ControlMessage& message) { return message.kind() == ControlMessage::Kind::windowCommandResult; },
        10s);
    ASSERT_TRUE(result);
    EXPECT_EQ(std::get<ControlMessage::WindowCommandResult>(result->value).result.outcome,
              WindowCommandOutcome::notVisible);
    const std::optional<SystemWindow> after = reader.window(window);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->bounds, before->bounds) << "the window was changed out of sight";
    EXPECT_EQ(pipelines->live(), 1) << "the stream goes on";
    driver->moveToDesktop(window, 0);
    // The full history also shows that the refused command caused no visibility report of its own
    // between the move away and the move back.
    EXPECT_TRUE(test::eventually([&] { return visibilities() == std::vector<bool>{true, false, true}; }));
}

// Forward for the stream, and back as they were once it ends.
TEST_F(WindowSystemEndToEnd, AStreamBringsAMinimisedWindowOrOneOnAnotherDesktopForwardAndPutsThemBack) {
    // One window starts minimised, the other on desktop 1. They are streamed in turn over the same
    // connection, so the second round also depends on the first having left desktop 0 showing.
    const std::optional<test::TestWindows> windows =
        open({"name=iconic|size=640x480|title=Minimised|iconic", "name=away|size=640x480|title=Away|desktop=1"},
             {"iconic", "away"});
    ASSERT_TRUE(windows) << "the test windows did not come up";
    std::unique_ptr<PhoneClient> client = connect(phone);
    for (const char* name : {"iconic", "away"}) {
        SCOPED_TRACE(name);
        const std::uint32_t window = (*windows)[name];
        // Being out of sight is confirmed first, or the wait for the window to be on screen could
        // succeed on a state from before the stream.
        ASSERT_TRUE(test::eventually([&] { return reader.window(window) && !reader.window(window)->isOnScreen; }));
        client->send(ControlMessage{ControlMessage::StartStream{request(window)}});
        ASSERT_TRUE(receiveFirst(*client, [](const ControlMessage& message) {
            return message.kind() == ControlMessage::Kind::streamStarted;
        })) << "no streamStarted";
        EXPECT_TRUE(test::eventually([&] { return reader.window(window) && reader.window(window)->isOnScreen; }))
            << "the window stayed out of sight";
        // The host goes to the window's desktop and does not fetch the window: 1 is expected for
        // "away", while "iconic" stays on 0. The name is turned into a std::string because
        // comparing two char pointers would compare addresses.
        EXPECT_EQ(driver->currentDesktop(), std::string(name) == "away" ? 1u : 0u) << "the window's desktop is shown";
        client->send(ControlMessage{ControlMessage::StopStream{}});
        EXPECT_TRUE(test::eventually([&] { return pipelines->live() == 0; }));
        // The stream's end puts back what it changed.
        EXPECT_TRUE(test::eventually([&] {
            // Both rounds must end on desktop 0, but only "iconic" must be minimised again; for
            // "away" the comparison asks for a window that is not minimised.
            return driver->currentDesktop() == 0u && reader.window(window) &&
                   reader.window(window)->isMinimized == (std::string(name) == "iconic");
        })) << "the desktop and the window are not as they were before the stream";
    }
    // The expectations above do not stop the test, so a desktop that was not put back is corrected
    // here before the next test uses it.
    if (driver->currentDesktop() != 0u) {
        driver->showDesktop(0);
        EXPECT_TRUE(test::eventually([&] { return driver->currentDesktop() == 0u; }));
    }
}

TEST_F(WindowSystemEndToEnd, AWindowNumberHandedOutAgainIsNotTheWindowListed) {
    // X hands a closed client's numbers to the next client that connects: list a window, close
    // its client, and open new clients until one gets a window under the same number.
    std::optional<test::TestWindows> first = open({"name=listed|size=640x480|title=Listed"}, {"listed"});
    ASSERT_TRUE(first) << "the test windows did not come up";
    // Copied now, since the window names can no longer be looked up once the client is released.
    const std::uint32_t number = (*first)["listed"];
    std::unique_ptr<PhoneClient> client = connect(phone);
    client->send(ControlMessage{ControlMessage::ListWindows{}});
    ASSERT_TRUE(receiveFirst(*client, [](const ControlMessage& message) {
        return message.kind() == ControlMessage::Kind::windowList;
    }));
    // Here the phone holds an overview as well as the list; the next test does the same without
    // this request.
    client->send(ControlMessage{ControlMessage::OverviewRequest{OverviewRequest{false}}});
    ASSERT_TRUE(receiveFirst(*client, [](const ControlMessage& message) {
        return message.kind() == ControlMessage::Kind::overview;
    }));
    // Releasing the object closes the client and frees its numbers; the helper below waits until
    // that has taken effect.
    first.reset();
    std::vector<test::TestWindows> others;
    ASSERT_NO_FATAL_FAILURE(handOutAgain(number, others));
    // Which numbers are handed out is up to the X server, so no match after five clients says
    // nothing about the host and is not a failure.
    if (!reader.window(number))
        GTEST_SKIP() << "the X server gave the number to no new window";

    client->send(ControlMessage{ControlMessage::StartStream{request(number)}});
    const std::optional<ControlMessage> answer = receiveFirst(*client, [](const ControlMessage& message) {
        return message.kind() == ControlMessage::Kind::error || message.kind() == ControlMessage::Kind::streamStarted;
    });
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->kind(), ControlMessage::Kind::error);
    // A window does exist under this number, as the lookup above has shown, so the host has to
    // tell windows apart by more than the number.
    EXPECT_EQ(std::get<ControlMessage::Error>(answer->value).error, HostError::windowGone());

    client->send(ControlMessage{ControlMessage::ActivateWindow{number}});
    // Activation reports its refusal differently from a stream: not as an error message but as an
    // outcome within the usual reply.
    const std::optional<ControlMessage> activated = receiveFirst(
        *client, [](const ControlMessage& message) { return message.kind() == ControlMessage::Kind::windowActivated; },
        10s);
    ASSERT_TRUE(activated);
    EXPECT_EQ(std::get<ControlMessage::WindowActivated>(activated->value).activation.outcome,
              ActivationOutcome::windowGone);

    // Listed again, it is the new window that the number names.
    client->send(ControlMessage{ControlMessage::ListWindows{}});
    // The fresh list replaces what the phone was shown before, so the very same request that was
    // refused above is now accepted.
    ASSERT_TRUE(receiveFirst(*client, [](const ControlMessage& message) {
        return message.kind() == ControlMessage::Kind::windowList;
    }));
    client->send(ControlMessage{ControlMessage::StartStream{request(number)}});
    EXPECT_TRUE(receiveFirst(*client, [](const ControlMessage& message) {
        return message.kind() == ControlMessage::Kind::streamStarted;
    }));
}

// A phone that only asked for the window list holds no overview of its own: the number it names
// is still checked against the window it was shown, not against a fresh look at the desktop.
TEST_F(WindowSystemEndToEnd, AWindowNumberHandedOutAgainIsNotTheWindowListedWithoutAnOverview) {
    // This window has a client of its own, so it survives when the other one is released. It is
    // also opened first, so the later windows can cover it.
    const std::optional<test::TestWindows> kept = open({"name=kept|size=640x480|title=Kept"}, {"kept"});
    std::optional<test::TestWindows> first = open({"name=listed|size=640x480|title=Listed"}, {"listed"});
    ASSERT_TRUE(kept && first) << "the test windows did not come up";
    const std::uint32_t number = (*first)["listed"];
    std::unique_ptr<PhoneClient> client = connect(phone);
    client->send(ControlMessage{ControlMessage::ListWindows{}});
    ASSERT_TRUE(receiveFirst(*client, [](const ControlMessage& message) {
        return message.kind() == ControlMessage::Kind::windowList;
    }));
    first.reset();
    std::vector<test::TestWindows> others;
    ASSERT_NO_FATAL_FAILURE(handOutAgain(number, others));
    if (!reader.window(number))
        GTEST_SKIP() << "the X server gave the number to no new window";

    // Activation comes before the stream here, so it is the first request to name the reused
    // number.
    client->send(ControlMessage{ControlMessage::ActivateWindow{number}});
    const std::optional<ControlMessage> activated = receiveFirst(
        *client, [](const ControlMessage& message) { return message.kind() == ControlMessage::Kind::windowActivated; },
        10s);
    ASSERT_TRUE(activated);
    EXPECT_EQ(std::get<ControlMessage::WindowActivated>(activated->value).activation.outcome,
              ActivationOutcome::windowGone);
    client->send(ControlMessage{ControlMessage::StartStream{request(number)}});
    const std::optional<ControlMessage> answer = receiveFirst(*client, [](const ControlMessage& message) {
        return message.kind() == ControlMessage::Kind::error || message.kind() == ControlMessage::Kind::streamStarted;
    });
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->kind(), ControlMessage::Kind::error);
    EXPECT_EQ(std::get<ControlMessage::Error>(answer->value).error, HostError::windowGone());

    // The window of the list that is still there, now covered by the new ones, comes forward.
    client->send(ControlMessage{ControlMessage::ActivateWindow{(*kept)["kept"]}});
    // The two refusals concern that one number only; the rest of the list the phone was shown
    // stays valid, and no new list is asked for.
    const std::optional<ControlMessage> otherActivated = receiveFirst(
        *client, [](const ControlMessage& message) { return message.kind() == ControlMessage::Kind::windowActivated; },
        10s);
    ASSERT_TRUE(otherActivated);
    EXPECT_EQ(std::get<ControlMessage::WindowActivated>(otherActivated->value).activation.outcome,
              ActivationOutcome::frontmost);
}

TEST_F(WindowSystemEndToEnd, AWindowWithAHugeTitleIsListedWithItCut) {
    const std::optional<test::TestWindows> windows = open({"name=long|size=640x480|title=Long"}, {"long"});
    ASSERT_TRUE(windows) << "the test windows did not come up";
    const std::uint32_t window = (*windows)["long"];
    // 17 MiB of "é", more than a frame to the phone may hold.
    std::string title;
    // Each round adds the two UTF-8 bytes of one character, so the counter goes up by 2 and the
    // title ends at exactly 17,825,792 bytes.
    for (std::size_t bytes = 0; bytes < 17u * 1024 * 1024; bytes += 2)
        title += "\xC3\xA9";
    // In pieces: one request holds at most 16 MiB.
    Display* display = driver->display();
    constexpr std::size_t kPiece = 4u * 1024 * 1024;
    // The pieces start at 0, 4, 8, 12 and 16 MiB: four full ones and a last one of 1 MiB, which
    // std::min cuts to size. The first replaces the title the window was opened with and the
    // others append to it, so they must go out in this order.
    for (std::size_t at = 0; at < title.size(); at += kPiece)
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                        XInternAtom(display, "UTF8_STRING", False), 8, at == 0 ? PropModeReplace : PropModeAppend,
                        reinterpret_cast<const unsigned char*>(title.data() + at),
                        static_cast<int>(std::min(kPiece, title.size() - at)));
    // Xlib buffers requests; this sends them and waits until the server has handled them, so the
    // whole title is in place before the phone asks for the list.
    XSync(display, False);

    std::unique_ptr<PhoneClient> client = connect(phone);
    client->send(ControlMessage{ControlMessage::ListWindows{}});
    const std::optional<ControlMessage> answer = receiveFirst(
        *client, [](const ControlMessage& message) { return message.kind() == ControlMessage::Kind::windowList; });
    ASSERT_TRUE(answer) << "no window list";
    const std::vector<WindowInfo>& listed = std::get<ControlMessage::WindowList>(answer->value).windows;
    // Found by number, as the list may hold other windows and the title is what is being tested.
    const auto found = std::find_if(listed.begin(), listed.end(), [&](const WindowInfo& info) { return info.id == window; });
    ASSERT_NE(found, listed.end());
    // substr counts bytes: 1024 bytes are 512 whole characters of two bytes, so the expected title
    // ends on a character boundary.
    EXPECT_EQ(found->title, title.substr(0, 1024)) << "cut between two characters";
    EXPECT_TRUE(pings(*client, 1)) << "the session goes on";
}

} // namespace
} // namespace skarvo::e2e
