// CallbackGateTests.cpp
#include "HostKit/Platform/CallbackGate.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace skarvo {
namespace {

TEST(CallbackGate, DeliversOnlyReportsOfTheCurrentRegistration) {
    asio::io_context io;
    CallbackGate gate(posterFor(io.get_executor()));
    std::vector<int> delivered;

    const auto first = gate.open();
    // No thread is running the context yet, so this report stays queued until io.run() below, by
    // which time its registration has been replaced.
    gate.post(first, [&] { delivered.push_back(1); });
    const auto second = gate.open(); // replaces the first before its report ran
    gate.post(first, [&] { delivered.push_back(2); });
    gate.post(second, [&] { delivered.push_back(3); });
    io.run();
    EXPECT_EQ(delivered, std::vector<int>{3});

    gate.post(second, [&] { delivered.push_back(4); });
    gate.close();
    // The earlier run() ended for lack of work and left the context stopped; without restart() the
    // next run() would return at once and the check would pass without trying the queued report.
    io.restart();
    io.run();
    EXPECT_EQ(delivered, std::vector<int>{3}) << "queued before close, so never delivered";

    const auto third = gate.open();
    gate.post(second, [&] { delivered.push_back(5); });
    gate.post(third, [&] { delivered.push_back(6); });
    io.restart();
    io.run();
    EXPECT_EQ(delivered, (std::vector<int>{3, 6})) << "a closed registration stays closed after reopening";
}

TEST(CallbackGate, CloseFromAnotherThreadWaitsForTheReportInProgress) {
    asio::io_context io;
    // Keeps run() from returning on the executor thread before the first report is posted.
    auto work = asio::make_work_guard(io);
    std::thread executor([&] { io.run(); });
    CallbackGate gate(posterFor(io.get_executor()));

    std::atomic<bool> started = false;
    std::atomic<bool> finished = false;
    gate.post(gate.open(), [&] {
        started = true;
        // Holds the report open long enough that a close() which did not wait would return with
        // finished still false.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        finished = true;
    });
    // Closing before the report has begun would drop it, and finished would stay false.
    while (!started)
        std::this_thread::yield();
    gate.close();
    EXPECT_TRUE(finished) << "close returned while a report was still running";

    // run() returns only once the guard is released, so join() would otherwise hang.
    work.reset();
    executor.join();
}

TEST(CallbackGate, AReportMayCloseOrReopenItsOwnGate) {
    asio::io_context io;
    CallbackGate gate(posterFor(io.get_executor()));
    int delivered = 0;
    const auto registration = gate.open();
    gate.post(registration, [&] {
        ++delivered;
        // Runs inside the report itself, so a close() that waited for this report would deadlock.
        gate.close();
        // Queued while run() is still working, so the same run() delivers it and brings the count
        // to 2.
        gate.post(gate.open(), [&] { ++delivered; });
    });
    gate.post(registration, [&] { ++delivered; }); // its registration was replaced by the first report
    io.run();
    EXPECT_EQ(delivered, 2);
}

} // namespace
} // namespace skarvo
