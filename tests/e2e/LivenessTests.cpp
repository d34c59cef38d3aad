// LivenessTests.cpp
//
// A phone that goes quiet after its welcome (out of range, app frozen) is dropped by the host
// on its own clock: the real six seconds of silence, so this is the one slow test here.
#include "HostFixture.hpp"

namespace skarvo::e2e {
namespace {

using Kind = HostEvent::Kind;

class Liveness : public HostFixture {};

TEST_F(Liveness, SixSecondsOfSilenceEndTheSession) {
    TestPhone phone = makePhone("Quiet");
    pair(phone);
    ASSERT_TRUE(waitForCount(Kind::clientAuthorized, 1));
    // The client sends nothing by itself while the test does not read from it.
    std::unique_ptr<PhoneClient> client = connect(phone);
    ASSERT_TRUE(waitForCount(Kind::clientAuthorized, 2));
    const Clock::time_point authorised = *timeOf(Kind::clientAuthorized, 1);

    ASSERT_TRUE(waitForCount(Kind::clientTimedOut, 1, std::chrono::milliseconds(8500)))
        << "the silent phone was not dropped";
    const std::chrono::duration<double> silence = *timeOf(Kind::clientTimedOut, 0) - authorised;
    EXPECT_GE(silence.count(), 5.8) << "dropped before six seconds of silence";
    EXPECT_TRUE(waitForCount(Kind::clientDisconnected, 2));
    EXPECT_TRUE(messagesUntilEnd(*client)) << "the phone's connection is still open";
}

} // namespace
} // namespace skarvo::e2e
