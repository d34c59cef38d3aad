// OnboardingView.hpp
//
// The onboarding window's content: the two grants and the local network as numbered cards, each
// with its state and what the user can do about it, and the footer's button.
#pragma once

#include "Skarvo/App/Views/Tone.hpp"
#include "Skarvo/Model/NetworkVisibility.hpp"
#include "Skarvo/Model/Permission.hpp"

#include <QString>

#include <optional>
#include <vector>

namespace skarvo {

// What the onboarding reads of the model.
struct OnboardingFacts {
    Permissions granted;
    Permissions prompted;
    bool accessibilityMayBeStale = false;
    bool runsFromTemporaryLocation = false;
    NetworkVisibility visibility = NetworkVisibility::notListening;
};

enum class StepAction { none, request, openSettings };

struct StepView {
    std::optional<Permission> permission; // none for the local-network step
    QString headline;                     // "1. Window picture"
    QString reason;
    QString symbol;
    bool isDone = false;
    QString statusText;
    QString statusSymbol; // empty for the checking row, which shows a progress indicator
    Tone statusTone = Tone::secondary;
    std::optional<QString> button;
    StepAction action = StepAction::none;
    std::optional<QString> hint;
    // The box for a grant that looks on elsewhere but is not honoured.
    std::optional<QString> staleNote;
    std::optional<QString> staleButton;

    bool operator==(const StepView&) const = default;
};

struct OnboardingView {
    QString title;
    QString intro;
    std::optional<QString> temporaryWarning;
    std::vector<StepView> steps;
    std::optional<QString> allSet;
    QString doneButton;

    bool operator==(const OnboardingView&) const = default;
};

OnboardingView onboardingView(const OnboardingFacts& facts, const QString& appName);

} // namespace skarvo
