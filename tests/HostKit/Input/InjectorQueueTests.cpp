// InjectorQueueTests.cpp
//
// The injector's queue on its own thread: the limits it refuses work past (with what is always
// taken, and the room it tells of beforehand), its quiet spells (the idle call, then tidying while asked for), its two ends (cut short:
// the work not begun is dropped, the work in hand told to stop and only the last work runs; or
// after the work queued), and the turns queues of one count take. A gate holds the thread in its
// first work, so that the test decides what waits behind it.
#include "HostKit/Input/InjectorQueue.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace skarvo {
namespace {

constexpr std::chrono::seconds kBound{10};

// What the queue's work did, in order, and a gate its first work waits at.
class Journal {
public:
    void note(std::string entry) {
        const std::lock_guard<std::mutex> guard(mutex_);
        entries_.push_back(std::move(entry));
        changed_.notify_all();
    }
    std::vector<std::string> entries() {
        const std::lock_guard<std::mutex> guard(mutex_);
        return entries_;
    }
    bool waitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kBound, [&] { return entries_.size() >= count; });
    }
    void open() {
        const std::lock_guard<std::mutex> guard(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void waitAtGate() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, kBound, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> entries_;
    bool open_ = false;
};

class InjectorQueueTest : public ::testing::Test {
protected:
    // Starts a queue whose first work waits at the journal's gate.
    std::shared_ptr<InjectorQueue> startHeld(Journal& journal, InjectorQueue::Limits limits) {
        auto queue = InjectorQueue::start(limits, std::chrono::milliseconds(0), nullptr, threads);
        queue->post([&journal] {
            journal.note("held");
            journal.waitAtGate();
        });
        EXPECT_TRUE(journal.waitFor(1));
        return queue;
    }
    static std::function<void()> noting(Journal& journal, std::string entry) {
        return [&journal, entry] { journal.note(entry); };
    }

    std::shared_ptr<InjectorQueue::Threads> threads = std::make_shared<InjectorQueue::Threads>();
};

TEST_F(InjectorQueueTest, WorkPastTheLimitsIsRefusedButWhatMustRunIsTaken) {
    using Admission = InjectorQueue::Admission;
    struct Post {
        std::size_t weight;
        Admission admission;
        bool taken;
    };
    const struct {
        const char* name;
        std::vector<Post> posts;
    } cases[] = {
        {"a fourth item", {{0, Admission::bounded, true}, {0, Admission::bounded, true}, {0, Admission::bounded, true},
                           {0, Admission::bounded, false}}},
        {"weight past 100", {{60, Admission::bounded, true}, {41, Admission::bounded, false}, {40, Admission::bounded, true},
                             {1, Admission::bounded, false}}},
        {"an empty queue takes any one item", {{500, Admission::bounded, true}, {0, Admission::bounded, false}}},
        {"what must run goes past both", {{100, Admission::bounded, true}, {5, Admission::always, true},
                                          {0, Admission::always, true}, {0, Admission::always, true},
                                          {0, Admission::bounded, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Journal journal;
        auto queue = startHeld(journal, InjectorQueue::Limits{3, 100});
        std::vector<std::string> expected{"held"};
        for (std::size_t index = 0; index < c.posts.size(); ++index) {
            const std::string entry = "post " + std::to_string(index);
            if (c.posts[index].admission == Admission::bounded) { // asked beforehand, the queue answers the same
                EXPECT_EQ(queue->hasRoomFor(c.posts[index].weight), c.posts[index].taken) << entry;
            }
            EXPECT_EQ(queue->post(noting(journal, entry), c.posts[index].weight, c.posts[index].admission), c.posts[index].taken)
                << entry;
            if (c.posts[index].taken)
                expected.push_back(entry);
        }
        journal.open();
        ASSERT_TRUE(journal.waitFor(expected.size()));
        // Once it has run, the queue takes bounded work again.
        EXPECT_TRUE(queue->post(noting(journal, "after")));
        expected.push_back("after");
        ASSERT_TRUE(journal.waitFor(expected.size()));
        EXPECT_EQ(journal.entries(), expected);
        queue->finish(nullptr);
        EXPECT_FALSE(queue->hasRoomFor(0)) << "a finished queue takes nothing";
        EXPECT_TRUE(threads->waitForAll(kBound));
    }
}

TEST_F(InjectorQueueTest, FinishingDropsWhatWaitsStopsTheWorkInHandAndRunsOnlyTheLast) {
    Journal journal;
    auto queue = InjectorQueue::start(InjectorQueue::Limits{10, 100}, std::chrono::milliseconds(0), nullptr, threads);
    const std::function<bool()> stopping = queue->stopping();
    // The work in hand looks at stopping() between its steps, as a text does between chunks.
    queue->post([&journal, stopping] {
        journal.note("in hand");
        journal.waitAtGate();
        journal.note(stopping() ? "told to stop" : "not told");
    });
    ASSERT_TRUE(journal.waitFor(1));
    EXPECT_FALSE(stopping());
    for (int index = 0; index < 5; ++index)
        EXPECT_TRUE(queue->post(noting(journal, "queued")));
    EXPECT_FALSE(threads->waitForAll(std::chrono::milliseconds(0))); // its thread runs

    queue->finish(noting(journal, "last"));
    EXPECT_TRUE(stopping());
    EXPECT_FALSE(queue->post(noting(journal, "too late"), 0, InjectorQueue::Admission::always));
    queue->finish(noting(journal, "second last")); // one end only
    journal.open();
    EXPECT_TRUE(threads->waitForAll(kBound)); // the thread ends by itself after the last work
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"in hand", "told to stop", "last"}));
    queue.reset();
    EXPECT_TRUE(stopping()); // still answers once the queue has gone
}

TEST_F(InjectorQueueTest, FinishingAfterTheQueuedWorkRunsItAllUntilCut) {
    for (const bool cutLater : {false, true}) {
        SCOPED_TRACE(cutLater ? "cut while it runs" : "left to run");
        Journal journal;
        auto queue = startHeld(journal, InjectorQueue::Limits{10, 100});
        const std::function<bool()> stopping = queue->stopping();
        for (const char* entry : {"first", "second"})
            EXPECT_TRUE(queue->post(noting(journal, entry)));
        queue->finish(noting(journal, "last"), InjectorQueue::Finish::afterQueued);
        EXPECT_FALSE(stopping());
        EXPECT_FALSE(queue->post(noting(journal, "too late"), 0, InjectorQueue::Admission::always));
        queue->finish(noting(journal, "second last"), InjectorQueue::Finish::afterQueued); // one end only
        if (cutLater)
            threads->cutFinishing(); // as when the server stops
        EXPECT_EQ(stopping(), cutLater);
        journal.open();
        EXPECT_TRUE(threads->waitForAll(kBound));
        EXPECT_EQ(journal.entries(), cutLater ? (std::vector<std::string>{"held", "last"})
                                              : (std::vector<std::string>{"held", "first", "second", "last"}));
    }
}

TEST_F(InjectorQueueTest, ANewQueueWaitsForTheQueuesStillFinishing) {
    Journal journal;
    auto earlier = startHeld(journal, InjectorQueue::Limits{10, 100});
    // A queue that runs but is not finishing is no reason to wait, neither for the earlier one
    // (which it started beside) nor for the next.
    auto running = InjectorQueue::start(InjectorQueue::Limits{10, 100}, std::chrono::milliseconds(0), nullptr, threads);
    EXPECT_TRUE(earlier->post(noting(journal, "earlier queued")));
    earlier->finish(noting(journal, "earlier last"), InjectorQueue::Finish::afterQueued);
    auto next = InjectorQueue::start(InjectorQueue::Limits{10, 100}, std::chrono::milliseconds(0), nullptr, threads);
    Journal otherJournal;
    EXPECT_TRUE(running->post(noting(otherJournal, "running")));
    ASSERT_TRUE(otherJournal.waitFor(1));
    EXPECT_EQ(journal.entries(), std::vector<std::string>{"held"}); // the earlier queue is still held
    EXPECT_TRUE(next->post(noting(journal, "next")));
    journal.open();
    ASSERT_TRUE(journal.waitFor(4));
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"held", "earlier queued", "earlier last", "next"}));

    // A queue cut while it waits its turn goes at once to its last work.
    Journal heldJournal;
    auto held = startHeld(heldJournal, InjectorQueue::Limits{10, 100});
    held->finish(noting(heldJournal, "held last"), InjectorQueue::Finish::afterQueued);
    auto waiting = InjectorQueue::start(InjectorQueue::Limits{10, 100}, std::chrono::milliseconds(0), nullptr, threads);
    EXPECT_TRUE(waiting->post(noting(heldJournal, "never")));
    waiting->finish(noting(heldJournal, "waiting last"));
    ASSERT_TRUE(heldJournal.waitFor(2));
    heldJournal.open();
    ASSERT_TRUE(heldJournal.waitFor(3));
    EXPECT_EQ(heldJournal.entries(), (std::vector<std::string>{"held", "waiting last", "held last"}));
    for (const auto& queue : {running, next})
        queue->finish(nullptr);
    EXPECT_TRUE(threads->waitForAll(kBound));
}

