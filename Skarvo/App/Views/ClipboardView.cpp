// ClipboardView.cpp

#include "Skarvo/App/Views/ClipboardView.hpp"

#include "Skarvo/App/Text/AppText.hpp"

namespace skarvo {

// Turns clipboard settings into the finished texts and menu items of one section, and builds the
// new settings that follow when the switch or the mode changes. clipboardView only reads the
// settings it is given. withSharing and withMode return fresh values and keep no state, so a
// change shows up once their result is passed to clipboardView again.
ClipboardView clipboardView(const ClipboardSettings& settings) {
    using Mode = ClipboardSettings::HostToPhone;
    ClipboardView view;
    view.toggleTitle = appText("Share the clipboard with your phone");
    view.isOn = settings.isEnabled;
    view.selectedMode = settings.macToPhone;
    // selectedMode is already copied here, so a view with sharing off still carries the stored
    // mode while modeTitle and modes stay empty.
    if (!settings.isEnabled) {
        view.explanation = appText("While it's off, nothing goes either way. Paste on the phone pastes what's on this "
                                   "computer's own clipboard.");
        return view;
    }
    view.modeTitle = appText("This computer to phone");
    view.modes = {
        {Mode::afterPhoneCopy, appText("When you copy on the phone")},
        {Mode::everyCopy, appText("Every copy")},
        {Mode::onRequest, appText("Only when asked")},
    };
    // Each mode needs its own case: with no default, a mode missing here would leave the
    // explanation empty.
    switch (settings.macToPhone) {
    case Mode::everyCopy:
        view.explanation = appText("While you stream, everything you copy on this computer goes to the phone too. "
                                   "Tap Paste on the phone and its clipboard comes here. Anything a password "
                                   "manager marks as secret never goes to the phone on its own.");
        break;
    case Mode::afterPhoneCopy:
        view.explanation = appText("When you copy or cut in the streamed window on the phone, what that put on this "
                                   "computer's clipboard goes to the phone. Tap Paste on the phone and its clipboard "
                                   "comes here. Anything a password manager marks as secret never goes to the phone "
                                   "on its own.");
        break;
    case Mode::onRequest:
        view.explanation = appText("This computer's clipboard goes to the phone only when the phone asks for it. Tap "
                                   "Paste on the phone and its clipboard comes here.");
        break;
    }
    return view;
}

ClipboardSettings withSharing(const ClipboardSettings& settings, ClipboardSharing sharing) {
    return ClipboardSettings{sharing == ClipboardSharing::on, settings.macToPhone};
}

// Needs no old settings, because both fields are replaced.
ClipboardSettings withMode(ClipboardSettings::HostToPhone mode) {
    return ClipboardSettings{true, mode};
}

} // namespace skarvo
