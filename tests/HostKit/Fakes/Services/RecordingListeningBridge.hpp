// RecordingListeningBridge.hpp
//
// A listening bridge that keeps the session's output so a test can push audio packets through
// the session's sending path, and records what the session asked of it.
#pragma once

#include "HostKit/Platform/ListeningBridge.hpp"

#include <vector>

namespace skarvo {

struct RecordingListeningBridgeLog {
    ListeningBridge::Output output;
    std::vector<ListenRequest> requests;
    int wholeMacCount = 0;
    bool preparedToStop = false;
    bool stopped = false;
};

class RecordingListeningBridge final : public ListeningBridge {
public:
    explicit RecordingListeningBridge(std::shared_ptr<RecordingListeningBridgeLog> log) : log_(std::move(log)) {}
    void handle(const ListenRequest& request) override { log_->requests.push_back(request); }
    void useWholeMac() override { ++log_->wholeMacCount; }
    void prepareToStop() override { log_->preparedToStop = true; }
    void stop() override { log_->stopped = true; }

private:
    std::shared_ptr<RecordingListeningBridgeLog> log_;
};

class RecordingListeningBridgeFactory final : public ListeningBridgeFactory {
public:
    std::unique_ptr<ListeningBridge> make(asio::any_io_executor, HostControlsBackend,
                                          ListeningBridge::Output output) override {
        log->output = std::move(output);
        return std::make_unique<RecordingListeningBridge>(log);
    }
    std::shared_ptr<RecordingListeningBridgeLog> log = std::make_shared<RecordingListeningBridgeLog>();
};

} // namespace skarvo
