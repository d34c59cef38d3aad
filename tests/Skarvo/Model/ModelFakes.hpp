// ModelFakes.hpp
//
// Fakes of every part the host model is built over: an owner's thread whose time only moves
// when a test moves it, an engine that records what it is asked, grants a test sets, a login
// item in memory, a stay-awake switch that records every call, and an update driver a test
// speaks through.
#pragma once

#include "Skarvo/Model/Engine.hpp"
#include "Skarvo/Model/HostModel.hpp"
#include "Skarvo/Model/LoginItems.hpp"
#include "Skarvo/Model/PermissionSource.hpp"
#include "Skarvo/Model/Scheduler.hpp"
#include "Skarvo/Model/StayAwake.hpp"
#include "Skarvo/Model/UpdateDriver.hpp"
#include "Support/MemorySettingsStore.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace skarvo {

// The owner's thread is the test's thread: posted work waits until the test runs it, and delayed
// work until the test moves the fake time past its deadline. Posting is safe from any thread.
class FakeScheduler final : public Scheduler {
public:
    // The lock is released before the notification, so a runUntil() that wakes up can take the
    // mutex at once.
    void post(Work work) override {
        {
            const std::lock_guard lock(mutex_);
            posted_.push_back(std::move(work));
        }
        arrived_.notify_all();
    }

    // The deadline counts from the fake time, not the real one. This touches the timers and the
    // time without the mutex, so unlike post() it belongs on the test's thread. The caller must
    // keep the returned task: dropping it cancels the work.
    std::unique_ptr<Task> after(std::chrono::nanoseconds delay, Work work) override {
        auto entry = std::make_shared<Entry>(Entry{now_ + delay, std::move(work), false});
        timers_.push_back(entry);
        return std::make_unique<Handle>(entry);
    }

    // Runs the posted work, also work posted while it runs; answers how many ran.
    std::size_t runPosted() {
        std::size_t count = 0;
        for (;;) {
            Work work;
            {
                // The lock covers just the removal from the queue. The work runs without it, since
                // work that posts more would otherwise lock the same mutex twice.
                const std::lock_guard lock(mutex_);
                if (posted_.empty())
                    return count;
                work = std::move(posted_.front());
                posted_.pop_front();
            }
            work();
            ++count;
        }
    }

    // Moves the time forward by `step`, running every delayed work that falls due on the way at
    // its own moment, in deadline order, and the posted work after each.
    void advance(std::chrono::nanoseconds step) {
        const std::chrono::nanoseconds end = now_ + step;
        // Work posted earlier runs before the time moves, so a delay it asks for still counts from
        // the old time and can fall due within this step.
        runPosted();
        for (;;) {
            // Looks again after each run, because the work may have added or cancelled timers.
            // From 0, advance(5s) over work that asks for another second each time it runs gives
            // runs at 1, 2, 3, 4 and 5 s.
            std::shared_ptr<Entry> next = nextDue(end);
            if (!next)
                break;
            // Set before the work runs, so now() and any new delay inside it start from the
            // deadline and not from the end of the step.
            now_ = next->deadline;
            next->cancelled = true; // ran
            // Moved out of the entry so that the work and what it captured are released after this
            // round, even while a handle still holds the entry.
            Work work = std::move(next->work);
            work();
            runPosted();
        }
        now_ = end;
    }

    // Runs posted work as it arrives from other threads until `done` holds or `timeout` passes
    // (real time); answers `done()`.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        // The real clock limits the wait for other threads. The fake time stands still here, so
        // delayed work does not run.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            runPosted();
            if (done())
                return true;
            std::unique_lock lock(mutex_);
            // The condition is tested under the lock before sleeping, so work posted since
            // runPosted() is not missed. On a timeout `done` gets one last look.
            if (!arrived_.wait_until(lock, deadline, [&] { return !posted_.empty(); }))
                return done();
        }
    }

    // Delayed work that is still waiting.
    std::size_t pendingTimers() const {
        std::size_t count = 0;
        for (const auto& entry : timers_)
            count += entry->cancelled ? 0 : 1;
        return count;
    }
    std::chrono::nanoseconds now() const { return now_; }

