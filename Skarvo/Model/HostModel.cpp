// HostModel.cpp
#include "Skarvo/Model/HostModel.hpp"

#include "HostKit/Platform/HostLog.hpp"
#include "StreamCore/Wire/ProtocolRange.hpp"

#include <exception>
#include <utility>

namespace skarvo {

namespace {

// Runs the host's visible state: it creates and starts the engine, turns engine events, permission
// changes and user choices into observed properties, and stores the settings. Engine events are
// posted to the owner's thread and end in handle(); timers come back through bound(). Both reach
// the model through a weak pointer to `life_`, so work that arrives after destruction does
// nothing. `host_` is a copy of the engine's state, so operations that change the engine call
// refreshHost() afterwards. This constant is the size of the granted set at which the server may
// start.
constexpr std::size_t kAllPermissions = 2;

// Settings writes that fail leave the model as it is: the value shown stays, and the engine still
// gets it; the next write tries again.
template <class Write> void writeSetting(std::string_view key, Write&& write) {
    try {
        write();
    } catch (const std::exception& error) {
        HostLog::write(LogLevel::error, "model", std::string("cannot store setting ") + std::string(key) + ": " +
                                                     error.what());
    }
}

} // namespace

// Members are set directly here, without observers_.assign(), because nobody can be observing yet.
HostModel::HostModel(HostModelParts parts) : parts_(std::move(parts)), life_(std::make_shared<Life>(Life{this})) {
    grantedPermissions_ = parts_.permissions->granted();
    loginItemStatus_ = parts_.loginItems->status();
    runsFromTemporaryLocation_ = parts_.runsFromTemporaryLocation;
    clipboard_ = loadClipboardSettings(*parts_.settings);
    const std::optional<nlohmann::json> remote = parts_.settings->value(kRemoteAccessKey);
    // Only a stored Boolean true turns remote access on; a missing value or the string "true"
    // leaves it off.
    remoteAccessEnabled_ = remote && remote->is_boolean() && remote->get<bool>();
}

HostModel::~HostModel() {
    // Goes first: work already posted to the owner's thread may be past cancelling, and it finds
    // the weak pointer expired. The loop then cancels the timers still waiting.
    life_.reset();
    for (std::unique_ptr<Scheduler::Task>* task : {&advertisementCheck_, &permissionWatch_, &staleAccessibilityCheck_})
        if (*task)
            (*task)->cancel();
}

// Wraps a member function as timer work that does nothing once the model is gone. Locking keeps
// the Life object alive, not the model, so this protects only work that runs on the same thread as
// the destructor.
Scheduler::Work HostModel::bound(void (HostModel::*member)()) {
    return [life = std::weak_ptr<Life>(life_), member] {
        if (const std::shared_ptr<Life> alive = life.lock())
            (alive->model->*member)();
    };
}

// ----- Derived -----

NetworkVisibility HostModel::networkVisibility() const {
    if (status_.kind() != ServerStatus::Kind::listening)
        return NetworkVisibility::notListening;
    // Asked before the overdue flag, so an advertisement that comes up after the deadline still
    // reads as visible although the flag stays set.
    if (host_ && host_->isAdvertised)
        return NetworkVisibility::visible;
    return advertisementOverdue_ ? NetworkVisibility::probablyHidden : NetworkVisibility::checking;
}

RemoteStatus HostModel::remoteStatus() const {
    // The engine's own report wins; without an engine the answer says only whether the feature
    // exists here.
    if (host_)
        return host_->remote;
    return remoteAccessAvailable_ ? RemoteStatus::off() : RemoteStatus::unsupported();
}

// ----- Server control -----

void HostModel::start() {
    observeAppActivations();
    engine_ = makeServer();
    refreshHost();
    // If makeServer() failed, neither branch runs, and the failed status it set stays in place.
    if (engine_ && grantedPermissions_.size() == kAllPermissions) {
        startServer();
    } else if (engine_) {
        observers_.assign(status_, ServerStatus::waitingForPermissions(), Property::status);
        watchPermissions();
    }
    // After the server's start, which clears the problem line: a settings file kept aside at
    // launch is the first thing the line says, once.
    if (const std::optional<std::string> kept = std::exchange(parts_.settingsSetAside, std::nullopt))
        observers_.assign(problem_, HostProblem{HostProblem::SettingsSetAside{*kept}}, Property::problem);
}

std::shared_ptr<Engine> HostModel::makeServer() {
    HostConfiguration configuration(false, std::nullopt, false);
    configuration.clipboard = clipboard_;
    // handle() stores the port each time the engine reports that it listens, so the next engine is
    // asked to prefer the same one.
    configuration.preferredPort = storedPreferredPort(*parts_.settings);
    std::shared_ptr<Engine> engine;
    try {
        engine = parts_.makeEngine(std::move(configuration));
    } catch (const std::exception& error) {
        observers_.assign(status_, ServerStatus::failed(ServerFailure::keychainUnreadable, error.what()),
                          Property::status);
        return nullptr;
    }
    if (!engine) {
        observers_.assign(status_, ServerStatus::failed(ServerFailure::keychainUnreadable, std::nullopt),
                          Property::status);
        return nullptr;
    }
    // Events come on the engine's thread; the model takes them on its own.
    engine->setOnEvent([life = std::weak_ptr<Life>(life_), scheduler = parts_.scheduler](const HostEvent& event) {
        // The event is captured by value, since the reference is good only during the handler's
        // call. Nothing of the model is touched on the engine's thread; the weak pointer is locked
        // only once the work runs on the owner's.
        scheduler->post([life, event] {
            if (const std::shared_ptr<Life> alive = life.lock())
                alive->model->handle(event);
        });
    });
    return engine;
}

void HostModel::startServer() {
    // Reuses an engine that was stopped or failed to start, and tries again to build one when an
    // earlier attempt gave none.
    if (!engine_)
        engine_ = makeServer();
    if (!engine_)
        return;
    observers_.assign(problem_, std::nullopt, Property::problem);
    try {
        engine_->start();
        // If no port is known yet, the status stays at starting until the listening event arrives.
        const bool hasPort = engine_->state().port.has_value();
        observers_.assign(status_, hasPort ? ServerStatus::listening() : ServerStatus::starting(), Property::status);
        // Reached only when start() did not throw, so a failed listener neither turns on remote
        // access nor keeps the machine awake.
        if (remoteAccessEnabled_ && remoteAccessAvailable_) {
            engine_->setRemoteAccess(Engine::RemoteAccess::on);
            parts_.stayAwake->setEnabled(StayAwake::Wanted::on);
        }
    } catch (const std::exception& error) {
        observers_.assign(status_, ServerStatus::failed(ServerFailure::listenerUnavailable, error.what()),
                          Property::status);
    }
    // Outside the try block, so `host_` is brought up to date after a failed start as well.
    refreshHost();
}

void HostModel::stop() {
    if (engine_)
        engine_->stop();
    // Only the hold is released; `remoteAccessEnabled_` keeps the user's choice, and the next
    // startServer() applies it again.
    parts_.stayAwake->setEnabled(StayAwake::Wanted::off);
    observers_.assign(status_, ServerStatus::stopped(), Property::status);
    observers_.assign(pairing_, std::nullopt, Property::pairing);
    cancelAdvertisementCheck();
    refreshHost();
}

void HostModel::refreshHost() {
    std::optional<HostState> state;
    if (engine_)
        state = engine_->state();
    // Without an engine this clears `host_`, which readers must expect to be empty.
    observers_.assign(host_, std::move(state), Property::host);
}

// ----- Events -----

void HostModel::handle(const HostEvent& event) {
    using Kind = HostEvent::Kind;
    switch (event.kind()) {
    case Kind::listening: {
        const std::uint16_t port = event.as<HostEvent::Listening>()->port;
        observers_.assign(status_, ServerStatus::listening(), Property::status);
        // Stored for storedPreferredPort(), which reads it when the next engine is made.
        writeSetting(kListeningPortKey, [&] { parts_.settings->setValue(kListeningPortKey, port); });
        startAdvertisementCheck();
        break;
    }
    case Kind::advertisementChanged:
        // Only a lost advertisement starts a new wait; a gained one shows through the refresh at
        // the end.
        if (!event.as<HostEvent::AdvertisementChanged>()->isAdvertised)
            startAdvertisementCheck();
        break;
    case Kind::listenerFailed:
        observers_.assign(status_,
                          ServerStatus::failed(ServerFailure::listenerFailed,
                                               event.as<HostEvent::ListenerFailed>()->error),
                          Property::status);
        observers_.assign(pairing_, std::nullopt, Property::pairing);
        cancelAdvertisementCheck();
        break;
    case Kind::clientRefused: {
        const HostHandshakeRefusal& refusal = event.as<HostEvent::ClientRefused>()->refusal;
        // Other refusals leave the problem line as it was.
        if (const auto* mismatch = std::get_if<HostHandshakeRefusal::VersionMismatch>(&refusal.value))
            observers_.assign(problem_, HostProblem{HostProblem::DeviceOutdated{deviceOutdatedDetail(mismatch->peer)}},
                              Property::problem);
        break;
    }
    case Kind::devicePaired:
        // A result that arrives after closePairingWindow() is dropped here, so it cannot bring the
        // closed window back.
        if (pairing_)
            observers_.assign(pairing_, PairingPhase::paired(event.as<HostEvent::DevicePaired>()->device),
                              Property::pairing);
        break;
    case Kind::pairingFailed:
        if (pairing_)
            observers_.assign(pairing_, PairingPhase::failed(event.as<HostEvent::PairingFailed>()->failure),
                              Property::pairing);
        break;
    case Kind::pairingWindowExpired:
        // Only a waiting window can expire; a paired or failed result stays on show.
        if (pairing_ && pairing_->kind() == PairingPhase::Kind::waiting)
            observers_.assign(pairing_, PairingPhase::expired(), Property::pairing);
        break;
    case Kind::malformedData:
        observers_.assign(problem_, HostProblem{HostProblem::MalformedData{}}, Property::problem);
        break;
    case Kind::streamStarted:
    case Kind::streamFollowedTab:
        observers_.assign(problem_, std::nullopt, Property::problem);
        break;
    case Kind::captureStopped:
        observers_.assign(problem_,
                          HostProblem{HostProblem::CaptureStopped{event.as<HostEvent::CaptureStopped>()->error}},
                          Property::problem);
        break;
    default:
        break; // the panel reads their effects from `host`
    }
    // Runs after every kind of event, including those without a case, so `host_` follows each
    // change the engine reports.
    refreshHost();
}

// ----- Pairing and devices -----

void HostModel::openPairingWindow() {
    if (status_.kind() != ServerStatus::Kind::listening || !engine_)
        return;
    // The invitation URL comes back in the state's pairing window, the one place it is kept.
    (void)engine_->openPairingWindow();
    refreshHost();
    std::optional<PairingPhase> phase;
    // The phase comes from the state just refreshed; if the engine shows no open window,
    // `pairing_` is cleared.
    if (host_ && host_->pairing)
        phase = PairingPhase::waiting(*host_->pairing);
    observers_.assign(pairing_, std::move(phase), Property::pairing);
}

void HostModel::closePairingWindow() {
    if (engine_)
        engine_->closePairingWindow();
    observers_.assign(pairing_, std::nullopt, Property::pairing);
    refreshHost();
}

void HostModel::unpair(const PairedDevice& device) {
    if (engine_) {
        try {
            (void)engine_->revokeDevice(device.id);
        } catch (const std::exception& error) {
            observers_.assign(problem_, HostProblem{HostProblem::RevokeFailed{device.name, error.what()}},
                              Property::problem);
        }
    }
    // Done after a failed removal too, so the device list shows what the engine still holds.
    refreshHost();
}

// ----- Advertisement check -----

void HostModel::cancelAdvertisementCheck() {
    if (advertisementCheck_) {
        advertisementCheck_->cancel();
        advertisementCheck_.reset();
    }
    // Clearing the flag as well takes networkVisibility() from probably hidden back to checking.
    observers_.assign(advertisementOverdue_, false, Property::advertisementOverdue);
}

void HostModel::startAdvertisementCheck() {
    // Leaves at most one deadline pending, so the grace period counts from the latest event.
    cancelAdvertisementCheck();
    advertisementCheck_ = parts_.scheduler->after(kAdvertisementGrace, bound(&HostModel::advertisementDeadline));
}

void HostModel::advertisementDeadline() {
    // Set without looking at the advertisement, since networkVisibility() asks `host_` first.
    observers_.assign(advertisementOverdue_, true, Property::advertisementOverdue);
}

// ----- Permissions -----

void HostModel::refreshPermissions() {
    observers_.assign(loginItemStatus_, parts_.loginItems->status(), Property::loginItemStatus);
    Permissions now = parts_.permissions->granted();
    // The login item's status is read above this return, so it is refreshed even when the
    // permissions are unchanged.
    if (now == grantedPermissions_)
        return;
    observers_.assign(grantedPermissions_, std::move(now), Property::grantedPermissions);
    // A grant settles the question of a stale entry: the pending check is cancelled and a warning
    // already shown is withdrawn.
    if (grantedPermissions_.count(Permission::accessibility)) {
        if (staleAccessibilityCheck_)
            staleAccessibilityCheck_->cancel();
        observers_.assign(accessibilityMayBeStale_, false, Property::accessibilityMayBeStale);
    }
    // Only a server waiting for permissions starts by itself; one that was stopped or has failed
    // stays so when a grant arrives.
    if (status_.kind() == ServerStatus::Kind::waitingForPermissions && grantedPermissions_.size() == kAllPermissions)
        startServer();
}

void HostModel::watchPermissions() {
    if (permissionWatch_)
        permissionWatch_->cancel();
    // Each task is one-shot; permissionTick() sets the next, which makes this a poll.
    permissionWatch_ = parts_.scheduler->after(kPermissionPoll, bound(&HostModel::permissionTick));
}

void HostModel::permissionTick() {
    // Returning without setting a new task ends the poll.
    if (status_.kind() != ServerStatus::Kind::waitingForPermissions)
        return;
    refreshPermissions();
    // The next tick sees the status the refresh left; it ends the watch once the engine started.
    permissionWatch_ = parts_.scheduler->after(kPermissionPoll, bound(&HostModel::permissionTick));
}

void HostModel::request(Permission permission) {
    // First step of the trip that leads to the stale-entry warning: `sent` here,
    // `inSystemSettings` once settingsActivated() sees the settings come forward, and back to
    // `none` when the user returns without the grant.
    if (permission == Permission::accessibility)
        accessibilityTrip_ = AccessibilityTrip::sent;
    // The first request goes to the system's prompt; later ones for the same permission open the
    // settings instead.
    if (promptedPermissions_.count(permission)) {
        parts_.permissions->openSettings(permission);
        return;
    }
    promptedPermissions_.insert(permission);
    // The set is changed in place, not through observers_.assign(), so observers must be told by
    // hand.
    observers_.notify(Property::promptedPermissions);
    parts_.permissions->request(permission);
    refreshPermissions();
}

void HostModel::observeAppActivations() {
    parts_.permissions->observeSettingsActivations([life = std::weak_ptr<Life>(life_)] {
        if (const std::shared_ptr<Life> alive = life.lock())
            alive->model->settingsActivated();
    });
}

void HostModel::settingsActivated() {
    // An activation with no request before it is ignored, so opening the settings for another
    // reason cannot lead to the warning.
    if (accessibilityTrip_ == AccessibilityTrip::sent)
        accessibilityTrip_ = AccessibilityTrip::inSystemSettings;
}

void HostModel::appDidBecomeActive() {
    // Comes first, so that a permission granted during the trip is known before the trip is
    // judged.
    refreshPermissions();
    if (accessibilityTrip_ != AccessibilityTrip::inSystemSettings)
        return;
    if (grantedPermissions_.count(Permission::accessibility))
        return;
    // Ends the trip, so coming to the front again does not restart the delay without a new
    // request.
    accessibilityTrip_ = AccessibilityTrip::none;
    if (staleAccessibilityCheck_)
        staleAccessibilityCheck_->cancel();
    // The warning waits out this delay; if the grant shows up meanwhile, refreshPermissions()
    // cancels the check.
    staleAccessibilityCheck_ =
        parts_.scheduler->after(kStaleAccessibilityDelay, bound(&HostModel::staleAccessibilityTick));
}

void HostModel::staleAccessibilityTick() {
    // Reads the permissions once more, as the grant may have come since the last look.
    refreshPermissions();
    if (!grantedPermissions_.count(Permission::accessibility))
        observers_.assign(accessibilityMayBeStale_, true, Property::accessibilityMayBeStale);
}

// ----- Login item, remote access, clipboard -----

void HostModel::setLaunchAtLogin(Toggle wanted) {
    try {
        if (wanted == Toggle::on)
            parts_.loginItems->registerItem();
        else
            parts_.loginItems->unregisterItem();
        observers_.assign(loginItemError_, std::nullopt, Property::loginItemError);
    } catch (const std::exception& error) {
        observers_.assign(loginItemError_, std::optional<std::string>(error.what()), Property::loginItemError);
    }
    // Read back from the system after success and failure alike, so the switch shows what is
    // really registered, not what was asked for.
    observers_.assign(loginItemStatus_, parts_.loginItems->status(), Property::loginItemStatus);
}

void HostModel::setRemoteAccess(Toggle wanted) {
    if (!remoteAccessAvailable_)
        return;
    const bool enabled = wanted == Toggle::on;
    observers_.assign(remoteAccessEnabled_, enabled, Property::remoteAccessEnabled);
    writeSetting(kRemoteAccessKey, [&] { parts_.settings->setValue(kRemoteAccessKey, enabled); });
    // Sent even when the setting could not be stored, since writeSetting() swallows the failure;
    // the choice then holds for this run.
    if (engine_)
        engine_->setRemoteAccess(enabled ? Engine::RemoteAccess::on : Engine::RemoteAccess::off);
    // Without an engine the hold stays off even when remote access is wanted; startServer() turns
    // it on after a successful start.
    parts_.stayAwake->setEnabled(enabled && engine_ ? StayAwake::Wanted::on : StayAwake::Wanted::off);
    refreshHost();
}

void HostModel::setClipboard(const ClipboardSettings& settings) {
    observers_.assign(clipboard_, settings, Property::clipboard);
    writeSetting(kClipboardSharingKey, [&] { saveClipboardSettings(settings, *parts_.settings); });
    // With no engine yet, the choice still arrives: makeServer() copies `clipboard_` into the
    // configuration.
    if (engine_) {
        engine_->setClipboardSettings(settings);
        refreshHost();
    }
}

// ----- Stored settings -----

ClipboardSettings loadClipboardSettings(const SettingsStore& settings) {
    // Each key is judged by itself: one that is missing, of the wrong type or of an unknown mode
    // keeps its default without spoiling the other.
    ClipboardSettings result = ClipboardSettings::defaultSettings;
    if (const std::optional<nlohmann::json> sharing = settings.value(kClipboardSharingKey);
        sharing && sharing->is_boolean())
        result.isEnabled = sharing->get<bool>();
    if (const std::optional<nlohmann::json> mode = settings.value(kClipboardHostToPhoneKey); mode && mode->is_string())
        if (const auto macToPhone = hostToPhoneFromRawValue(mode->get<std::string>()))
            result.macToPhone = *macToPhone;
    return result;
}

void saveClipboardSettings(const ClipboardSettings& settings, SettingsStore& store) {
    // Two separate writes: if the first throws, the mode is not written either.
    store.setValue(kClipboardSharingKey, settings.isEnabled);
    store.setValue(kClipboardHostToPhoneKey, std::string(rawValue(settings.macToPhone)));
}

std::optional<std::uint16_t> storedPreferredPort(const SettingsStore& settings) {
    const std::optional<nlohmann::json> value = settings.value(kListeningPortKey);
    if (!value || !value->is_number_integer())
        return std::nullopt;
    // Read at 64 bits so the range check sees the real number; cast straight to 16 bits, 65616
    // would wrap round to 80 and pass as a port.
    const auto port = value->get<std::int64_t>();
    if (port < 1 || port > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

std::string deviceOutdatedDetail(std::int64_t phoneProtocol) {
    // With a supported range of 2 to 4 and a device speaking 1, the text is "device protocol 1,
    // this computer 2–4".
    const ProtocolRange range = ProtocolRange::current();
    return "device protocol " + std::to_string(phoneProtocol) + ", this computer " + std::to_string(range.minimum()) +
           "\u2013" + std::to_string(range.newest());
}

} // namespace skarvo
