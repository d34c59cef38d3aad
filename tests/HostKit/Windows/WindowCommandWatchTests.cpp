// WindowCommandWatchTests.cpp
//
// The window catalogue carrying out window commands over a fake desktop: what each request's
// answer and what the window then does make of the outcome, on a fake clock.
#include "HostKit/Windows/SystemWindowCatalog.hpp"

#include "HostKit/Fakes/FakeWindowSystem.hpp"
#include "Support/FakeNanosClock.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace skarvo {
namespace window_command_watch_test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kWindow = 7;
constexpr std::int32_t kPID = 500;

// Answers each request as told and lets the test say what the window then does.
struct FakeWindowCommands final : WindowCommands {
    // Requests succeed by default, so a test that sets nothing gets commands that are accepted but
    // have no effect.
    Request answer = Request::sent;
    std::function<void()> effect;
    // The effect runs before the answer is returned, so the window has already changed when the
    // catalogue next looks at it. That is why successful cases expect no waiting. A refused
    // request leaves the window alone even if an effect is set.
    Request act() {
        if (answer == Request::sent && effect)
            effect();
        return answer;
    }
    Request close(std::uint32_t) override { return act(); }
    Request minimize(std::uint32_t) override { return act(); }
    Request toggleFullScreen(std::uint32_t) override { return act(); }
    std::vector<std::uint32_t> windowsOf(std::int32_t) override { return {}; }
    std::optional<std::uint32_t> currentDesktop() override { return std::nullopt; }
    Request showDesktop(std::uint32_t) override { return Request::unsupported; }
};