TEST_F(InjectorQueueTest, AQuietQueueGoesIdleOnceAndTidiesUntilTidyingEndsThenAgainAfterWork) {
    Journal journal;
    int tidies = 0;
    // The first quiet spell tidies twice (the second answer ends it), the next spell once.
    const std::vector<bool> answers{true, false, false};
    auto queue = InjectorQueue::start(
        InjectorQueue::Limits{10, 100}, std::chrono::milliseconds(0), [&journal] { journal.note("idle"); }, threads,
        InjectorQueue::Tidy{std::chrono::milliseconds(1), [&] {
                                const auto index = static_cast<std::size_t>(tidies++);
                                const bool again = index < answers.size() && answers[index];
                                journal.note(again ? "tidy" : "tidied");
                                return again;
                            }});
    queue->post(noting(journal, "work"));
    ASSERT_TRUE(journal.waitFor(4));
    queue->post(noting(journal, "more work"));
    ASSERT_TRUE(journal.waitFor(7));
    queue->finish(nullptr);
    EXPECT_TRUE(threads->waitForAll(kBound));
    EXPECT_EQ(journal.entries(),
              (std::vector<std::string>{"work", "idle", "tidy", "tidied", "more work", "idle", "tidied"}));
}

} // namespace
} // namespace skarvo
