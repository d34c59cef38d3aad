// StayAwakeTests.cpp
//
// The stay-awake hold over a fake power supply and inhibitor: held exactly while wanted, on mains
// and granted.
#include "Skarvo/Model/StayAwakeWhilePluggedIn.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

using Source = PowerSupply::Source;
using Wanted = StayAwake::Wanted;

// Runs StayAwakeWhilePluggedIn against two in-memory fakes: one plays the power source and keeps
// the change callback, the other hands out holds that count themselves. Tests flip the wanted
// state or the source, and expectInvariant works out from the fakes whether a hold is due and
// compares that with the object's own answer and with the live count. The fakes are shared with
// the object under test, so a test can change their fields between calls.
class FakePowerSupply final : public PowerSupply {
public:
    Source providingSource() override { return source; }
    bool watch(Changed changed) override {
        ++watches;
        // The call is counted even when it is refused. No callback is kept then, so a later
        // switchTo would change the source without telling anyone.
        if (!offersWatch)
            return false;
        this->changed = std::move(changed);
        return true;
    }
    void stopWatching() override {
        ++stops;
        changed = nullptr;
    }
    // Sets the source before calling back, so a listener that asks providingSource from inside the
    // callback gets the new value. It calls back even when the source stays the same.
    void switchTo(Source next) {
        source = next;
        if (changed)
            changed();
    }

    Source source = Source::mains;
    bool offersWatch = true;
    Changed changed;
    int watches = 0;
    int stops = 0;
};

class FakeInhibitor final : public SleepInhibitor {
public:
    struct FakeHold final : Hold {
        // The count belongs to the inhibitor and is reached by reference, so held is the number of
        // live holds and the inhibitor must outlive them.
        explicit FakeHold(int& held) : held_(held) { ++held_; }
        ~FakeHold() override { --held_; }
        int& held_;
    };
    std::unique_ptr<Hold> acquire(std::string_view reason) override {
        // Counted before the refusal, so attempts includes the requests that got nothing.
        ++attempts;
        lastReason = reason;
        if (refuses)
            return nullptr;
        return std::make_unique<FakeHold>(held);
    }
    int held = 0;
    int attempts = 0;
    bool refuses = false;
    std::string lastReason;
};

class StayAwakeWhilePluggedInTest : public ::testing::Test {
protected:
    // The invariant after every operation.
    void expectInvariant() {
        // A change of refuses alters this expectation at once, while the object only finds out at
        // its next attempt. Call this after an event, not right after setting the flag.
        const bool wanted = stayAwake.isEnabled() && power->source != Source::battery && !inhibitor->refuses;
        EXPECT_EQ(stayAwake.holdsAssertion(), wanted);
        // Comparing with exactly 1 also catches a second hold taken by mistake.
        EXPECT_EQ(inhibitor->held, wanted ? 1 : 0);
    }

    std::shared_ptr<FakePowerSupply> power = std::make_shared<FakePowerSupply>();
    std::shared_ptr<FakeInhibitor> inhibitor = std::make_shared<FakeInhibitor>();
    StayAwakeWhilePluggedIn stayAwake{power, inhibitor};
};

TEST_F(StayAwakeWhilePluggedInTest, HeldExactlyWhileEnabledOnMains) {
    expectInvariant();
    stayAwake.setEnabled(Wanted::on);
    // Switching on twice must leave one watch and one attempt.
    stayAwake.setEnabled(Wanted::on);
    EXPECT_EQ(power->watches, 1);
    EXPECT_EQ(inhibitor->attempts, 1);
    EXPECT_EQ(inhibitor->lastReason, "Reach this computer away from home");
    expectInvariant();
    power->switchTo(Source::battery);
    expectInvariant();
    power->switchTo(Source::mains);
    expectInvariant();
    power->switchTo(Source::unknown); // no information counts as mains
    expectInvariant();
    stayAwake.setEnabled(Wanted::off);
    EXPECT_EQ(power->stops, 1);
    EXPECT_FALSE(stayAwake.watchesPower());
    expectInvariant();
}

TEST_F(StayAwakeWhilePluggedInTest, OnBatterySwitchingOffOnlyStopsTheWatch) {
    power->source = Source::battery;
    stayAwake.setEnabled(Wanted::on);
    expectInvariant();
    // Zero attempts shows that no hold was asked for, which held alone could not tell from a
    // refusal.
    EXPECT_EQ(inhibitor->attempts, 0);
    stayAwake.setEnabled(Wanted::off);
    EXPECT_EQ(power->stops, 1);
    expectInvariant();
}

TEST_F(StayAwakeWhilePluggedInTest, ARefusedHoldIsTriedAgainAtTheNextChange) {
    inhibitor->refuses = true;
    stayAwake.setEnabled(Wanted::on);
    expectInvariant();
    inhibitor->refuses = false;
    // From mains to mains: the callback alone must bring the second attempt.
    power->switchTo(Source::mains);
    expectInvariant();
    EXPECT_EQ(inhibitor->attempts, 2);
}

TEST_F(StayAwakeWhilePluggedInTest, WithoutPowerWordsItStillHoldsOnceSwitchedOn) {
    power->offersWatch = false;
    stayAwake.setEnabled(Wanted::on);
    EXPECT_FALSE(stayAwake.watchesPower());
    expectInvariant();
    stayAwake.setEnabled(Wanted::off);
    // No watch was started, so there is none to stop.
    EXPECT_EQ(power->stops, 0);
    expectInvariant();
}

TEST_F(StayAwakeWhilePluggedInTest, TheDestructorLetsTheHoldGo) {
    auto owned = std::make_unique<StayAwakeWhilePluggedIn>(power, inhibitor);
    owned->setEnabled(Wanted::on);
    EXPECT_EQ(inhibitor->held, 1);
    owned.reset();
    EXPECT_EQ(inhibitor->held, 0);
    // A callback left behind here would outlive the object that registered it.
    EXPECT_FALSE(power->changed);
}

} // namespace
} // namespace skarvo
