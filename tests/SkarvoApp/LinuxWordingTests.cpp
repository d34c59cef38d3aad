// LinuxWordingTests.cpp

#include "Skarvo/App/Text/LinuxWording.hpp"
#include "Skarvo/App/Views/ClipboardView.hpp"
#include "Skarvo/App/Views/ConnectionView.hpp"
#include "Skarvo/App/Views/HeaderView.hpp"
#include "Skarvo/App/Views/OnboardingView.hpp"
#include "Skarvo/App/Views/PairingView.hpp"
#include "Skarvo/App/Views/ReachabilitySummary.hpp"
#include "Skarvo/App/Views/SettingsViews.hpp"
#include "ViewTestSupport.hpp"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

namespace skarvo {
namespace {

// Checks the replacement wording by installing it as a Qt translator and reading the texts that
// the view functions then return. The first tests look at single texts and at the form of the
// table; the last two gather the texts of many states into lists and search them for words that
// must not appear. A view has to be built between SetUp and TearDown, because its texts are looked
// up while it is built.
class LinuxWordingTest : public ::testing::Test {
protected:
    // If the translator were not accepted, the views would return their unreplaced texts, so the
    // fatal assertion keeps the test body from running at all.
    void SetUp() override { ASSERT_TRUE(QCoreApplication::installTranslator(&wording)); }
    void TearDown() override { QCoreApplication::removeTranslator(&wording); }

    // QCoreApplication takes argc by reference and goes on using argv, so both must outlive it.
    // Members are built in the order of declaration and destroyed in reverse, which is why these
    // three stand before the application.
    int argc = 1;
    char name[8] = "tests";
    char* argv[1] = {name};
    QCoreApplication application{argc, argv};
    LinuxWording wording;
};

TEST_F(LinuxWordingTest, TextsThatSendToPlacesElsewhereSayWhatIsTrueHere) {
    const HeaderView keychain = headerView(ServerStatus::failed(ServerFailure::keychainUnreadable, "x"), std::nullopt);
    EXPECT_FALSE(keychain.subtitle->contains("keychain"));
    EXPECT_TRUE(keychain.subtitle->contains("Restart"));
    // The files are made at the first start, so one that cannot be written fails the same way.
    EXPECT_TRUE(keychain.subtitle->contains("written"));
    EXPECT_FALSE(remoteAccessText().contains("Apple silicon"));

    OnboardingFacts facts;
    // The steps are read by position below: the first for its button and hint, the second for the
    // note and button about a stale permission. A new order of steps would break these checks.
    facts.prompted = {Permission::screenRecording};
    facts.accessibilityMayBeStale = true;
    const OnboardingView onboarding = onboardingView(facts, "Skarvo");
    EXPECT_FALSE(onboarding.intro.contains("System Settings"));
    EXPECT_EQ(onboarding.steps[0].button->toStdString(), "Check Again");
    // The name handed to onboardingView has to turn up in the replaced hint, so the replacement
    // must not lose it.
    EXPECT_TRUE(onboarding.steps[0].hint->contains("Skarvo"));
    EXPECT_FALSE(onboarding.steps[0].hint->contains("list that opens"));
    EXPECT_EQ(onboarding.steps[1].staleButton->toStdString(), "Show App in File Manager");
    EXPECT_TRUE(onboarding.steps[1].staleNote->contains("Skarvo"));

    const PairingView storage = pairingView(PairingPhase::failed(PairingFailure::storageFailed()), Date{});
    EXPECT_FALSE(storage.message.contains("keychain"));
}

TEST_F(LinuxWordingTest, OtherAddressesAreNotOfferedAsReachableFromTheInternet) {
    // A global address is the case in which the line could promise access from outside. The
    // replaced line has to speak of a VPN instead and still carry the address and the port.
    const std::optional<QString> line =
        reachabilitySummary(51234, {ReachableAddress{*IPAddress::parse("203.0.113.9"), AddressKind::global}});
    // Fatal, because the checks below dereference the line.
    ASSERT_TRUE(line.has_value());
    EXPECT_FALSE(line->contains("Beyond this network")) << line->toStdString();
    EXPECT_TRUE(line->contains("VPN")) << line->toStdString();
    EXPECT_TRUE(line->contains("203.0.113.9, port 51234")) << line->toStdString();
}

TEST_F(LinuxWordingTest, EveryOtherTextIsLeftToItsKey) {
    EXPECT_EQ(headerView(ServerStatus::stopped(), std::nullopt).title.toStdString(), "Off");
    // A lookup under another context must give nothing. Qt then falls back to the source text, so
    // texts of other contexts stay as they are.
    EXPECT_EQ(wording.translate("Other", "Open System Settings", nullptr, -1), QString());
    // Each replaced key keeps the placeholders of its key, so interpolation still fills them.
    for (const auto& [key, here] : LinuxWording::table()) {
        // Both sides must agree: a replacement without %1 would drop the value meant for it, and
        // one with an additional %1 would show the bare mark. The size is passed along, so the
        // conversion does not depend on a terminating zero.
        EXPECT_EQ(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())).contains("%1"),
                  QString::fromUtf8(here.data(), static_cast<qsizetype>(here.size())).contains("%1"))
            << key;
    }
}

