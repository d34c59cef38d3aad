// ClipboardSettings.hpp
//
// The user's clipboard sharing choice: whether any content crosses at all, and when the Mac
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
    enum class MacToPhone {
        onRequest,      // only when the phone asks
        afterPhoneCopy, // also right after the phone's copy or cut in the streamed window
        everyCopy,      // also whenever the pasteboard changes while a window is streamed
    };

    bool isEnabled = true;
    MacToPhone macToPhone = MacToPhone::afterPhoneCopy;

    // Sharing on, the Mac's copy offered after the phone's copy or cut.
    static const ClipboardSettings defaultSettings;
    static const ClipboardSettings off;

    // Whether the Mac may send a content of this reason and these marks without being asked:
    // never a marked content, never with sharing off.
    bool sendsAutomatically(ClipboardReason reason, ClipboardMarks marks) const;

    bool operator==(const ClipboardSettings&) const = default;
};

inline constexpr ClipboardSettings ClipboardSettings::defaultSettings{true, MacToPhone::afterPhoneCopy};
inline constexpr ClipboardSettings ClipboardSettings::off{false, MacToPhone::afterPhoneCopy};

inline constexpr std::array<ClipboardSettings::MacToPhone, 3> kAllMacToPhone{
    ClipboardSettings::MacToPhone::onRequest, ClipboardSettings::MacToPhone::afterPhoneCopy,
    ClipboardSettings::MacToPhone::everyCopy};

std::string_view rawValue(ClipboardSettings::MacToPhone value);
std::optional<ClipboardSettings::MacToPhone> macToPhoneFromRawValue(std::string_view raw);

void toJson(JsonOut& out, ClipboardSettings::MacToPhone value);
void fromJson(const JsonIn& in, ClipboardSettings::MacToPhone& value);
void toJson(JsonOut& out, const ClipboardSettings& settings);
void fromJson(const JsonIn& in, ClipboardSettings& settings);

} // namespace skarvo