TEST(WindowCommandWatch, OutcomesOfRequestsAndWhatTheWindowDoes) {
    using Request = WindowCommands::Request;
    struct Case {
        std::string name;
        WindowCommand command;
        Request answer;
        std::function<void(FakeWindowSystem&)> effect;
        WindowCommandOutcome expected;
        // The exact time the fake clock must have advanced, not an upper limit. Zero means the
        // outcome was settled without a pause.
        std::chrono::milliseconds waited;
        std::function<void(FakeWindowSystem&)> before = nullptr; // the window as the command finds it
    };
    // Sets both flags, unlike `hidden`, which only takes the window off screen. As a starting
    // state, `hidden` therefore stands for a window on another desktop, and `minimised` for one
    // that can still be closed.
    const auto minimised = [](FakeWindowSystem& system) {
        system.table.front().isOnScreen = false;
        system.table.front().isMinimized = true;
    };
    const auto gone = [](FakeWindowSystem& system) { system.table.clear(); };
    const auto hidden = [](FakeWindowSystem& system) { system.table.front().isOnScreen = false; };
    const auto fullScreen = [](FakeWindowSystem& system) { system.table.front().bounds = PlaneRect{0, 0, 1440, 900}; };
    const auto nothing = [](FakeWindowSystem&) {};
    // Unanswered requests run to their limit: 2000 ms for a close, 2500 ms for full screen. A
    // window that loses its bounds also uses the full 2500 ms before it is reported gone.
    // Refusals, and checks that fail beforehand, take no time. Several of those cases carry an
    // effect that would count as success, so the expected outcome shows that the command was
    // turned down first.
    const Case cases[] = {
        {"a closed window that goes at once", WindowCommand::close, Request::sent, gone, WindowCommandOutcome::done, 0ms},
        {"a close the app answers with a question", WindowCommand::close, Request::sent, nothing,
         WindowCommandOutcome::stillOpen, 2000ms},
        {"a minimised window", WindowCommand::minimize, Request::sent, hidden, WindowCommandOutcome::done, 0ms},
        {"full screen", WindowCommand::toggleFullScreen, Request::sent, fullScreen, WindowCommandOutcome::done, 0ms},
        {"full screen that changes nothing", WindowCommand::toggleFullScreen, Request::sent, nothing,
         WindowCommandOutcome::stillOpen, 2500ms},
        {"full screen of a window that went", WindowCommand::toggleFullScreen, Request::sent,
         [](FakeWindowSystem& system) { system.table.front().bounds.reset(); }, WindowCommandOutcome::windowGone, 2500ms},
        {"no way to close", WindowCommand::close, Request::unsupported, nothing, WindowCommandOutcome::unsupported, 0ms},
        {"no window manager", WindowCommand::minimize, Request::notPermitted, nothing, WindowCommandOutcome::notPermitted, 0ms},
        {"quit is not a window's command", WindowCommand::quitApp, Request::sent, nothing,
         WindowCommandOutcome::unsupported, 0ms},
        {"full screen of a minimised window would show nothing", WindowCommand::toggleFullScreen, Request::sent,
         fullScreen, WindowCommandOutcome::notVisible, 0ms, minimised},
        {"a minimised window is still closed", WindowCommand::close, Request::sent, gone, WindowCommandOutcome::done,
         0ms, minimised},
        {"a window on another desktop", WindowCommand::minimize, Request::sent, hidden, WindowCommandOutcome::notVisible,
         0ms, hidden},
        {"the number now names another program's window", WindowCommand::close, Request::sent, gone,
         WindowCommandOutcome::windowGone, 0ms, [](FakeWindowSystem& system) { system.table.front().ownerPID = 900; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto system = std::make_shared<FakeWindowSystem>();
        // Every case starts with one window owned by `kPID`. The effects and `before` use
        // `front()`, so they need this row to be in the table when they run.
        system->table = {FakeWindowSystem::make(kWindow, kPID, PlaneRect{100, 100, 800, 600})};
        if (c.before)
            c.before(*system);
        auto clock = std::make_shared<FakeNanosClock>();
        auto commands = std::make_shared<FakeWindowCommands>();
        commands->answer = c.answer;
        // Adapts the case's effect, which takes the system, to the parameterless one the commands
        // call. The captured references stay valid because `perform` finishes within this
        // iteration.
        commands->effect = [&] { c.effect(*system); };
        // Pausing moves the fake clock forward instead of sleeping. The catalogue's deadline and
        // its pauses therefore share one time line, and a 2500 ms wait costs no real time.
        SystemWindowCatalog::Pacing pacing{clock, [&](std::chrono::nanoseconds pause) {
                                               clock->advance(pause);
                                           }};
        SystemWindowCatalog catalog(system, pacing, commands);
        // The expected owner goes along with the window number. In the last case the row has
        // number 7 but owner 900 instead of 500, so it must be treated as gone, not closed.
        EXPECT_EQ(catalog.perform(c.command, kWindow, kPID), c.expected);
        // The time since the epoch equals the time waited only because the fake clock starts at
        // zero and nothing but the pause function advances it here.
        EXPECT_EQ(clock->now().time_since_epoch(), std::chrono::nanoseconds(c.waited));
    }
}

TEST(WindowCommandWatch, AWindowNotListedIsGoneAndNoCommandsAreUnsupported) {
    // The table stays empty, so window 7 isn't listed for either catalogue below.
    auto system = std::make_shared<FakeWindowSystem>();
    SystemWindowCatalog withCommands(system, SystemWindowCatalog::systemPacing(), std::make_shared<FakeWindowCommands>());
    EXPECT_EQ(withCommands.perform(WindowCommand::close, kWindow, kPID), WindowCommandOutcome::windowGone);
    // The window is just as absent here, yet the answer is `unsupported` rather than `windowGone`.
    // Having no commands must therefore decide the outcome before the window is looked up.
    SystemWindowCatalog without(system);
    EXPECT_EQ(without.perform(WindowCommand::close, kWindow, kPID), WindowCommandOutcome::unsupported);
    EXPECT_EQ(without.quitApp(kPID), WindowCommandOutcome::unsupported);
}

} // namespace
} // namespace window_command_watch_test
} // namespace skarvo
