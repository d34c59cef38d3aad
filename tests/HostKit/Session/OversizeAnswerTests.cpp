// OversizeAnswerTests.cpp
//
// What a phone hears in place of a message too large for one frame: the request that produced
// it gets its failure, anything else is left out.
#include "HostKit/Session/OversizeAnswer.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

TEST(OversizeAnswer, EachRequestHearsItsFailureAndUnaskedMessagesAreLeftOut) {
    const ControlMessage listFailed{ControlMessage::Error{HostError::windowListFailed()}};
    struct Case {
        const char* name;
        ControlMessage unsendable;
        std::optional<ControlMessage> answer;
    };
    const Case cases[] = {
        {"window list", ControlMessage{ControlMessage::WindowList{}}, listFailed},
        {"overview", ControlMessage{ControlMessage::Overview{}}, listFailed},
        {"app list", ControlMessage{ControlMessage::AppList{AppList{{LaunchableApp{"org.example.Edit", "Edit", {}, true}}, {}}}},
         ControlMessage{ControlMessage::AppList{AppList{}}}},
        {"overview changes while watching", ControlMessage{ControlMessage::OverviewChanges{}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(oversizeAnswer(c.unsendable), c.answer);
    }
}

} // namespace
} // namespace skarvo
