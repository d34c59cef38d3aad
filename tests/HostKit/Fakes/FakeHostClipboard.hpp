// FakeHostClipboard.hpp
//
// A clipboard held in memory for the bridge's tests: the test sets what a read finds and moves
// the change count as another program's copy would; writes are kept and answered at once (or
// held until the test answers them). A read can be held too, to keep the bridge busy.
#pragma once

#include "HostKit/Platform/HostClipboard.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <vector>

namespace skarvo {

class FakeHostClipboard final : public HostClipboard {
public:
    std::int64_t changeCount() const override { return count_.load(); }
    bool isGeneral() const override { return true; }

    // A held read ends when released or when it is given up on.
    ReadResult read(std::stop_token stop) override {
        std::unique_lock<std::mutex> guard(lock_);
        ++reads_;
        if (!released_.wait(guard, stop, [&] { return !holdsReads_; }))
            ++abandonedReads_;
        return result_;
    }

    void write(ClipboardContent content, Written written) override {
        std::lock_guard<std::mutex> guard(lock_);
        writes_.push_back(content);
        if (holdsWrites_) {
            heldWrites_.push_back(std::move(written));
            return;
        }
        written(failsWrites_ ? std::nullopt : std::optional(++count_));
    }

    // --- the test's side ---
    void setResult(ReadResult result) {
        std::lock_guard<std::mutex> guard(lock_);
        result_ = std::move(result);
    }
    // Another program copied.
    void change() { ++count_; }
    void holdReads(bool holds) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            holdsReads_ = holds;
        }
        released_.notify_all();
    }
    void holdWrites() { holdsWrites_ = true; }
    void failWrites() { failsWrites_ = true; }
    // Answers the held writes, each after its own change.
    void answerHeldWrites() {
        std::vector<Written> held;
        {
            std::lock_guard<std::mutex> guard(lock_);
            held.swap(heldWrites_);
        }
        for (Written& written : held)
            written(++count_);
    }
    int reads() {
        std::lock_guard<std::mutex> guard(lock_);
        return reads_;
    }
    int abandonedReads() {
        std::lock_guard<std::mutex> guard(lock_);
        return abandonedReads_;
    }
    std::vector<ClipboardContent> writes() {
        std::lock_guard<std::mutex> guard(lock_);
        return writes_;
    }

private:
    std::atomic<std::int64_t> count_{0};
    std::mutex lock_;
    std::condition_variable_any released_;
    ReadResult result_{ReadResult::Empty{}};
    bool holdsReads_ = false;
    bool holdsWrites_ = false;
    bool failsWrites_ = false;
    int reads_ = 0;
    int abandonedReads_ = 0;
    std::vector<ClipboardContent> writes_;
    std::vector<Written> heldWrites_;
};

} // namespace skarvo
