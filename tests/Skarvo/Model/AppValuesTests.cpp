// AppValuesTests.cpp
//
// The values the application reads of itself, and the temporary-location table.
#include "Skarvo/Model/AppValues.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

TEST(AppValues, TemporaryLocations) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"/tmp/skarvo", true},
        {"/tmp/build/Skarvo/App/skarvo", true},
        {"/private/tmp/skarvo", true},
        {"/var/folders/xy/T/AppTranslocation/1234/d/skarvo", true},
        {"/private/var/folders/xy/skarvo", true},
        {"/home/me/x/AppTranslocation/skarvo", true},
        {"/home/me/Library/Developer/DerivedData/x/skarvo", true},
        {"/home/me/src/Build/Products/Debug/skarvo", true},
        {"/home/me/src/build/products/Debug/skarvo", false}, // case matters
        {"/usr/bin/skarvo", false},
        {"/opt/skarvo/bin/skarvo", false},
        {"/tmpfoo/skarvo", false},
        {"/tmp", false},
        {"", false},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(isTemporaryLocation(path), expected) << path;
}

TEST(AppValues, NameVersionAndServiceComeFromTheBuild) {
    EXPECT_EQ(appDisplayName(), "Skarvo");
    EXPECT_FALSE(appVersion().empty());
    EXPECT_EQ(pairingKeychainService(), appIdentifier() + ".pairing");
    EXPECT_EQ(&pairingKeychainService(), &pairingKeychainService()); // computed once
}

} // namespace
} // namespace skarvo
