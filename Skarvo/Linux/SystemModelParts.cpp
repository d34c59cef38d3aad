// SystemModelParts.cpp
#include "Skarvo/Linux/SystemModelParts.hpp"

#include "HostKit/Assembly/DesktopServices.hpp"
#include "HostKit/System/JsonFileSettingsStore.hpp"
#include "HostKit/X11/HostPermissions.hpp"
#include "HostKit/Platform/HostLog.hpp"
#include "SecureLink/Stores/KeychainSecretStore.hpp"
#include "Skarvo/Linux/AssembledEngine.hpp"
#include "Skarvo/Linux/AuthorityPermissionSource.hpp"
#include "Skarvo/Linux/ContinuousScheduler.hpp"
#include "Skarvo/Linux/ExecutableLocation.hpp"
#include "Skarvo/Linux/LogindScreenSaverInhibitor.hpp"
#include "Skarvo/Linux/SysfsPowerSupply.hpp"
#include "Skarvo/Linux/XdgAutostartLoginItem.hpp"
#include "Skarvo/Model/AppValues.hpp"
#include "Skarvo/Model/StayAwakeWhilePluggedIn.hpp"

#include <exception>
#include <filesystem>
#include <system_error>

namespace skarvo {

namespace {

// Gathers the Linux implementations into the set of parts the model is built from.
// systemHostModelParts() creates the permission source, login item, settings store and stay-awake
// control itself, but gives the engine factory functions for the secret store and the desktop
// backends. When the desktop cannot be reached, the failure is logged and the backends go out with
// their services as default-constructed.
EngineBackends desktopBackends() {
    EngineBackends backends;
    try {
        backends.services = x11SessionServices();
    } catch (const std::exception& error) {
        // Without the desktop the engine still pairs and connects; its windows answer as unavailable.
        HostLog::write(LogLevel::error, "model", std::string("desktop services unavailable: ") + error.what());
    }
    return backends;
}

} // namespace

std::shared_ptr<Scheduler> makeContinuousScheduler(PostToOwner post) {
    return std::make_shared<ContinuousScheduler>(std::move(post));
}

HostModelParts systemHostModelParts(std::shared_ptr<Scheduler> scheduler) {
    HostModelParts parts;
    // The model calls this factory later, in makeServer(), which turns an exception into a failed
    // status; an exception thrown while the parts below are built goes to the caller instead.
    parts.makeEngine = assembledEngineFactory(
        [] { return std::make_shared<KeychainSecretStore>(pairingKeychainService()); }, desktopBackends);
    parts.permissions = std::make_shared<AuthorityPermissionSource>(std::make_shared<X11HostPermissions>());
    // When the executable's path cannot be read, the entry names plain "skarvo", which the session
    // looks up in PATH.
    parts.loginItems = std::make_shared<XdgAutostartLoginItem>(XdgAutostartLoginItem::defaultPath(appIdentifier()),
                                                               appDisplayName(),
                                                               executablePath().value_or("skarvo"));
    auto settings = std::make_shared<JsonFileSettingsStore>(JsonFileSettingsStore::defaultPath());
    // Before the model reads a value, so a damaged file is kept and shown rather than overwritten.
    if (const std::optional<std::filesystem::path> kept = settings->setAsideIfDamaged())
        parts.settingsSetAside = kept->string();
    // Moved only after the damage check above has used it; the local pointer is null from here on.
    parts.settings = std::move(settings);
    parts.scheduler = std::move(scheduler);
    parts.stayAwake = std::make_shared<StayAwakeWhilePluggedIn>(
        std::make_shared<SysfsPowerSupply>(), std::make_shared<LogindScreenSaverInhibitor>(appDisplayName()));
    // An answer for this moment: the model copies the flag when it is constructed.
    parts.runsFromTemporaryLocation = bundleRunsFromTemporaryLocation();
    return parts;
}

} // namespace skarvo
