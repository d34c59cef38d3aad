// SecureLinkTestSupport.hpp
//
// What several SecureLink test files need: the message of the SecureLinkError a call fails
// with, and a few forked processes doing the same work at once (stores and record lists must
// lose nothing to another process).
#pragma once

#include "SecureLink/Stores/SecureLinkError.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace skarvo::testing {

// Runs the call and gives the message of the error of `kind` it failed with ("" when it did
// not fail so).
inline std::string failureMessage(SecureLinkError::Kind kind, const std::function<void()>& call) {
    try {
        call();
    } catch (const SecureLinkError& error) {
        EXPECT_EQ(error.kind(), kind) << error.what();
        return error.message();
    }
    return "";
}

// Runs `work(index)` in `count` child processes at once and expects each to finish without an
// exception.
inline void expectChildrenSucceed(int count, const std::function<void(int index)>& work) {
    std::vector<pid_t> children;
    for (int index = 0; index < count; ++index) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int status = 0;
            try {
                work(index);
            } catch (...) {
                status = 1;
            }
            _exit(status);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child failed: " << status;
    }
}

} // namespace skarvo::testing
