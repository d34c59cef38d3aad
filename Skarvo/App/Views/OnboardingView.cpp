// OnboardingView.cpp

#include "Skarvo/App/Views/OnboardingView.hpp"

#include "Skarvo/App/Text/AppText.hpp"
#include "Skarvo/App/Views/SettingsViews.hpp"

namespace skarvo {

namespace {

// Builds the numbered permission cards of the onboarding window from a set of facts, so the same
// facts and app name give the same content. onboardingView adds two cards from permissionStep and
// one from localNetworkStep, in the order of their numbers, then derives the closing line and the
// footer button. The two kinds of card share the headline format but get their state differently:
// one from the granted and prompted sets, the other from the network visibility.
QString headline(int number, const QString& title) {
    // Both values go into a single arg call, so a percent sign followed by a digit in the title is
    // not taken for another placeholder.
    return appText("%1. %2").arg(QString::number(number), title);
}

StepView permissionStep(int number, Permission permission, const OnboardingFacts& facts, const QString& appName) {
    StepView step;
    step.permission = permission;
    step.headline = headline(number, permissionName(permission));
    switch (permission) {
    case Permission::screenRecording:
        step.reason = appText("To send the window you pick to your iPhone or iPad.");
        step.symbol = QStringLiteral("rectangle.dashed.badge.record");
        break;
    case Permission::accessibility:
        step.reason = appText("To use taps and keys from your phone on this computer.");
        step.symbol = QStringLiteral("cursorarrow.click.2");
        break;
    }
    step.isDone = facts.granted.count(permission) != 0;
    // A granted permission leaves here with no button, hint or stale note, and its action stays
    // none, whatever the prompted set or the stale flag say.
    if (step.isDone) {
        step.statusText = appText("Allowed");
        step.statusSymbol = QStringLiteral("checkmark.circle.fill");
        step.statusTone = Tone::green;
        return step;
    }
    // An earlier prompt changes the button's label and may add the hint, but the action remains
    // request in both cases.
    const bool wasPrompted = facts.prompted.count(permission) != 0;
    const bool mayBeStale = permission == Permission::accessibility && facts.accessibilityMayBeStale;
    step.statusText = appText("Not allowed yet");
    step.statusSymbol = QStringLiteral("exclamationmark.circle.fill");
    step.statusTone = Tone::orange;
    step.button = wasPrompted ? appText("Open System Settings") : appText("Allow");
    step.action = StepAction::request;
    // The stale note takes precedence over the hint, so a card shows at most one of them. For
    // example, accessibility that was prompted and may be stale gets the note alone, while screen
    // recording in the same position gets the hint.
    if (mayBeStale) {
        step.staleNote = appText("If it looks on in the list but still shows as missing here, that entry may belong "
                                 "to an older copy of this app. Select %1, remove it with −, then add it again with + "
                                 "and turn it on.")
                             .arg(appName);
        step.staleButton = appText("Show App in Finder");
    } else if (wasPrompted) {
        step.hint = appText("In the list that opens, find %1 and turn it on. If it isn't there, add it with +.").arg(appName);
    }
    return step;
}

// This card leaves permission unset, as it reports what was observed on the network and not a
// grant.
StepView localNetworkStep(int number, NetworkVisibility visibility) {
    StepView step;
    step.headline = headline(number, appText("Local Network"));
    step.reason = appText("So your phone can find this computer on the same network. It needs the avahi daemon; nothing "
                          "asks for it.");
    step.symbol = QStringLiteral("network");
    step.isDone = visibility == NetworkVisibility::visible;
    switch (visibility) {
    case NetworkVisibility::notListening:
        step.statusText = appText("Once the first two are allowed, the server starts and this updates.");
        step.statusSymbol = QStringLiteral("clock");
        step.statusTone = Tone::secondary;
        break;
    // Sets no symbol on purpose: the empty statusSymbol is what marks the row that shows progress.
    case NetworkVisibility::checking:
        step.statusText = appText("Checking whether this computer shows up on the network…");
        step.statusTone = Tone::secondary;
        break;
    case NetworkVisibility::visible:
        step.statusText = appText("This computer shows up on the network");
        step.statusSymbol = QStringLiteral("checkmark.circle.fill");
        step.statusTone = Tone::green;
        break;
    // The one visibility that offers a button, and it opens settings where the permission cards
    // use request.
    case NetworkVisibility::probablyHidden:
        step.statusText = appText("This computer may not show up on the network. If the avahi daemon isn't running or a firewall "
                                  "blocks mDNS, your phone can't find it.");
        step.statusSymbol = QStringLiteral("exclamationmark.circle.fill");
        step.statusTone = Tone::orange;
        step.button = appText("Open System Settings");
        step.action = StepAction::openSettings;
        break;
    }
    return step;
}

} // namespace

OnboardingView onboardingView(const OnboardingFacts& facts, const QString& appName) {
    OnboardingView view;
    view.title = appText("%1 needs three permissions").arg(appName);
    view.intro = appText("You'll find them all in System Settings > Privacy & Security. The first two turn green here "
                         "as soon as you allow them.");
    if (facts.runsFromTemporaryLocation) {
        view.temporaryWarning = appText("The app is running from a temporary folder, so permissions may not stick. "
                                        "Move it to Applications first.");
    }
    view.steps.push_back(permissionStep(1, Permission::screenRecording, facts, appName));
    view.steps.push_back(permissionStep(2, Permission::accessibility, facts, appName));
    view.steps.push_back(localNetworkStep(3, facts.visibility));
    // Compares the size of the set with 2, which stands for the two permissions given cards above.
    // A further Permission value would need this test changed along with the steps.
    const bool bothGranted = facts.granted.size() == 2;
    if (bothGranted && facts.visibility == NetworkVisibility::visible) {
        view.allSet = appText("All set");
    }
    // The footer depends on the grants alone. With both granted and the visibility still checking,
    // the button already reads Done while allSet stays empty.
    view.doneButton = bothGranted ? appText("Done") : appText("Later");
    return view;
}

} // namespace skarvo