private:
    // Shared by the timer list and the handle, so either may go first. The flag also marks work
    // that has run, which keeps it from being picked or counted again.
    struct Entry {
        std::chrono::nanoseconds deadline;
        Work work;
        bool cancelled;
    };
    class Handle final : public Task {
    public:
        explicit Handle(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
        // Cancels on destruction, so delayed work lives no longer than the task its owner holds.
        // Cancelling after the work ran merely sets a flag that is already set.
        ~Handle() override { cancel(); }
        void cancel() override { entry_->cancelled = true; }

    private:
        std::shared_ptr<Entry> entry_;
    };

    // Of two equal deadlines the one added first wins, as the comparison is strict and the list
    // keeps the order of adding. Cancelled entries are dropped here and not at the moment of
    // cancelling; the chosen one is not cancelled, so it stays listed.
    std::shared_ptr<Entry> nextDue(std::chrono::nanoseconds end) {
        std::shared_ptr<Entry> best;
        for (const auto& entry : timers_)
            if (!entry->cancelled && entry->deadline <= end && (!best || entry->deadline < best->deadline))
                best = entry;
        std::erase_if(timers_, [](const auto& entry) { return entry->cancelled; });
        return best;
    }

    std::chrono::nanoseconds now_{0};
    std::vector<std::shared_ptr<Entry>> timers_;
    // Guards the posted queue; the timers and the fake time are outside it.
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Work> posted_;
};

// Records each request and keeps a small state of its own for state() to answer from. The optional
// members steer it: a failure text makes the matching call throw, and an unset port or pairing
// window leaves the state without one.
class FakeEngine final : public Engine {
public:
    struct Calls {
        int start = 0;
        int stop = 0;
        int openPairingWindow = 0;
        int closePairingWindow = 0;
        std::vector<PeerID> revoked;
        std::vector<ClipboardSettings> clipboard;
        std::vector<RemoteAccess> remoteAccess;
    };

    explicit FakeEngine(HostConfiguration configuration) : configuration(std::move(configuration)) {}

    void setOnEvent(EventHandler handler) override { handler_ = std::move(handler); }
    void start() override {
        // Counted before the failure is thrown, so a failed start shows up in the count too.
        ++calls.start;
        if (startFailure)
            throw std::runtime_error(*startFailure);
        if (portOnStart)
            state_.port = portOnStart;
    }
    void stop() override {
        ++calls.stop;
        // Clears the port alone; a pairing window left open stays in the state.
        state_.port.reset();
    }
    HostState state() const override { return state_; }
    std::string openPairingWindow() override {
        ++calls.openPairingWindow;
        if (pairingWindow)
            state_.pairing = pairingWindow;
        // Without a prepared window the call is counted but the state is unchanged and the answer
        // is an empty string.
        return pairingWindow ? pairingWindow->url : std::string();
    }
    void closePairingWindow() override {
        ++calls.closePairingWindow;
        state_.pairing.reset();
    }
    std::optional<PairedDevice> revokeDevice(const PeerID& id) override {
        // Recorded ahead of the failure, so a test can see which device was asked for even when
        // the call throws.
        calls.revoked.push_back(id);
        if (revokeFailure)
            throw std::runtime_error(*revokeFailure);
        return std::nullopt;
    }
    void setClipboardSettings(const ClipboardSettings& settings) override {
        calls.clipboard.push_back(settings);
        state_.clipboard = settings;
    }
    // Leaves the state as it was, unlike the clipboard call above.
    void setRemoteAccess(RemoteAccess wanted) override { calls.remoteAccess.push_back(wanted); }

    // Reports `event` as the engine would, from its own thread (here the caller's).
    void emit(const HostEvent& event) const {
        if (handler_)
            handler_(event);
    }
    // Changes made through this send no event; a test that wants the model told calls emit() as
    // well.
    HostState& mutableState() { return state_; }

    // What the engine was built with. Later clipboard changes go to the state, so the two can be
    // compared apart.
    const HostConfiguration configuration;
    Calls calls;
    std::optional<std::string> startFailure;
    std::optional<std::uint16_t> portOnStart;
    std::optional<PairingWindowInfo> pairingWindow;
    std::optional<std::string> revokeFailure;

private:
    EventHandler handler_;
    HostState state_;
};

class FakePermissionSource final : public PermissionSource {
public:
    Permissions granted() override { return grants; }
    // Asking grants nothing by itself; a test changes `grants` when the user is meant to have
    // agreed.
    void request(Permission permission) override { requests.push_back(permission); }
    void openSettings(Permission permission) override { openedSettings.push_back(permission); }
    void observeSettingsActivations(ActivationHandler handler) override { handlers.push_back(std::move(handler)); }

    void settingsCameForward() const {
        for (const auto& handler : handlers)
            handler();
    }

    Permissions grants;
    std::vector<Permission> requests;
    std::vector<Permission> openedSettings;
    std::vector<ActivationHandler> handlers;
};

