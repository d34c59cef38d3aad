// SysfsPowerSupply.hpp
//
// The power source from the kernel's power-supply class (/sys/class/power_supply): mains when a
// mains or USB supply is online; battery when none is, but a battery or UPS is there; unknown
// (counted as mains) when nothing is listed, as on most desktops and virtual machines. The
// kernel announces changes only through udev, which this reader does not follow: watch()
// answers false, so the stay-awake hold follows the source at each switch-on only.
#pragma once

#include "Skarvo/Model/PowerSupply.hpp"

#include <filesystem>

namespace skarvo {

class SysfsPowerSupply final : public PowerSupply {
public:
    explicit SysfsPowerSupply(std::filesystem::path root = "/sys/class/power_supply");

    Source providingSource() override;
    bool watch(Changed changed) override;
    void stopWatching() override;

private:
    std::filesystem::path root_;
};

} // namespace skarvo