// Words that name another maker's computer, phone, system or places. The wire names (macAudio,
// wholeMac) never reach a view.
const QRegularExpression& foreignWords() {
    static const QRegularExpression words(QStringLiteral(
        "\\bMac\\b|Mac's|macOS|iPhone|iPad|Finder|App Store|keychain|System Settings|Apple|Applications"));
    return words;
}

// Reports each offending text and goes on to the next. Failures from all groups point to the same
// line in here, so where says which group the text came from.
void expectNoForeignWords(const QStringList& texts, const char* where) {
    for (const QString& text : texts) {
        EXPECT_FALSE(text.contains(foreignWords())) << where << ": " << text.toStdString();
    }
}

// An absent text adds nothing, so callers can pass optional fields without testing them first.
void add(QStringList& texts, const std::optional<QString>& text) {
    if (text) {
        texts.append(*text);
    }
}

// The X server's extensions are there or not: no text speaks of permissions or of allowing, with
// both there, one missing or both missing.
TEST_F(LinuxWordingTest, NothingIsAllowedOrPermittedOnAnXServer) {
    // Without word boundaries and regardless of case, this finds "Permissions" and "allowed" as
    // well.
    const QRegularExpression allowing(QStringLiteral("permission|allow"), QRegularExpression::CaseInsensitiveOption);
    QStringList texts;
    const HeaderView waiting = headerView(ServerStatus::waitingForPermissions(), std::nullopt);
    texts << waiting.title << waiting.buttonTitle;
    add(texts, waiting.subtitle);
    // Three sets of permissions, each with prompted off and on, give six onboarding views; the
    // permissions view does not depend on prompted and is built once for each set.
    for (const Permissions& granted : {Permissions{}, Permissions{Permission::screenRecording},
                                       Permissions{Permission::screenRecording, Permission::accessibility}}) {
        const PermissionsView view = permissionsView(granted, NetworkVisibility::probablyHidden, std::nullopt);
        for (const StatusRow& row : view.rows) {
            texts << row.name << row.label;
        }
        add(texts, view.setUpButton);
        for (const bool prompted : {false, true}) {
            OnboardingFacts facts;
            facts.granted = granted;
            if (prompted) {
                facts.prompted = {Permission::screenRecording, Permission::accessibility};
            }
            // Set so that the warning about a temporary location can be among the texts searched.
            facts.runsFromTemporaryLocation = true;
            const OnboardingView onboarding = onboardingView(facts, "Skarvo");
            texts << onboarding.title << onboarding.intro << onboarding.doneButton;
            add(texts, onboarding.temporaryWarning);
            for (const StepView& step : onboarding.steps) {
                texts << step.headline << step.reason << step.statusText;
                add(texts, step.button);
                add(texts, step.hint);
            }
        }
    }
    for (const QString& text : texts) {
        EXPECT_FALSE(text.contains(allowing)) << text.toStdString();
    }
}

