// HostModel.hpp
//
// The application's single view model. It owns the host engine: builds it with the user's
// settings, starts and stops it, takes in its events and turns them into the three things the
// views show of it: the server's `status`, the last `problem` and the `pairing` phase. After
// every event and every action on the engine it copies the engine's state into `host`, which
// is all the views read of the engine. The other half is what the user grants and chooses: the
// two permissions (polled once a second while the engine waits for them), the login item, the
// remote-access switch and the clipboard settings.
//
// Lives on its owner's thread (the GUI thread) and is called only there. The engine's events
// arrive on the engine's thread and are posted to the owner's thread; timers are delayed work on
// the owner's thread, timed on the continuous clock. Every posted or delayed callback holds the
// model weakly: once the model is gone it does nothing.
//
// Observable properties notify their observers only when a written value differs from the
// stored one.
#pragma once

#include "HostKit/Core/HostEvent.hpp"
#include "HostKit/Core/HostState.hpp"
#include "HostKit/Core/RemoteStatus.hpp"
#include "HostKit/Platform/SettingsStore.hpp"
#include "Skarvo/Model/Engine.hpp"
#include "Skarvo/Model/HostProblem.hpp"
#include "Skarvo/Model/LoginItems.hpp"
#include "Skarvo/Model/NetworkVisibility.hpp"
#include "Skarvo/Model/ObserverList.hpp"
#include "Skarvo/Model/PairingPhase.hpp"
#include "Skarvo/Model/Permission.hpp"
#include "Skarvo/Model/PermissionSource.hpp"
#include "Skarvo/Model/Scheduler.hpp"
#include "Skarvo/Model/ServerStatus.hpp"
#include "Skarvo/Model/StayAwake.hpp"
#include "StreamCore/Clipboard/ClipboardSettings.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace skarvo {

// What the model is built over. Every part must be given.
struct HostModelParts {
    EngineFactory makeEngine;
    std::shared_ptr<PermissionSource> permissions;
    std::shared_ptr<LoginItems> loginItems;
    std::shared_ptr<SettingsStore> settings;
    std::shared_ptr<Scheduler> scheduler;
    std::shared_ptr<StayAwake> stayAwake;
    // Usually bundleRunsFromTemporaryLocation() (Skarvo/Linux/ExecutableLocation).
    bool runsFromTemporaryLocation = false;
    // Where a damaged settings file was kept before the model read its settings; the panel's
    // problem line says so.
    std::optional<std::string> settingsSetAside;
};

// The user-default keys the model reads and writes.
inline constexpr const char* kListeningPortKey = "listeningPort";
inline constexpr const char* kRemoteAccessKey = "remoteAccess";
inline constexpr const char* kClipboardSharingKey = "clipboardSharing";
inline constexpr const char* kClipboardHostToPhoneKey = "clipboardMacToPhone";

class HostModel {
public:
    enum class Property {
        status, grantedPermissions, host, pairing, problem, promptedPermissions, loginItemStatus, loginItemError,
        accessibilityMayBeStale, runsFromTemporaryLocation, advertisementOverdue, clipboard, remoteAccessEnabled,
        remoteAccessAvailable,
    };
    using Observers = ObserverList<Property>;
    enum class Toggle { off, on };

    static constexpr std::chrono::seconds kAdvertisementGrace{5};
    static constexpr std::chrono::seconds kPermissionPoll{1};
    static constexpr std::chrono::seconds kStaleAccessibilityDelay{4};

    // Reads the initial values: the grants, the login-item status, the clipboard and remote-access
    // settings. Builds no engine yet.
    explicit HostModel(HostModelParts parts);
    ~HostModel();

    HostModel(const HostModel&) = delete;
    HostModel& operator=(const HostModel&) = delete;

    // ----- Observable properties -----
    const ServerStatus& status() const { return status_; }
    const Permissions& grantedPermissions() const { return grantedPermissions_; }
    const std::optional<HostState>& host() const { return host_; }
    const std::optional<PairingPhase>& pairing() const { return pairing_; }
    const std::optional<HostProblem>& problem() const { return problem_; }
    const Permissions& promptedPermissions() const { return promptedPermissions_; }
    LoginItemStatus loginItemStatus() const { return loginItemStatus_; }
    const std::optional<std::string>& loginItemError() const { return loginItemError_; }
    bool accessibilityMayBeStale() const { return accessibilityMayBeStale_; }
    bool runsFromTemporaryLocation() const { return runsFromTemporaryLocation_; }
    bool advertisementOverdue() const { return advertisementOverdue_; }
    const ClipboardSettings& clipboard() const { return clipboard_; }
    bool remoteAccessEnabled() const { return remoteAccessEnabled_; }
    bool remoteAccessAvailable() const { return remoteAccessAvailable_; }