class FakeLoginItems final : public LoginItems {
public:
    LoginItemStatus status() override { return current; }
    void registerItem() override {
        // Throws before the status changes, so after a failure `current` still holds what the test
        // put there.
        if (failure)
            throw std::runtime_error(*failure);
        current = LoginItemStatus::enabled;
    }
    void unregisterItem() override {
        if (failure)
            throw std::runtime_error(*failure);
        current = LoginItemStatus::notRegistered;
    }

    LoginItemStatus current = LoginItemStatus::notRegistered;
    std::optional<std::string> failure;
};

class FakeStayAwake final : public StayAwake {
public:
    void setEnabled(Wanted wanted) override { calls.push_back(wanted); }
    // Looks through the whole history, so on followed by off still answers true, while calls that
    // were all off answer false.
    bool everEnabled() const {
        for (Wanted wanted : calls)
            if (wanted == Wanted::on)
                return true;
        return false;
    }
    std::vector<Wanted> calls;
};

class FakeUpdateDriver final : public UpdateDriver {
public:
    // Held apart from the driver and shared with the test, which can go on reading it after giving
    // the driver away. The listener is a plain pointer that owns nothing, so it is usable only
    // while the listener lives.
    struct Record {
        int starts = 0;
        int checks = 0;
        std::vector<DockIcon> dockSwitches;
        std::optional<Listener*> listener;
    };

    explicit FakeUpdateDriver(std::shared_ptr<Record> record) : record_(std::move(record)) {}

    void start(Listener& listener) override {
        ++record_->starts;
        record_->listener = &listener;
        // The listener is called back before start() returns, with the record already filled in.
        listener.canCheckForUpdatesChanged(canCheckAtStart);
    }
    void checkForUpdates() override { ++record_->checks; }
    bool setDockIcon(DockIcon icon) override {
        // The attempt is recorded even when the switch is set to report failure.
        record_->dockSwitches.push_back(icon);
        return dockSwitchSucceeds;
    }

    bool canCheckAtStart = true;
    bool dockSwitchSucceeds = true;

private:
    std::shared_ptr<Record> record_;
};

// The model over fakes, with the engines it made and every notification it sent.
struct ModelRig {
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    std::shared_ptr<FakePermissionSource> permissions = std::make_shared<FakePermissionSource>();
    std::shared_ptr<FakeLoginItems> loginItems = std::make_shared<FakeLoginItems>();
    std::shared_ptr<MemorySettingsStore> settings = std::make_shared<MemorySettingsStore>();
    std::shared_ptr<FakeStayAwake> stayAwake = std::make_shared<FakeStayAwake>();
    std::vector<std::shared_ptr<FakeEngine>> engines;
    // Set by a test before the engine is built.
    std::optional<std::string> buildFailure;
    std::function<void(FakeEngine&)> prepareEngine;
    std::map<HostModel::Property, int> notified;

    // Both permissions are granted by default, so a test about waiting has to take one away first.
    ModelRig() { permissions->grants = {Permission::screenRecording, Permission::accessibility}; }

    HostModelParts parts() {
        HostModelParts parts;
        // Holds the rig's address, so the rig must stay in place and outlive a model built from
        // these parts. The failure and the preparation are read when an engine is built, which
        // lets a test set them after making the model.
        parts.makeEngine = [this](HostConfiguration configuration) -> std::shared_ptr<Engine> {
            if (buildFailure)
                throw std::runtime_error(*buildFailure);
            auto engine = std::make_shared<FakeEngine>(std::move(configuration));
            // Set before the preparation runs, so a test can replace the port or clear it there.
            engine->portOnStart = 47000;
            if (prepareEngine)
                prepareEngine(*engine);
            // Reached only by an engine that was built and prepared; a failed build leaves the
            // list as it was.
            engines.push_back(engine);
            return engine;
        };
        parts.permissions = permissions;
        parts.loginItems = loginItems;
        parts.settings = settings;
        parts.scheduler = scheduler;
        parts.stayAwake = stayAwake;
        return parts;
    }

    std::unique_ptr<HostModel> makeModel() {
        auto model = std::make_unique<HostModel>(parts());
        // Added after the model is built, so nothing from the construction is counted.
        model->addObserver([this](HostModel::Property property) { ++notified[property]; });
        return model;
    }

    // The engine made last. At least one must exist, since back() on an empty vector is undefined.
    FakeEngine& engine() { return *engines.back(); }
    int count(HostModel::Property property) const {
        // A lookup that adds no entry, so a property without a notification answers 0 and the map
        // stays unchanged.
        const auto found = notified.find(property);
        return found == notified.end() ? 0 : found->second;
    }
};

} // namespace skarvo
