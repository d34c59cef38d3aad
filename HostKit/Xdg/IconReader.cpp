// IconReader.cpp
#include "HostKit/Xdg/IconReader.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace skarvo {

// Shared with the threads, which may outlive the reader while a job hangs.
struct IconReader::State {
    // Guards the fields here and each worker's job and flags; it is not held while a job runs.
    std::mutex lock;
    std::vector<std::shared_ptr<Worker>> idle; // threads waiting for a job, joined by the reader
    // Threads let go whose job has not ended yet.
    std::size_t held = 0;
};

struct IconReader::Worker {
    std::condition_variable wake;     // a job, or the end
    std::condition_variable finished; // the job is done
    std::function<void()> job;
    bool hasJob = false;
    bool done = false;
    bool letGo = false;  // its job ran past the deadline; the thread ends after it
    bool ending = false; // the reader is going
    std::thread thread;
};

IconReader::IconReader(std::chrono::milliseconds deadline, std::size_t maxHeld)
    : deadline_(deadline), maxHeld_(maxHeld), state_(std::make_shared<State>()) {}

IconReader::~IconReader() {
    std::vector<std::shared_ptr<Worker>> idle;
    {
        const std::lock_guard guard(state_->lock);
        idle.swap(state_->idle);
        for (const std::shared_ptr<Worker>& worker : idle) {
            worker->ending = true;
            worker->wake.notify_one();
        }
    }
    // Joined only after the lock is released, since a waking thread needs it to see ending.
    // Threads let go are not in the list, so a hanging job does not hold up the destructor.
    for (const std::shared_ptr<Worker>& worker : idle)
        worker->thread.join();
}

std::size_t IconReader::heldThreads() const {
    const std::lock_guard guard(state_->lock);
    return state_->held;
}

// Answers true only when the job finished in time; false means it was refused unrun or is still
// running. In the latter case it goes on after the return, so a job must own whatever it touches.
bool IconReader::runJob(std::function<void()> job) {
    std::unique_lock guard(state_->lock);
    if (state_->held >= maxHeld_)
        return false;
    std::shared_ptr<Worker> worker;
    if (!state_->idle.empty()) {
        worker = std::move(state_->idle.back());
        state_->idle.pop_back();
    } else {
        worker = std::make_shared<Worker>();
        // The new thread blocks on the lock held here until wait_for releases it, so it finds its
        // job already set.
        worker->thread = std::thread(work, state_, worker);
    }
    worker->job = std::move(job);
    worker->hasJob = true;
    worker->done = false;
    worker->wake.notify_one();
    // The worker keeps the lock from setting done until it waits for its next job, so it is ready
    // for one when it joins the idle list.
    if (worker->finished.wait_for(guard, deadline_, [&] { return worker->done; })) {
        state_->idle.push_back(std::move(worker));
        return true;
    }
    // Set under the lock the worker needs to report done, so a job ending right at the deadline is
    // counted either as finished or as held, never both.
    worker->letGo = true;
    ++state_->held;
    // The thread's own pointer may now be the last to the Worker, and destroying a joinable
    // std::thread would end the process.
    worker->thread.detach();
    return false;
}

void IconReader::work(std::shared_ptr<State> state, std::shared_ptr<Worker> worker) {
    std::unique_lock guard(state->lock);
    for (;;) {
        worker->wake.wait(guard, [&] { return worker->hasJob || worker->ending; });
        if (!worker->hasJob)
            return;
        std::function<void()> job = std::move(worker->job);
        guard.unlock();
        job();
        // Destroys the job's captures outside the lock and before runJob is told that it is done.
        job = nullptr;
        guard.lock();
        worker->hasJob = false;
        worker->done = true;
        if (worker->letGo) {
            --state->held;
            return;
        }
        worker->finished.notify_all();
    }
}

} // namespace skarvo
