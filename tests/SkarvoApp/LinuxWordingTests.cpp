// LinuxWordingTests.cpp

#include "Skarvo/App/Text/LinuxWording.hpp"
#include "Skarvo/App/Views/HeaderView.hpp"
#include "Skarvo/App/Views/OnboardingView.hpp"
#include "Skarvo/App/Views/PairingView.hpp"
#include "Skarvo/App/Views/SettingsViews.hpp"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace skarvo {
namespace {

class LinuxWordingTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QCoreApplication::installTranslator(&wording)); }
    void TearDown() override { QCoreApplication::removeTranslator(&wording); }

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
    facts.prompted = {Permission::screenRecording};
    facts.accessibilityMayBeStale = true;
    const OnboardingView onboarding = onboardingView(facts, "Skarvo");
    EXPECT_FALSE(onboarding.intro.contains("System Settings"));
    EXPECT_EQ(onboarding.steps[0].button->toStdString(), "Check Again");
    EXPECT_TRUE(onboarding.steps[0].hint->contains("Skarvo"));
    EXPECT_FALSE(onboarding.steps[0].hint->contains("list that opens"));
    EXPECT_EQ(onboarding.steps[1].staleButton->toStdString(), "Show App in File Manager");
    EXPECT_TRUE(onboarding.steps[1].staleNote->contains("Skarvo"));

    const PairingView storage = pairingView(PairingPhase::failed(PairingFailure::storageFailed()), Date{});
    EXPECT_FALSE(storage.message.contains("keychain"));
}

TEST_F(LinuxWordingTest, EveryOtherTextIsLeftToItsKey) {
    EXPECT_EQ(headerView(ServerStatus::stopped(), std::nullopt).title.toStdString(), "Off");
    EXPECT_EQ(wording.translate("Other", "Open System Settings", nullptr, -1), QString());
    // Each replaced key keeps the placeholders of its key, so interpolation still fills them.
    for (const auto& [key, here] : LinuxWording::table()) {
        EXPECT_EQ(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())).contains("%1"),
                  QString::fromUtf8(here.data(), static_cast<qsizetype>(here.size())).contains("%1"))
            << key;
    }
}

} // namespace
} // namespace skarvo
