// OnboardingAndPairingTests.cpp

#include "Skarvo/App/Views/OnboardingView.hpp"
#include "Skarvo/App/Views/PairingView.hpp"
#include "ViewTestSupport.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

using testing::device;

// These tests check the pure functions that turn application state into the texts, flags and
// buttons of the onboarding and pairing windows, so no window or event loop is needed. The
// onboarding tests fill an OnboardingFacts, pass it through onboardingView and compare the three
// steps and the footer. The pairing tests hand a PairingPhase and a fixed time to pairingView,
// which makes the countdown repeatable. Texts are mostly compared whole, so a change of wording
// has to be made here as well.
const Permissions kBoth{Permission::screenRecording, Permission::accessibility};

TEST(OnboardingView, NothingGrantedOffersAllowOnBothAndLater) {
    const OnboardingView view = onboardingView({}, "Skarvo");
    EXPECT_EQ(view.title.toStdString(), "Skarvo needs three permissions");
    EXPECT_FALSE(view.temporaryWarning.has_value());
    ASSERT_EQ(view.steps.size(), 3u);
    const char* headlines[] = {"1. Window picture", "2. Touch and keyboard", "3. Local Network"};
    for (std::size_t index = 0; index < 3; ++index) {
        EXPECT_EQ(view.steps[index].headline.toStdString(), headlines[index]);
    }
    // Only the first two steps stand for a grant the user can allow. The third reports on the
    // network and is checked apart, because its text depends on the server having started.
    for (std::size_t index = 0; index < 2; ++index) {
        const StepView& step = view.steps[index];
        EXPECT_FALSE(step.isDone);
        EXPECT_EQ(step.statusText.toStdString(), "Not allowed yet");
        EXPECT_EQ(step.button->toStdString(), "Allow");
        EXPECT_FALSE(step.hint.has_value());
        EXPECT_FALSE(step.staleNote.has_value());
    }
    EXPECT_EQ(view.steps[2].statusText.toStdString(),
              "Once the first two are allowed, the server starts and this updates.");
    EXPECT_FALSE(view.allSet.has_value());
    EXPECT_EQ(view.doneButton.toStdString(), "Later");
}

TEST(OnboardingView, APromptedGrantSendsToTheSettingsWithAHintAndAStaleOneShowsTheBoxInstead) {
    OnboardingFacts facts;
    // Nothing is granted here, only asked for before. That alone turns the button from "Allow"
    // into "Open System Settings" and adds the hint.
    facts.prompted = kBoth;
    OnboardingView view = onboardingView(facts, "Skarvo");
    EXPECT_EQ(view.steps[0].button->toStdString(), "Open System Settings");
    EXPECT_TRUE(view.steps[0].hint->contains("Skarvo"));

    // The earlier prompt stays set, so this shows precedence: for accessibility the stale note and
    // its own button take the place of the hint that the prompt would otherwise bring.
    facts.accessibilityMayBeStale = true;
    view = onboardingView(facts, "Skarvo");
    const StepView& input = view.steps[1];
    EXPECT_EQ(input.statusText.toStdString(), "Not allowed yet");
    EXPECT_TRUE(input.staleNote->contains("Select Skarvo,"));
    EXPECT_EQ(input.staleButton->toStdString(), "Show App in Finder");
    EXPECT_FALSE(input.hint.has_value());
    // The flag belongs to accessibility only.
    EXPECT_FALSE(view.steps[0].staleNote.has_value());
}

TEST(OnboardingView, TheFooterNeedsBothGrantsForDoneAndTheNetworkForAllSet) {
    // Each row pairs grants with a network state, as the footer reads them separately: the grants
    // pick "Done" or "Later", while allSet needs the grants and a visible computer.
    struct Case {
        Permissions granted;
        NetworkVisibility visibility;
        bool allSet;
        const char* button;
        bool networkDone;
        const char* networkStatus;
    };
    // The first row has both grants but is still checking, so it gives "Done" without allSet. The
    // third has a visible network but one grant, so its network step is done while the footer
    // stays at "Later".
    const Case cases[] = {
        {kBoth, NetworkVisibility::checking, false, "Done", false, "Checking whether this computer shows up on the network…"},
        {kBoth, NetworkVisibility::visible, true, "Done", true, "This computer shows up on the network"},
        {{Permission::accessibility}, NetworkVisibility::visible, false, "Later", true, "This computer shows up on the network"},
        {kBoth, NetworkVisibility::probablyHidden, false, "Done", false,
         "This computer may not show up on the network. If the avahi daemon isn't running or a firewall "
         "blocks mDNS, your phone can't find it."},
    };
    for (const Case& c : cases) {
        OnboardingFacts facts;
        facts.granted = c.granted;
        facts.visibility = c.visibility;
        const OnboardingView view = onboardingView(facts, "Skarvo");
        EXPECT_EQ(view.allSet.has_value(), c.allSet);
        EXPECT_EQ(view.doneButton.toStdString(), c.button);
        EXPECT_EQ(view.steps[2].isDone, c.networkDone);
        EXPECT_EQ(view.steps[2].statusText.toStdString(), c.networkStatus);
        // The network step offers a button only when the computer is probably hidden; while
        // checking or visible there is nothing for the user to act on.
        EXPECT_EQ(view.steps[2].button.has_value(), c.visibility == NetworkVisibility::probablyHidden);
    }
    OnboardingFacts granted;
    granted.granted = kBoth;
    const OnboardingView view = onboardingView(granted, "Skarvo");
    EXPECT_EQ(view.steps[0].statusText.toStdString(), "Allowed");
    EXPECT_FALSE(view.steps[0].button.has_value());
}

