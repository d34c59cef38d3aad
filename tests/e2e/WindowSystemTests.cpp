// WindowSystemTests.cpp
//
// The real host engine over the test desktop's windows (Xvfb with openbox) and the command-line
// phone: the phone's window list holds only the windows that may be streamed, a stream of a
// window that is gone is refused as such, and the supervision of a running stream (on a capture
// that the test drives) sees the real window minimised, restored and closed.
#include "StreamingHostFixture.hpp"

#include "HostKit/Assembly/DesktopServices.hpp"
#include "HostKit/Linux/PlatformTestSupport.hpp"
#include "HostKit/Linux/TestWindows.hpp"
#include "HostKit/Linux/X11WindowSystem.hpp"

#include <set>

namespace skarvo::e2e {
namespace {

using namespace std::chrono_literals;

class WindowSystemEndToEnd : public StreamingHostFixture {
protected:
    WindowSystemEndToEnd() : StreamingHostFixture("Window phone") {}

    void SetUp() override {
        driver = test::DesktopDriver::open();
        SKARVO_REQUIRE_SERVICE(driver.has_value(), "an X display (DISPLAY) with an EWMH window manager");
        services = x11SessionServices();
        services.injectors = injectors;
        StreamingHostFixture::SetUp();
    }

    // The client's windows, once the window manager lists every one of `awaited`.
    std::optional<test::TestWindows> open(const std::vector<std::string>& windows,
                                          const std::vector<std::string>& awaited) {
        std::optional<test::TestWindows> opened = test::TestWindows::open(windows);
        if (!opened)
            return std::nullopt;
        for (const std::string& name : awaited)
            if (!test::eventually([&] { return reader.window((*opened)[name]).has_value(); }))
                return std::nullopt;
        return opened;
    }

    static StreamRequest request(std::uint32_t windowID) {
        return StreamRequest{windowID, 30, 4000, VideoCodec::h264, StreamScale::native};
    }

    // The visibilities the host reported so far, in order.
    std::vector<bool> visibilities() {
        std::vector<bool> seen;
        for (const Recorded& recorded : events())
            if (const auto* change = std::get_if<HostEvent::WindowVisibilityChanged>(&recorded.event.value))
                seen.push_back(change->isOnScreen);
        return seen;
    }

    std::optional<test::DesktopDriver> driver;
    X11WindowSystem reader;
};

TEST_F(WindowSystemEndToEnd, ThePhoneListsOnlyWindowsThatMayBeStreamed) {
    const std::optional<test::TestWindows> windows =
        open({"name=fits|size=200x150|title=Exactly big enough", "name=narrow|size=199x150|title=Too narrow",
              "name=untitled|size=300x200", "name=emptyTitle|size=300x200|title=",
              "name=dock|size=300x200|title=A dock|type=dock", "name=liar|size=300x200|title=Liar|pid=1"},
             {"fits", "narrow", "untitled", "emptyTitle", "dock", "liar"});
    ASSERT_TRUE(windows) << "the test windows did not come up";
    const auto own = static_cast<std::uint32_t>(driver->openOwnWindow("The host's own window", 300, 200));
    ASSERT_TRUE(test::eventually([&] { return reader.window(own).has_value(); }));

    std::unique_ptr<PhoneClient> client = connect(phone);
    client->send(ControlMessage{ControlMessage::ListWindows{}});
    const std::optional<ControlMessage> answer = receiveFirst(
        *client, [](const ControlMessage& message) { return message.kind() == ControlMessage::Kind::windowList; });
    ASSERT_TRUE(answer) << "no window list";
    std::set<std::uint32_t> listed;
    for (const WindowInfo& window : std::get<ControlMessage::WindowList>(answer->value).windows) {
        listed.insert(window.id);
        if (window.id == (*windows)["fits"]) {
            EXPECT_EQ(window, (WindowInfo{window.id, "Exactly big enough", "SkarvoTestWindows", 200, 150}));
        }
    }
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
    ASSERT_TRUE(test::eventually([&] { return !reader.window((*windows)["closed"]); }));

    std::unique_ptr<PhoneClient> client = connect(phone);
    client->send(ControlMessage{ControlMessage::StartStream{request((*windows)["closed"])}});
    const std::optional<ControlMessage> answer = receiveFirst(*client, [](const ControlMessage& message) {
        return message.kind() == ControlMessage::Kind::error || message.kind() == ControlMessage::Kind::streamStarted;
    });
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->kind(), ControlMessage::Kind::error);
    EXPECT_EQ(std::get<ControlMessage::Error>(answer->value).error, HostError::windowGone());
    EXPECT_EQ(pipelines->live(), 0);
}

TEST_F(WindowSystemEndToEnd, SupervisionSeesTheStreamedWindowMinimisedRestoredAndClosed) {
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

    driver->minimise(window);
    EXPECT_TRUE(test::eventually([&] { return visibilities() == std::vector<bool>{true, false}; }));
    driver->activate(window);
    EXPECT_TRUE(test::eventually([&] { return visibilities() == std::vector<bool>{true, false, true}; }));

    driver->close(window);
    const auto closed = Clock::now();
    const std::optional<ControlMessage> ended = receiveFirst(
        *client, [](const ControlMessage& message) { return message.kind() == ControlMessage::Kind::streamEnded; },
        5s);
    ASSERT_TRUE(ended) << "the stream did not end";
    EXPECT_EQ(std::get<ControlMessage::StreamEnded>(ended->value).reason, StreamEnd::windowClosed);
    EXPECT_GE(Clock::now() - closed, 1400ms) << "a window is given 1.5 s to come back";
}

} // namespace
} // namespace skarvo::e2e
