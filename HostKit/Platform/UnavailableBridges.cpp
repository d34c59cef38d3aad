// UnavailableBridges.cpp
#include "HostKit/Platform/UnavailableBridges.hpp"

#include <asio/post.hpp>

#include <algorithm>

namespace skarvo {
namespace {

// Answers a session's overview, clipboard and listening requests on a host that has none of these,
// so the phone gets an empty list or a refusal where a reply is due. The factories at the end move
// the session's output callbacks into each bridge, and replies run through them synchronously,
// inside the call that asked. Stopping sets a flag that is never cleared, after which a new
// request produces no output. That flag has no lock, so calls to one bridge must not overlap.
class UnavailableOverviewFeed final : public OverviewFeed {
public:
    explicit UnavailableOverviewFeed(Output output) : output_(std::move(output)) {}

    void stop() override { stopped_ = true; }
    void setWatching(bool) override {}
    // No windows can be listed: the phone gets an empty overview rather than silence.
    void requestList() override { send(ControlMessage{ControlMessage::Overview{}}); }
    void requestThumbnails(const std::vector<std::uint32_t>&, std::int64_t) override {}
    void requestIcons(const std::vector<std::string>&) override {}
    // No window was ever listed, so whatever id arrives is echoed back with windowGone, which lets
    // the reply be matched to its request.
    void activate(std::uint32_t windowID) override {
        send(ControlMessage{ControlMessage::WindowActivated{WindowActivation{windowID, ActivationOutcome::windowGone, {}}}});
    }
    void requestAppList() override { send(ControlMessage{ControlMessage::AppList{}}); }
    void launchApp(const std::string& bundleID) override {
        AppLaunch launch;
        launch.bundleID = bundleID;
        launch.outcome = AppLaunchOutcome::notInCatalog;
        send(ControlMessage{ControlMessage::AppLaunched{launch}});
    }

private:
    // Every reply of this feed passes here, so the stop flag and the check for an unset callback
    // hold for all of them.
    void send(ControlMessage message) {
        if (!stopped_ && output_.sendMessage)
            output_.sendMessage(std::move(message));
    }
    Output output_;
    bool stopped_ = false;
};

class UnavailableClipboardBridge final : public ClipboardBridge {
public:
    UnavailableClipboardBridge(const ClipboardSettings& settings, Output output)
        : settings_(settings), output_(std::move(output)) {}

    const ClipboardSettings& settings() const override { return settings_; }
    void announce() override { send(ControlMessage{ControlMessage::ClipboardSettings{settings_}}); }
    // Equal settings return early and send nothing; only a real change is echoed to the phone.
    void apply(const ClipboardSettings& settings) override {
        if (settings == settings_)
            return;
        // Stored before announcing, because announce() sends whatever settings_ holds.
        settings_ = settings;
        announce();
    }
    void begin(const ClipboardTransfer& transfer) override { refuse(transfer.id); }
    void receive(const ClipboardChunk&) override {}
    // A request carries no transfer id, so its refusal goes out without one, unlike that of
    // begin().
    void request(bool) override { refuse(std::nullopt); }
    void setSeenChangeCount(std::int64_t) override {}
    void setCopyDeadline(std::optional<UptimeClock::time_point>) override {}
    void setStreaming(bool) override {}
    void updateWatch() override {}
    void stop() override { stopped_ = true; }

private:
    // Sharing switched off says so; switched on, this host cannot read or write the clipboard.
    void refuse(std::optional<std::uint32_t> transferID) {
        const auto outcome =
            settings_.isEnabled ? ClipboardResult::Outcome::unsupported : ClipboardResult::Outcome::disabled;
        send(ControlMessage{ControlMessage::ClipboardResult{ClipboardResult{transferID, outcome}}});
        // Tested again because the send callback may itself have stopped the bridge; the report is
        // then dropped.
        if (!stopped_ && output_.report)
            output_.report(HostEvent{HostEvent::ClipboardWithheld{outcome}});
    }
    void send(ControlMessage message) {
        if (!stopped_ && output_.send)
            output_.send(std::move(message));
    }
    ClipboardSettings settings_;
    Output output_;
    bool stopped_ = false;
};


class UnavailableListeningBridge final : public ListeningBridge {
public:
    explicit UnavailableListeningBridge(Output output) : output_(std::move(output)) {}

    // A request to switch off skips the pairing check and is answered with a default state,
    // without captureFailed.
    void handle(const ListenRequest& request) override {
        if (stopped_)
            return;
        ListenState state;
        if (request.isOn) {
            // An unset isStillPaired counts as paired. A phone no longer paired gets
            // refuseUnpaired, if set, and no listen state or report follows.
            if (output_.base.isStillPaired && !output_.base.isStillPaired()) {
                if (output_.base.refuseUnpaired)
                    output_.base.refuseUnpaired();
                return;
            }
            state.failure = ListenFailure::captureFailed; // no sound capture on this host
        }
        if (output_.base.send)
            output_.base.send(ControlMessage{ControlMessage::ListenState{state}});
        if (output_.base.report)
            output_.base.report(HostEvent{HostEvent::ListeningChanged{state}});
    }
    void useWholeMac() override {}
    // Silences the bridge at once, so a later stop() changes nothing.
    void prepareToStop() override { stopped_ = true; }
    void stop() override { stopped_ = true; }

private:
    Output output_;
    bool stopped_ = false;
};

} // namespace

std::unique_ptr<OverviewFeed> UnavailableOverviewFeedFactory::make(asio::any_io_executor, OverviewFeed::Output output) {
    return std::make_unique<UnavailableOverviewFeed>(std::move(output));
}

// The executor and clipboard go unused. The settings are copied into the bridge, so the caller's
// object need not outlive this call.
std::unique_ptr<ClipboardBridge> UnavailableClipboardBridgeFactory::make(asio::any_io_executor,
                                                                         std::shared_ptr<HostClipboard>,
                                                                         const ClipboardSettings& settings,
                                                                         ClipboardBridge::Output output) {
    return std::make_unique<UnavailableClipboardBridge>(settings, std::move(output));
}


std::unique_ptr<ListeningBridge> UnavailableListeningBridgeFactory::make(asio::any_io_executor, HostControlsBackend,
                                                                         ListeningBridge::Output output) {
    return std::make_unique<UnavailableListeningBridge>(std::move(output));
}

} // namespace skarvo
