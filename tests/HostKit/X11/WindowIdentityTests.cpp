// WindowIdentityTests.cpp
//
// The app of a window is asked of the resolver once per window, however often the window is
// described: a stream describes its window ten times a second, and the resolver walks the app
// folders. Against the test desktop and windows of the tests' own X client.
#include "HostKit/X11/WindowSystem.hpp"

#include "Support/PlatformTestSupport.hpp"
#include "HostKit/X11/TestWindows.hpp"

#include <atomic>

namespace skarvo {
namespace {

using test::eventually;

class CountingResolver final : public AppIdentityResolver {
public:
    AppIdentity identify(std::int32_t, const std::string& windowClass) override {
        ++asked;
        return AppIdentity{"org.example.counted", "Counted " + windowClass};
    }
    std::atomic<int> asked{0};
};

TEST(X11WindowIdentity, EachWindowsAppIsAskedOnceHoweverOftenItIsDescribed) {
    const std::optional<test::DesktopDriver> driver = test::DesktopDriver::open();
    SKARVO_REQUIRE_SERVICE(driver.has_value(), "an X display (DISPLAY) with an EWMH window manager");
    const auto resolver = std::make_shared<CountingResolver>();
    X11WindowSystem system({}, resolver);
    const std::optional<test::TestWindows> windows =
        test::TestWindows::open({"name=first|title=First", "name=second|title=Second"});
    ASSERT_TRUE(windows) << "the test windows did not come up";
    const std::uint32_t first = (*windows)["first"];
    const std::uint32_t second = (*windows)["second"];
    ASSERT_TRUE(eventually([&] { return system.window(first).has_value() && system.window(second).has_value(); }));
    const int afterFirstLook = resolver->asked;
    EXPECT_EQ(afterFirstLook, 2) << "one look-up per window";

    for (int check = 0; check < 20; ++check) {
        const std::optional<SystemWindow> described = system.window(first);
        ASSERT_TRUE(described);
        EXPECT_EQ(described->bundleID, "org.example.counted") << "the remembered app is still given";
        EXPECT_TRUE(system.window(second));
    }
    EXPECT_EQ(resolver->asked, afterFirstLook) << "described again, never identified again";
}

} // namespace
} // namespace skarvo