    Observers::ID addObserver(Observers::Observer observer) { return observers_.add(std::move(observer)); }
    void removeObserver(Observers::ID id) { observers_.remove(id); }

    // ----- Derived -----
    NetworkVisibility networkVisibility() const;
    // host's remote status; without an engine `off` when remote access is available, else
    // `unsupported`.
    RemoteStatus remoteStatus() const;
    // Whether an engine has been built.
    bool hasEngine() const { return engine_ != nullptr; }

    // ----- Server control and events -----
    // The launch step: builds the engine, then starts it or waits for the permissions.
    void start();
    // (Re)starts the engine, building it first when there is none.
    void startServer();
    // Stops the engine and keeps it for the next startServer().
    void stop();
    // Applies one engine event (the engine's events arrive here on the owner's thread).
    void handle(const HostEvent& event);
    void openPairingWindow();
    void closePairingWindow();
    void unpair(const PairedDevice& device);
    void startAdvertisementCheck();
    void cancelAdvertisementCheck();

    // ----- Permissions, settings and login item -----
    void refreshPermissions();
    void watchPermissions();
    void request(Permission permission);
    void appDidBecomeActive();
    void observeAppActivations();
    void setLaunchAtLogin(Toggle wanted);
    void setRemoteAccess(Toggle wanted);
    // The panel's clipboard controls: stores the settings and hands them to the engine.
    void setClipboard(const ClipboardSettings& settings);

private:
    enum class AccessibilityTrip { none, sent, inSystemSettings };
    struct Life {
        HostModel* model;
    };

    std::shared_ptr<Engine> makeServer();
    void refreshHost();
    void settingsActivated();
    // Runs `work` with the model on the owner's thread, unless the model is gone by then.
    Scheduler::Work bound(void (HostModel::*member)());
    void permissionTick();
    void staleAccessibilityTick();
    void advertisementDeadline();

    HostModelParts parts_;
    Observers observers_;

    ServerStatus status_ = ServerStatus::stopped();
    Permissions grantedPermissions_;
    std::optional<HostState> host_;
    std::optional<PairingPhase> pairing_;
    std::optional<HostProblem> problem_;
    Permissions promptedPermissions_;
    LoginItemStatus loginItemStatus_ = LoginItemStatus::notRegistered;
    std::optional<std::string> loginItemError_;
    bool accessibilityMayBeStale_ = false;
    bool runsFromTemporaryLocation_ = false;
    bool advertisementOverdue_ = false;
    ClipboardSettings clipboard_ = ClipboardSettings::defaultSettings;
    bool remoteAccessEnabled_ = false;
    bool remoteAccessAvailable_ = false;

    std::shared_ptr<Engine> engine_;
    std::unique_ptr<Scheduler::Task> advertisementCheck_;
    std::unique_ptr<Scheduler::Task> permissionWatch_;
    std::unique_ptr<Scheduler::Task> staleAccessibilityCheck_;
    AccessibilityTrip accessibilityTrip_ = AccessibilityTrip::none;
    // Callbacks hold this weakly; it goes with the model.
    std::shared_ptr<Life> life_;
};

// The clipboard settings stored in `settings`: the defaults, with "clipboardSharing" when it
// holds a Boolean and "clipboardMacToPhone" when it holds one of the three case names.
ClipboardSettings loadClipboardSettings(const SettingsStore& settings);
// Throws the store's PlatformError when it cannot write.
void saveClipboardSettings(const ClipboardSettings& settings, SettingsStore& store);
// The stored "listeningPort" when it is an integer in 1…65535.
std::optional<std::uint16_t> storedPreferredPort(const SettingsStore& settings);
// "device protocol <n>, this computer <oldest>–<newest>".
std::string deviceOutdatedDetail(std::int64_t phoneProtocol);

} // namespace skarvo
