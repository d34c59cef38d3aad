// ClipboardSettings.cpp
#include "StreamCore/Clipboard/ClipboardSettings.hpp"

namespace skarvo {
namespace {

constexpr std::array<std::string_view, 3> kClipboardSettingsNames{"onRequest", "afterPhoneCopy", "everyCopy"};

} // namespace

bool ClipboardSettings::sendsAutomatically(ClipboardReason reason, ClipboardMarks marks) const {
    if (!marks.isEmpty() || !isEnabled)
        return false;
    switch (reason) {
    case ClipboardReason::changed: return macToPhone == MacToPhone::everyCopy;
    case ClipboardReason::copied:
        return macToPhone == MacToPhone::afterPhoneCopy || macToPhone == MacToPhone::everyCopy;
    case ClipboardReason::paste:
    case ClipboardReason::store:
    case ClipboardReason::requested: return false;
    }
    return false;
}

std::string_view rawValue(ClipboardSettings::MacToPhone value) { return kClipboardSettingsNames.at(static_cast<std::size_t>(value)); }

std::optional<ClipboardSettings::MacToPhone> macToPhoneFromRawValue(std::string_view raw) {
    return enumFromRawValue<ClipboardSettings::MacToPhone>(kClipboardSettingsNames, raw);
}

void toJson(JsonOut& out, ClipboardSettings::MacToPhone value) { encodeRawString(out, value, kClipboardSettingsNames); }

void fromJson(const JsonIn& in, ClipboardSettings::MacToPhone& value) {
    value = decodeRawString<ClipboardSettings::MacToPhone>(in, kClipboardSettingsNames, "MacToPhone");
}

void toJson(JsonOut& out, const ClipboardSettings& settings) {
    out.encode("isEnabled", settings.isEnabled);
    out.encode("macToPhone", settings.macToPhone);
}

void fromJson(const JsonIn& in, ClipboardSettings& settings) {
    settings.isEnabled = in.decode<bool>("isEnabled");
    settings.macToPhone = in.decode<ClipboardSettings::MacToPhone>("macToPhone");
}

} // namespace skarvo
