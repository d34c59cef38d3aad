// UnavailableApps.hpp
//
// Stand-ins while this desktop has no app catalogue, launcher or icon look-up: the catalogue is
// empty, so every launch is of an app not in it and reopening finds no app; no icons.
#pragma once

#include "HostKit/Platform/AppCatalog.hpp"
#include "HostKit/Platform/AppLauncher.hpp"
#include "HostKit/Platform/IconSource.hpp"

namespace skarvo {

class UnavailableAppCatalog final : public AppCatalog {
public:
    AppList list() override { return {}; }
};

class UnavailableAppLauncher final : public AppLauncher {
public:
    AppLaunch launch(const std::string& bundleID) override {
        return AppLaunch{bundleID, AppLaunchOutcome::notInCatalog, std::nullopt, std::nullopt};
    }
    LaunchResult reopen(std::int32_t) override { return LaunchResult{LaunchFailure::notAnApp}; }
};

class UnavailableIconSource final : public IconSource {
public:
    std::optional<IconPixels> icon(const std::string&) override { return std::nullopt; }
};

} // namespace skarvo
