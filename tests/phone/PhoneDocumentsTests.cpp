// PhoneDocumentsTests.cpp
//
// The phone's usage record keeps its content across the file's rename.
#include "tools/skarvo-phone/PhoneDocuments.hpp"

#include "SecureLink/Stores/TemporaryDirectory.hpp"
#include "StreamCore/Json/JsonCoding.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace skarvo {
namespace {

PeerID peer(std::uint8_t fill) {
    PeerID::Storage id{};
    id.fill(fill);
    return PeerID(id);
}

TEST(PhoneDocuments, UsageKeptUnderTheEarlierNameIsReadOnceAndMoved) {
    testing::TemporaryDirectory folder;
    HostUsage earlier;
    earlier.used(peer(1));
    earlier.used(peer(2));
    {
        std::ofstream file(folder / "mac-usage.json");
        file << encodeJsonText(earlier);
    }
    const PhoneDocuments documents(folder.path());
    EXPECT_EQ(documents.usage(), earlier);
    EXPECT_FALSE(std::filesystem::exists(folder / "mac-usage.json"));
    EXPECT_EQ(documents.usagePath(), folder / "host-usage.json");
    EXPECT_EQ(documents.usage(), earlier);

    // Once the new file exists, a stray old one is not taken over it.
    HostUsage stray;
    stray.used(peer(3));
    {
        std::ofstream file(folder / "mac-usage.json");
        file << encodeJsonText(stray);
    }
    EXPECT_EQ(documents.usage(), earlier);
}

} // namespace
} // namespace skarvo
