// AuthorityPermissionSource.cpp
#include "Skarvo/Linux/AuthorityPermissionSource.hpp"

#include "HostKit/Server/HostPermissions.hpp"

#include <utility>

namespace skarvo {

// Translates between the model's permission set and the authority's checks and requests. Nothing
// is cached: each query asks the authority again, so a change shows up at the next query rather
// than through a notification.
AuthorityPermissionSource::AuthorityPermissionSource(std::shared_ptr<PermissionAuthority> authority)
    : authority_(std::move(authority)) {}

Permissions AuthorityPermissionSource::granted() {
    const HostPermissions now = HostPermissions::check(*authority_, HostPermissions::Missing::Leave);
    Permissions granted;
    if (now.screenRecording)
        granted.insert(Permission::screenRecording);
    if (now.accessibility)
        granted.insert(Permission::accessibility);
    return granted;
}

void AuthorityPermissionSource::request(Permission permission) {
    // Everything other than accessibility is treated as screen recording, so a new Permission
    // value would need its own branch here.
    if (permission == Permission::accessibility)
        (void)HostPermissions::requestAccessibility(*authority_);
    else
        (void)HostPermissions::requestScreenRecording(*authority_);
}

void AuthorityPermissionSource::openSettings(Permission) {}

void AuthorityPermissionSource::observeSettingsActivations(ActivationHandler handler) {
    // A later handler replaces the earlier one.
    handler_ = std::move(handler);
}

} // namespace skarvo