TEST_F(LinuxWordingTest, NoShownTextNamesAnotherMakersComputerOrPhone) {
    // The replacements are also searched straight from the table, so an entry that none of the
    // views below happens to show is covered too.
    QStringList table;
    for (const auto& [key, here] : LinuxWording::table()) {
        table.append(QString::fromUtf8(here.data(), static_cast<qsizetype>(here.size())));
    }
    expectNoForeignWords(table, "wording table");

    QStringList header;
    const ServerStatus statuses[] = {
        ServerStatus::stopped(), ServerStatus::waitingForPermissions(), ServerStatus::starting(),
        ServerStatus::listening(), ServerStatus::failed(ServerFailure::listenerUnavailable, std::nullopt),
        ServerStatus::failed(ServerFailure::listenerFailed, std::nullopt),
        ServerStatus::failed(ServerFailure::keychainUnreadable, std::nullopt)};
    for (const ServerStatus& status : statuses) {
        const HeaderView view = headerView(status, std::nullopt);
        header << view.title << view.buttonTitle;
        add(header, view.subtitle);
    }
    // The names and reasons put in here are free of the searched words on purpose: a problem's
    // text repeats them, so a device called "Anna's iPad" would fail the search although the
    // wording itself is right.
    const HostProblem problems[] = {HostProblem{HostProblem::RevokeFailed{"Phone", "disk full"}},
                                    HostProblem{HostProblem::DeviceOutdated{"device protocol 9, this computer 11-15"}},
                                    HostProblem{HostProblem::CaptureStopped{"window gone"}},
                                    HostProblem{HostProblem::MalformedData{}},
                                    HostProblem{HostProblem::SettingsSetAside{"settings.json.damaged-20261217-010203"}}};
    for (const HostProblem& problem : problems) {
        const ProblemView view = problemView(problem);
        header << view.message;
        add(header, view.detail);
    }
    expectNoForeignWords(header, "header and problems");

    QStringList listening;
    // Three sources, the missing one included, with the speakers muted and not, give six lines.
    for (const std::optional<ListenSource>& source :
         {std::optional(ListenSource::app("Music")), std::optional(ListenSource::wholeMac()),
          std::optional<ListenSource>()}) {
        for (const bool muted : {false, true}) {
            ListenState state;
            state.isOn = true;
            state.source = source;
            state.isMacMuted = muted;
            listening << listeningSummary(state);
        }
    }
    expectNoForeignWords(listening, "listening line");

    QStringList clipboard;
    // The explanation and the mode texts can change with the settings, so the clipboard is tried
    // once switched off and then switched on with each of the three modes.
    for (const ClipboardSettings& settings :
         {ClipboardSettings{false, ClipboardSettings::HostToPhone::afterPhoneCopy},
          ClipboardSettings{true, ClipboardSettings::HostToPhone::afterPhoneCopy},
          ClipboardSettings{true, ClipboardSettings::HostToPhone::everyCopy},
          ClipboardSettings{true, ClipboardSettings::HostToPhone::onRequest}}) {
        const ClipboardView view = clipboardView(settings);
        clipboard << view.toggleTitle << view.explanation;
        add(clipboard, view.modeTitle);
        for (const ClipboardModeItem& item : view.modes) {
            clipboard << item.title;
        }
    }
    expectNoForeignWords(clipboard, "clipboard");

    QStringList settings{remoteAccessText()};
    // The row labels and the warning about a hidden computer depend on the visibility, so the view
    // is built for each of the four values.
    for (const NetworkVisibility visibility : {NetworkVisibility::notListening, NetworkVisibility::checking,
                                               NetworkVisibility::visible, NetworkVisibility::probablyHidden}) {
        const PermissionsView view = permissionsView({}, visibility, std::nullopt);
        for (const StatusRow& row : view.rows) {
            settings << row.name << row.label;
        }
        add(settings, view.hiddenWarning);
        add(settings, view.setUpButton);
    }
    for (const LoginItemStatus status : {LoginItemStatus::notRegistered, LoginItemStatus::enabled,
                                         LoginItemStatus::requiresApproval, LoginItemStatus::notFound}) {
        // An error is passed in so that the error line has something to show.
        const LoginItemView view = loginItemView(status, std::string("denied"));
        settings << view.toggleTitle;
        add(settings, view.approveButton);
        add(settings, view.errorText);
        // The location note is read from a second view, built with the last argument set and
        // without an error.
        add(settings, loginItemView(status, std::nullopt, true).locationNote);
    }
    expectNoForeignWords(settings, "settings");

    QStringList onboarding;
    // Four visibilities, each with and without a possibly stale permission, give eight views. Both
    // permissions are marked as prompted, so the texts for the time after a prompt are searched.
    for (const NetworkVisibility visibility : {NetworkVisibility::notListening, NetworkVisibility::checking,
                                               NetworkVisibility::visible, NetworkVisibility::probablyHidden}) {
        for (const bool stale : {false, true}) {
            OnboardingFacts facts;
            facts.prompted = {Permission::screenRecording, Permission::accessibility};
            facts.accessibilityMayBeStale = stale;
            facts.visibility = visibility;
            facts.runsFromTemporaryLocation = true;
            const OnboardingView view = onboardingView(facts, "Skarvo");
            onboarding << view.title << view.intro << view.doneButton;
            add(onboarding, view.temporaryWarning);
            add(onboarding, view.allSet);
            for (const StepView& step : view.steps) {
                onboarding << step.headline << step.reason << step.statusText;
                add(onboarding, step.button);
                add(onboarding, step.hint);
                add(onboarding, step.staleNote);
                add(onboarding, step.staleButton);
            }
        }
    }
    expectNoForeignWords(onboarding, "onboarding");

    QStringList pairing;
    PairingWindowInfo waiting;
    waiting.url = "skarvo-pair://pair?v=1";
    // Expiry is listed twice because it exists both as a reason for failure and as a phase of its
    // own, and each can have its own text.
    const PairingPhase phases[] = {
        PairingPhase::waiting(waiting), PairingPhase::paired(testing::device(1, "Phone")),
        PairingPhase::failed(PairingFailure::windowClosed()), PairingPhase::failed(PairingFailure::expired()),
        PairingPhase::failed(PairingFailure::wrongProof()), PairingPhase::failed(PairingFailure::storageFailed()),
        PairingPhase::failed(PairingFailure::deviceIDTaken()), PairingPhase::expired()};
    for (const PairingPhase& phase : phases) {
        const PairingView view = pairingView(phase, Date{});
        // These fields are plain strings and go in as they are; the two buttons below are optional
        // and need add.
        pairing << view.heading << view.instruction << view.codeLabel << view.cancelButton << view.title
                << view.message;
        add(pairing, view.closeButton);
        add(pairing, view.newCodeButton);
    }
    expectNoForeignWords(pairing, "pairing");
}

} // namespace
} // namespace skarvo
