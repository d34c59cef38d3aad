// MainTimerTests.cpp
//
// The server's timer: a re-armed, cancelled or destroyed wait runs nothing.
#include "HostKit/Server/MainTimer.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace skarvo {
namespace {

using namespace std::chrono_literals;

TEST(SteadyMainTimer, OnlyTheLatestLiveWaitTicks) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table capture nothing and get everything
        // through the arguments. The timer comes as a reference to its owner so that a case can
        // destroy it.
        void (*act)(std::unique_ptr<MainTimer>& timer, std::vector<std::string>& ticks);
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"one wait", [](std::unique_ptr<MainTimer>& timer, std::vector<std::string>& ticks) {
             timer->start(1ms, [&ticks] { ticks.push_back("a"); });
         }, {"a"}},
        {"re-armed", [](std::unique_ptr<MainTimer>& timer, std::vector<std::string>& ticks) {
             timer->start(1ms, [&ticks] { ticks.push_back("a"); });
             // The replaced wait is due first, so if it still ran, the ticks would be "a", "b" and
             // not just "b".
             timer->start(5ms, [&ticks] { ticks.push_back("b"); });
         }, {"b"}},
        {"cancelled", [](std::unique_ptr<MainTimer>& timer, std::vector<std::string>& ticks) {
             timer->start(1ms, [&ticks] { ticks.push_back("a"); });
             timer->cancel();
         }, {}},
        {"destroyed", [](std::unique_ptr<MainTimer>& timer, std::vector<std::string>& ticks) {
             timer->start(1ms, [&ticks] { ticks.push_back("a"); });
             timer.reset();
         }, {}},
        {"re-armed from its own tick", [](std::unique_ptr<MainTimer>& timer, std::vector<std::string>& ticks) {
             // The callback borrows the timer, which the loop body keeps alive until `run` has
             // returned.
             MainTimer* raw = timer.get();
             timer->start(1ms, [raw, &ticks] {
                 ticks.push_back("a");
                 raw->start(1ms, [&ticks] { ticks.push_back("b"); });
             });
         }, {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the timer so that it outlives it. Nothing ticks while `act` runs, even
        // if 1 ms passes, since handlers wait for `run`.
        asio::io_context io;
        std::unique_ptr<MainTimer> timer = makeSteadyMainTimer(io.get_executor());
        std::vector<std::string> ticks;
        c.act(timer, ticks);
        io.run(); // until no wait is left, however late the timers fire
        // Compares order and count too, so a wait that ticked twice would fail.
        EXPECT_EQ(ticks, c.expected);
    }
}

} // namespace
} // namespace skarvo
