// ClipboardSettings.cpp
#include "StreamCore/Clipboard/ClipboardSettings.hpp"

namespace skarvo {
namespace {

// Decides whether the Host may offer its clipboard unasked, and carries the settings to and from
// JSON. The name table is indexed by the value of HostToPhone in both directions, so a new mode
// needs its name at the same position.
constexpr std::array<std::string_view, 3> kClipboardSettingsNames{"onRequest", "afterPhoneCopy", "everyCopy"};

} // namespace

bool ClipboardSettings::sendsAutomatically(ClipboardReason reason, ClipboardMarks marks) const {
    // Checked before the reason, so that no mode, not even everyCopy, lets a marked content
    // through.
    if (!marks.isEmpty() || !isEnabled)
        return false;
    switch (reason) {
    case ClipboardReason::changed: return macToPhone == HostToPhone::everyCopy;
    // The modes widen: everyCopy includes what afterPhoneCopy allows, so a copied content goes out
    // under either, while onRequest allows neither case.
    case ClipboardReason::copied:
        return macToPhone == HostToPhone::afterPhoneCopy || macToPhone == HostToPhone::everyCopy;
    case ClipboardReason::paste:
    case ClipboardReason::store:
    case ClipboardReason::requested: return false;
    }
    // A reason that matches no case above ends here and is not sent.
    return false;
}

std::string_view rawValue(ClipboardSettings::HostToPhone value) { return kClipboardSettingsNames.at(static_cast<std::size_t>(value)); }

std::optional<ClipboardSettings::HostToPhone> hostToPhoneFromRawValue(std::string_view raw) {
    return enumFromRawValue<ClipboardSettings::HostToPhone>(kClipboardSettingsNames, raw);
}

void toJson(JsonOut& out, ClipboardSettings::HostToPhone value) { encodeRawString(out, value, kClipboardSettingsNames); }

void fromJson(const JsonIn& in, ClipboardSettings::HostToPhone& value) {
    value = decodeRawString<ClipboardSettings::HostToPhone>(in, kClipboardSettingsNames, "MacToPhone");
}

void toJson(JsonOut& out, const ClipboardSettings& settings) {
    out.encode("isEnabled", settings.isEnabled);
    out.encode("macToPhone", settings.macToPhone);
}

void fromJson(const JsonIn& in, ClipboardSettings& settings) {
    settings.isEnabled = in.decode<bool>("isEnabled");
    settings.macToPhone = in.decode<ClipboardSettings::HostToPhone>("macToPhone");
}

} // namespace skarvo
