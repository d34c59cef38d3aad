// IconReader.hpp
//
// Runs the file-system side of icon look-ups (theme folders looked in, files stat'ed and read) on
// threads of its own and waits for each job up to a deadline. A file system that hangs (a stale
// network mount, a FUSE file that never answers) then holds one of those threads, never the
// caller for longer than the deadline: the job's result is given up, its thread is let go (it
// ends when the file system answers), and the next job gets a fresh thread. Once a few threads
// are held so, jobs are refused at once until one of them comes back, so a hung mount costs a
// bounded number of threads. Jobs may be run from several threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace skarvo {

class IconReader {
public:
    IconReader(std::chrono::milliseconds deadline, std::size_t maxHeld);
    ~IconReader();
    IconReader(const IconReader&) = delete;
    IconReader& operator=(const IconReader&) = delete;

    // The job's result; none when it ran past the deadline or maxHeld threads are held.
    template <class T> std::optional<T> run(std::function<T()> job) {
        auto result = std::make_shared<std::optional<T>>();
        if (!runJob([job = std::move(job), result] { *result = job(); }))
            return std::nullopt;
        return std::move(*result);
    }

    // How many threads are held by jobs that ran past the deadline.
    std::size_t heldThreads() const;

private:
    struct State;
    struct Worker;

    // True when the job finished within the deadline.
    bool runJob(std::function<void()> job);
    static void work(std::shared_ptr<State> state, std::shared_ptr<Worker> worker);

    const std::chrono::milliseconds deadline_;
    const std::size_t maxHeld_;
    std::shared_ptr<State> state_;
};

} // namespace skarvo
