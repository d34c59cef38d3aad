// ClientSessionTestAccess.hpp
//
// Reaches into a session's private state for tests that cannot see an effect from outside: the
// fit bookkeeping, and the bitrate controller with its count of video bytes still in the
// connection. Everything runs on the session's strand, posted there and waited for, so a read
// never races the session; the test thread is the one that runs the io_context.
#pragma once

#include "HostKit/Session/SessionHarness.hpp"

#include <cstdint>
#include <functional>
#include <optional>

namespace skarvo {

class ClientSessionTestAccess {
public:
    static WindowFitting fitting(SessionHarness& harness) {
        WindowFitting copy;
        onStrand(harness, [&](ClientSession& session) { copy = session.windowControl_->fitting(); });
        return copy;
    }

    // The running stream's bitrate adaptation, or nothing without one.
    static std::optional<AdaptiveBitrate> adaptiveBitrate(SessionHarness& harness) {
        std::optional<AdaptiveBitrate> copy;
        onStrand(harness, [&](ClientSession& session) {
            if (session.stream_->running_)
                copy = session.stream_->running_->bitrate;
        });
        return copy;
    }

    // One bitrate step at the uptime clock's current time, as the 50 ms timer takes it; answers
    // the controller's target after it, or nothing without adaptation.
    static std::optional<std::int64_t> stepBitrate(SessionHarness& harness) {
        std::optional<std::int64_t> target;
        onStrand(harness, [&](ClientSession& session) {
            SessionStream& stream = *session.stream_;
            stream.bitrateTick();
            if (stream.running_ && stream.running_->bitrate)
                target = stream.running_->bitrate->controller.targetKbps();
        });
        return target;
    }

private:
    static void onStrand(SessionHarness& harness, const std::function<void(ClientSession&)>& work) {
        bool done = false;
        asio::post(harness.strand, [&] {
            work(*harness.session);
            done = true;
        });
        harness.runUntil([&] { return done; });
    }
};

} // namespace skarvo
