// PlatformTestSupport.hpp
//
// What the tests of the Linux backends share: running the executor until a report arrives,
// starting and reading helper programs (tools, private daemons), and the rule for services that
// are missing: in CI (the CI variable set) a missing display or daemon fails the test; on a
// developer's machine without it the test is skipped.
#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace skarvo::test {

inline bool inContinuousIntegration() {
    const char* value = std::getenv("CI");
    return value != nullptr && *value != '\0';
}

// Skips the test when `present` is false outside CI, fails it in CI.
#define SKARVO_REQUIRE_SERVICE(present, what)                                                   \
    do {                                                                                        \
        if (!(present)) {                                                                       \
            if (::skarvo::test::inContinuousIntegration())                                      \
                FAIL() << (what) << " is not available, and CI must run this test";             \
            GTEST_SKIP() << (what) << " is not available";                                      \
        }                                                                                       \
    } while (false)

// Runs `io` until `done` holds or `timeout` passes; answers `done()`.
inline bool runUntil(asio::io_context& io, const std::function<bool()>& done,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto work = asio::make_work_guard(io); // keeps run_for waiting while nothing is queued
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        io.restart();
        io.run_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Runs `io` for `duration`, for checks that nothing arrives.
inline void runFor(asio::io_context& io, std::chrono::milliseconds duration) {
    auto work = asio::make_work_guard(io);
    io.restart();
    io.run_for(duration);
}

// A program started by the test, with its standard output readable through a pipe (or handed
// to it as another descriptor number, for programs such as Xvfb -displayfd). Killed by its pid
// and reaped when the object goes.
class ChildProcess {
public:
    // Starts `arguments` (found on PATH); nothing when it cannot be started.
    static std::optional<ChildProcess> start(const std::vector<std::string>& arguments, int outputDescriptor = 1) {
        int pipeEnds[2];
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
            return std::nullopt;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], outputDescriptor);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (outputDescriptor != 1)
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int result = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeEnds[1]);
        if (result != 0) {
            ::close(pipeEnds[0]);
            return std::nullopt;
        }
        return ChildProcess(pid, pipeEnds[0]);
    }

    ChildProcess(ChildProcess&& other) noexcept
        : pid_(std::exchange(other.pid_, -1)), output_(std::exchange(other.output_, -1)),
          buffered_(std::move(other.buffered_)) {}
    ChildProcess& operator=(ChildProcess&& other) noexcept {
        if (this != &other) {
            stop();
            pid_ = std::exchange(other.pid_, -1);
            output_ = std::exchange(other.output_, -1);
            buffered_ = std::move(other.buffered_);
        }
        return *this;
    }
    ~ChildProcess() { stop(); }

    pid_t pid() const { return pid_; }

    // One line of output (without its newline), or nothing at end of output or after `timeout`.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (const auto newline = buffered_.find('\n'); newline != std::string::npos) {
                std::string line = buffered_.substr(0, newline);
                buffered_.erase(0, newline + 1);
                return line;
            }
            if (!readSome(deadline))
                return std::nullopt;
        }
    }

    // Everything the program writes until it closes its output, or until `timeout`.
    std::string readAll(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (readSome(deadline)) {
        }
        return std::exchange(buffered_, {});
    }

    // Sends SIGTERM (then SIGKILL if needed) and reaps the program; answers its exit status.
    int stop() {
        if (output_ >= 0) {
            ::close(output_);
            output_ = -1;
        }
        if (pid_ <= 0)
            return status_;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGTERM);
            for (int waited = 0; waited < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++waited)
                ::usleep(20000);
            if (::waitpid(pid_, &status, WNOHANG) == 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
        }
        pid_ = -1;
        status_ = status;
        return status;
    }

    // Waits for the program to end by itself, up to `timeout`; answers its exit code, or
    // nothing when it had to be killed.
    std::optional<int> wait(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                stop();
                return std::nullopt;
            }
            ::usleep(10000);
        }
        pid_ = -1;
        status_ = status;
        return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
    }

private:
    ChildProcess(pid_t pid, int output) : pid_(pid), output_(output) {}

    bool readSome(std::chrono::steady_clock::time_point deadline) {
        if (output_ < 0)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd wait{output_, POLLIN, 0};
        if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char chunk[4096];
        const ssize_t count = ::read(output_, chunk, sizeof chunk);
        if (count <= 0)
            return false;
        buffered_.append(chunk, static_cast<std::size_t>(count));
        return true;
    }

    pid_t pid_ = -1;
    int output_ = -1;
    int status_ = 0;
    std::string buffered_;
};

// Runs a program to its end (killed after `timeout`) and answers its output.
inline std::string outputOf(const std::vector<std::string>& arguments,
                            std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    std::optional<ChildProcess> child = ChildProcess::start(arguments);
    if (!child)
        return {};
    std::string output = child->readAll(timeout);
    child->stop();
    return output;
}

// Runs a program to its end and answers whether it exited with 0.
inline bool succeeds(const std::vector<std::string>& arguments,
                     std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    std::optional<ChildProcess> child = ChildProcess::start(arguments);
    if (!child)
        return false;
    child->readAll(timeout);
    return child->wait(timeout) == 0;
}

} // namespace skarvo::test
