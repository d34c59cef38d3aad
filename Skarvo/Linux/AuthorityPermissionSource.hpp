// AuthorityPermissionSource.hpp
//
// The model's grants as a PermissionAuthority answers them (on X11, the server's Composite,
// Damage and XTest extensions). No system reports its settings application coming forward, so
// the activation handler is kept and never called.
#pragma once

#include "HostKit/Platform/PermissionAuthority.hpp"
#include "Skarvo/Model/PermissionSource.hpp"

#include <memory>

namespace skarvo {

class AuthorityPermissionSource final : public PermissionSource {
public:
    explicit AuthorityPermissionSource(std::shared_ptr<PermissionAuthority> authority);

    Permissions granted() override;
    // X11 has no prompt: the authority's request answers the same check, and the result comes
    // from the next granted().
    void request(Permission permission) override;
    // No settings pane governs the X server's extensions, so there is nothing to open.
    void openSettings(Permission permission) override;
    void observeSettingsActivations(ActivationHandler handler) override;

private:
    std::shared_ptr<PermissionAuthority> authority_;
    ActivationHandler handler_;
};

} // namespace skarvo
