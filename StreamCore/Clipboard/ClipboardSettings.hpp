// ClipboardSettings.hpp
//
// The user's clipboard sharing choice: whether any content crosses at all, and when the Host
// offers its own copies to the phone unasked.
#pragma once

#include "StreamCore/Clipboard/ClipboardMarks.hpp"
#include "StreamCore/Clipboard/ClipboardReason.hpp"
#include "StreamCore/Json/JsonCoding.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace skarvo {

struct ClipboardSettings {
    enum class HostToPhone {
        onRequest,      // only when the phone asks
        afterPhoneCopy, // also right after the phone's copy or cut in the streamed window
        everyCopy,      // also whenever the pasteboard changes while a window is streamed
    };

    bool isEnabled = true;
    HostToPhone macToPhone = HostToPhone::afterPhoneCopy;

    // Sharing on, the Host's copy offered after the phone's copy or cut.
    static const ClipboardSettings defaultSettings;
    static const ClipboardSettings off;

    // Whether the Host may send a content of this reason and these marks without being asked:
    // never a marked content, never with sharing off.
    bool sendsAutomatically(ClipboardReason reason, ClipboardMarks marks) const;

    bool operator==(const ClipboardSettings&) const = default;
};

inline constexpr ClipboardSettings ClipboardSettings::defaultSettings{true, HostToPhone::afterPhoneCopy};
inline constexpr ClipboardSettings ClipboardSettings::off{false, HostToPhone::afterPhoneCopy};

inline constexpr std::array<ClipboardSettings::HostToPhone, 3> kAllHostToPhone{
    ClipboardSettings::HostToPhone::onRequest, ClipboardSettings::HostToPhone::afterPhoneCopy,
    ClipboardSettings::HostToPhone::everyCopy};

std::string_view rawValue(ClipboardSettings::HostToPhone value);
std::optional<ClipboardSettings::HostToPhone> hostToPhoneFromRawValue(std::string_view raw);

void toJson(JsonOut& out, ClipboardSettings::HostToPhone value);
void fromJson(const JsonIn& in, ClipboardSettings::HostToPhone& value);
void toJson(JsonOut& out, const ClipboardSettings& settings);
void fromJson(const JsonIn& in, ClipboardSettings& settings);

} // namespace skarvo
