// ProtocolRangeTests.cpp
//
// Version negotiation, the outdated side and the feature gates.
#include "StreamCore/Wire/ProtocolRange.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

// The literal range is repeated here on purpose: the expected values in the tests below rest on it
// and need changing along with it.
TEST(ProtocolRange, CurrentIsElevenToFifteen) {
    EXPECT_EQ(ProtocolRange::current(), ProtocolRange(11, 15));
    EXPECT_EQ(ProtocolRange::current().minimum(), 11);
    EXPECT_EQ(ProtocolRange::current().newest(), 15);
}

// The result is the lower of the two newest versions, or nothing if that falls below the own
// minimum. With 11 to 15, a peer at 20 gives 15, one at 13 gives 13, and one at 10 gives nothing.
TEST(ProtocolRange, NegotiatesTheHighestCommonVersion) {
    struct Case {
        ProtocolRange range;
        int peerNewest;
        std::optional<int> agreed;
    };
    const Case cases[] = {
        {ProtocolRange::current(), 15, 15}, {ProtocolRange::current(), 20, 15},
        {ProtocolRange::current(), 13, 13}, {ProtocolRange::current(), 11, 11},
        {ProtocolRange::current(), 10, std::nullopt}, {ProtocolRange::current(), -1, std::nullopt},
        {ProtocolRange(5, 5), 7, 5},        {ProtocolRange(5, 5), 5, 5},
        {ProtocolRange(5, 5), 4, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.range.minimum()) + "..." + std::to_string(c.range.newest()) +
                     " offered " + std::to_string(c.peerNewest));
        const std::optional<NegotiatedProtocol> negotiated = c.range.negotiate(c.peerNewest);
        // Fatal on a mismatch, so that an empty result is not dereferenced below.
        ASSERT_EQ(negotiated.has_value(), c.agreed.has_value());
        if (c.agreed) {
            EXPECT_EQ(negotiated->version, *c.agreed);
        }
    }
}

TEST(ProtocolRange, ContainsItsEndsAndNothingBeyond) {
    const ProtocolRange range = ProtocolRange::current();
    EXPECT_TRUE(range.contains(11));
    EXPECT_TRUE(range.contains(13));
    EXPECT_TRUE(range.contains(15));
    EXPECT_FALSE(range.contains(10));
    EXPECT_FALSE(range.contains(16));
    const ProtocolRange single(5, 5);
    EXPECT_TRUE(single.contains(5));
    EXPECT_FALSE(single.contains(4));
    EXPECT_FALSE(single.contains(6));
}

// Only a version below the minimum puts the blame on the peer. 16 gives Local, and so does 13,
// although it lies within the range.
TEST(ProtocolRange, OutdatedSide) {
    const ProtocolRange range = ProtocolRange::current();
    EXPECT_EQ(range.outdatedSide(10), OutdatedSide::Peer);
    EXPECT_EQ(range.outdatedSide(16), OutdatedSide::Local);
    EXPECT_EQ(range.outdatedSide(13), OutdatedSide::Local);
}

// The constructor must end the process, not throw. The statement runs in a child process whose
// error output has to contain the quoted text.
TEST(ProtocolRangeDeathTest, NewestBelowMinimumStops) {
    EXPECT_DEATH(ProtocolRange(15, 11), "below the minimum");
}

TEST(ProtocolFeature, EachVersionSwitchesOnOneMoreFeature) {
    // Fatal, because indexes 0 and 3 are read next.
    ASSERT_EQ(kAllProtocolFeatures.size(), 4u);
    EXPECT_EQ(kAllProtocolFeatures[0], ProtocolFeature::IgnoresUnknownMessages);
    EXPECT_EQ(kAllProtocolFeatures[3], ProtocolFeature::RemoteAccess);
    // The list must stay in version order without gaps: index 0 stands for version 12, index 3 for
    // 15.
    for (std::size_t i = 0; i < kAllProtocolFeatures.size(); ++i)
        EXPECT_EQ(version(kAllProtocolFeatures[i]), static_cast<int>(i) + 12) << toString(kAllProtocolFeatures[i]);

    // Goes one past each end of the current range. Features add up, so 13 supports the first two
    // and 16 still has all four.
    for (int v = 10; v <= 16; ++v) {
        SCOPED_TRACE(v);
        const NegotiatedProtocol negotiated{v};
        EXPECT_EQ(negotiated.supports(ProtocolFeature::IgnoresUnknownMessages), v >= 12);
        EXPECT_EQ(negotiated.supports(ProtocolFeature::WindowFit), v >= 13);
        EXPECT_EQ(negotiated.supports(ProtocolFeature::Reachability), v >= 14);
        EXPECT_EQ(negotiated.supports(ProtocolFeature::RemoteAccess), v >= 15);
    }
}

} // namespace
} // namespace skarvo