TEST(OnboardingView, WarnsWhenRunningFromATemporaryFolder) {
    OnboardingFacts facts;
    facts.runsFromTemporaryLocation = true;
    EXPECT_TRUE(onboardingView(facts, "Skarvo").temporaryWarning.has_value());
}

TEST(PairingView, WaitingShowsTheCodeAndTheCountdownFromTheExpiry) {
    const Date now = Date::fromUnixSeconds(1781611200);
    // The fraction matters: 20.4 seconds must show as 0:21, so the countdown rounds up, where
    // rounding to the nearest second would give 0:20.
    const auto phase = PairingPhase::waiting(PairingWindowInfo{"skarvo://pair?s=secret", now.adding(20.4)});
    const PairingView view = pairingView(phase, now);
    EXPECT_EQ(view.kind, PairingView::Kind::waiting);
    EXPECT_EQ(view.heading.toStdString(), "Pair your iPhone or iPad");
    EXPECT_EQ(view.url, "skarvo://pair?s=secret");
    EXPECT_EQ(view.remainingText.toStdString(), "0:21 left");
    EXPECT_EQ(view.countdown.tint, CountdownTint::accent);
    EXPECT_EQ(view.cancelButton.toStdString(), "Cancel");
    // Thirty seconds on is 9.6 seconds past the expiry, and the text stops at zero instead of
    // going negative.
    EXPECT_EQ(pairingView(phase, now.adding(30)).remainingText.toStdString(), "0:00 left");
}

TEST(PairingView, EachOutcomeHasItsSymbolTitleMessageAndButtons) {
    struct Case {
        PairingPhase phase;
        const char* symbol;
        const char* title;
        const char* message;
    };
    // The five failures share symbol and title, so only the message tells them apart.
    // PairingFailure::expired is a code that ran out during an attempt, whereas
    // PairingPhase::expired is one that nobody scanned, with its own symbol and title.
    const Case cases[] = {
        {PairingPhase::paired(device(1, "Anna's iPad")), "checkmark.circle.fill", "Anna's iPad is paired",
         "From now on it connects without a code. This window closes on its own."},
        {PairingPhase::failed(PairingFailure::windowClosed()), "xmark.octagon.fill", "Pairing didn't work",
         "This code was already tried, and each code works once. Try again with a new code."},
        {PairingPhase::failed(PairingFailure::expired()), "xmark.octagon.fill", "Pairing didn't work",
         "The code ran out of time while pairing. Try again with a new code."},
        {PairingPhase::failed(PairingFailure::wrongProof()), "xmark.octagon.fill", "Pairing didn't work",
         "That isn't this computer's current code, maybe an older one. Try again with a new code."},
        {PairingPhase::failed(PairingFailure::storageFailed()), "xmark.octagon.fill", "Pairing didn't work",
         "The code was right, but the device couldn't be saved to the keychain. Try again."},
        {PairingPhase::failed(PairingFailure::deviceIDTaken()), "xmark.octagon.fill", "Pairing didn't work",
         "This device is already paired with a different key. Unpair the old one in the list, then try again."},
        {PairingPhase::expired(), "clock.badge.xmark", "The code expired",
         "Nobody scanned it within 2 minutes. Try again with a new code."},
    };
    for (const Case& c : cases) {
        // An outcome has no countdown, so a default Date serves as the current time.
        const PairingView view = pairingView(c.phase, Date{});
        EXPECT_EQ(view.kind, PairingView::Kind::outcome);
        EXPECT_EQ(view.symbol.toStdString(), c.symbol);
        EXPECT_EQ(view.title.toStdString(), c.title);
        EXPECT_EQ(view.message.toStdString(), c.message);
        EXPECT_TRUE(view.url.empty());
        // Success closes by itself and therefore has no buttons. The other outcomes stay open
        // until the user picks Close or a new code, so the three expectations must change
        // together.
        const bool paired = c.phase.kind() == PairingPhase::Kind::paired;
        EXPECT_EQ(view.closesOnItsOwn, paired);
        EXPECT_EQ(view.closeButton.has_value(), !paired);
        EXPECT_EQ(view.newCodeButton.has_value(), !paired);
    }
    // Without a pairing phase the view is empty, which is neither waiting nor an outcome.
    EXPECT_EQ(pairingView(std::nullopt, Date{}).kind, PairingView::Kind::empty);
}

} // namespace
} // namespace skarvo
