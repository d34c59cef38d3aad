// SystemPartsTests.cpp
//
// The model's system parts that need no desktop: the grants as an authority answers them, the
// scheduler on the continuous clock, the power source read from a power-supply folder, and a
// program told to lie in a build folder.
#include "HostKit/Fakes/FakePermissionAuthority.hpp"
#include "Skarvo/Linux/AuthorityPermissionSource.hpp"
#include "Skarvo/Linux/ContinuousScheduler.hpp"
#include "Skarvo/Linux/ExecutableLocation.hpp"
#include "Skarvo/Linux/SysfsPowerSupply.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

namespace skarvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(AuthorityPermissionSourceTest, GrantsAndRequestsGoThroughTheAuthority) {
    auto authority = std::make_shared<FakePermissionAuthority>();
    AuthorityPermissionSource source(authority);
    EXPECT_EQ(source.granted(), Permissions{});
    authority->accessibility = true;
    EXPECT_EQ(source.granted(), Permissions{Permission::accessibility});
    EXPECT_EQ(authority->promptsShown(), 0);

    authority->screenRecordingRequestAnswer = true;
    source.request(Permission::screenRecording);
    source.request(Permission::accessibility);
    EXPECT_EQ(authority->screenRecordingRequests, 1);
    EXPECT_EQ(source.granted(), (Permissions{Permission::screenRecording, Permission::accessibility}));
    source.observeSettingsActivations([] { FAIL() << "no system reports its settings coming forward"; });
}

// An owner's queue the test drains on its own thread.
struct OwnerQueue {
    void post(Scheduler::Work work) {
        {
            const std::lock_guard lock(mutex);
            queue.push_back(std::move(work));
        }
        arrived.notify_all();
    }
    // Runs what arrives, one piece at a time, until `done` holds; false when 10 s passed first.
    bool runUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::unique_lock lock(mutex);
        while (!done()) {
            if (!arrived.wait_until(lock, end, [&] { return !queue.empty(); }))
                return false;
            Scheduler::Work work = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            work();
            lock.lock();
        }
        return true;
    }
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<Scheduler::Work> queue;
};

TEST(ContinuousSchedulerTest, RunsPostedAndDueWorkOnTheOwnersQueueAndNeverCancelledWork) {
    OwnerQueue owner;
    ContinuousScheduler scheduler([&](Scheduler::Work work) { owner.post(std::move(work)); });
    std::vector<std::string> ran;
    scheduler.post([&] { ran.push_back("posted"); });
    const auto late = scheduler.after(120ms, [&] { ran.push_back("late"); });
    const auto early = scheduler.after(30ms, [&] { ran.push_back("early"); });
    auto cancelled = scheduler.after(60ms, [&] { ran.push_back("cancelled"); });
    cancelled->cancel();
    auto dropped = scheduler.after(60ms, [&] { ran.push_back("dropped"); });
    dropped.reset();
    // Due work comes in the order it falls due, so the cancelled and the dropped work would come
    // between the early and the late one.
    ASSERT_TRUE(owner.runUntil([&] { return ran.size() == 2; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"posted", "early"}));
    ASSERT_TRUE(owner.runUntil([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"posted", "early", "late"}));
}

TEST(SysfsPowerSupplyTest, TheSourceFromThePowerSupplyFolder) {
    const fs::path root = fs::temp_directory_path() / ("skarvo-power-" + std::to_string(::getpid()));
    struct Supply {
        std::string name, type, online, scope;
    };
    struct Case {
        std::vector<Supply> supplies;
        PowerSupply::Source expected;
    };
    const std::vector<Case> cases = {
        {{}, PowerSupply::Source::unknown},
        {{{"AC", "Mains", "1", ""}, {"BAT0", "Battery", "", ""}}, PowerSupply::Source::mains},
        {{{"AC", "Mains", "0", ""}, {"BAT0", "Battery", "", ""}}, PowerSupply::Source::battery},
        {{{"ucsi", "USB", "1", ""}, {"BAT0", "Battery", "", ""}}, PowerSupply::Source::mains},
        {{{"hidpp_battery_0", "Battery", "", "Device"}}, PowerSupply::Source::unknown},
        {{{"ups", "UPS", "", ""}}, PowerSupply::Source::battery},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        fs::remove_all(root);
        fs::create_directories(root);
        for (const Supply& supply : cases[index].supplies) {
            fs::create_directories(root / supply.name);
            std::ofstream(root / supply.name / "type") << supply.type << "\n";
            if (!supply.online.empty())
                std::ofstream(root / supply.name / "online") << supply.online << "\n";
            if (!supply.scope.empty())
                std::ofstream(root / supply.name / "scope") << supply.scope << "\n";
        }
        SysfsPowerSupply power(root);
        EXPECT_EQ(power.providingSource(), cases[index].expected) << index;
        EXPECT_FALSE(power.watch([] {}));
    }
    fs::remove_all(root);
    EXPECT_EQ(SysfsPowerSupply(root).providingSource(), PowerSupply::Source::unknown);
}

// A build folder is one whose CMake cache names this project, however deep the program lies in it;
// another project's cache, or a line that only begins like the name, is not.
TEST(ExecutableLocationTest, ABuildFolderOfThisProjectIsToldByItsCache) {
    const fs::path root = fs::temp_directory_path() / ("skarvo-build-" + std::to_string(::getpid()));
    const struct {
        const char* name;
        const char* cache; // nullptr: no cache
        bool inBuildTree;
    } cases[] = {
        {"this project", "# comment\nCMAKE_BUILD_TYPE:STRING=Release\nCMAKE_PROJECT_NAME:STATIC=Skarvo\n", true},
        {"written on Windows", "CMAKE_PROJECT_NAME:STATIC=Skarvo\r\n", true},
        {"another project", "CMAKE_PROJECT_NAME:STATIC=Other\n", false},
        {"a longer name", "CMAKE_PROJECT_NAME:STATIC=SkarvoTools\n", false},
        {"no cache", nullptr, false},
    };
    for (const auto& c : cases) {
        fs::remove_all(root);
        fs::create_directories(root / "build/release/Skarvo");
        if (c.cache)
            std::ofstream(root / "build/release/CMakeCache.txt") << c.cache;
        EXPECT_EQ(liesInBuildTree(root / "build/release/Skarvo/skarvo"), c.inBuildTree) << c.name;
    }
    fs::remove_all(root);
    std::error_code error;
    EXPECT_TRUE(liesInBuildTree(fs::read_symlink("/proc/self/exe", error))) << "these tests run from a build folder";
    EXPECT_FALSE(liesInBuildTree("/usr/bin/skarvo"));
}

} // namespace
} // namespace skarvo
