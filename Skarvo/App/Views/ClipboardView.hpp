// ClipboardView.hpp
//
// The clipboard section: the sharing switch, the Host-to-phone mode menu (only while sharing is
// on) and the sentence that says what happens in the chosen setting.
#pragma once

#include "StreamCore/Clipboard/ClipboardSettings.hpp"

#include <QString>

#include <optional>
#include <vector>

namespace skarvo {

struct ClipboardModeItem {
    ClipboardSettings::HostToPhone mode;
    QString title;

    bool operator==(const ClipboardModeItem&) const = default;
};

struct ClipboardView {
    QString toggleTitle;
    bool isOn = false;
    // Present only while sharing is on: the menu's title, its items in menu order, the chosen one.
    std::optional<QString> modeTitle;
    std::vector<ClipboardModeItem> modes;
    ClipboardSettings::HostToPhone selectedMode = ClipboardSettings::HostToPhone::afterPhoneCopy;
    QString explanation;

    bool operator==(const ClipboardView&) const = default;
};

ClipboardView clipboardView(const ClipboardSettings& settings);

// The settings after the switch is turned to `sharing`: the mode is kept, so turning sharing on
// again restores it. Choosing a mode always means sharing on.
enum class ClipboardSharing { off, on };
ClipboardSettings withSharing(const ClipboardSettings& settings, ClipboardSharing sharing);
ClipboardSettings withMode(ClipboardSettings::HostToPhone mode);

} // namespace skarvo
