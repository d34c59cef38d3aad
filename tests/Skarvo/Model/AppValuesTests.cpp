// AppValuesTests.cpp
//
// The values the application reads of itself, and the temporary-location table.
#include "Skarvo/Model/AppValues.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

// Checks path by path what counts as a temporary location, then the name, version and keychain
// service the application reports for itself.
TEST(AppValues, TemporaryLocations) {
    // A match needs a whole leading folder with something below it: /tmp/skarvo counts, while
    // /tmpfoo/skarvo, /home/me/tmp/skarvo and /tmp alone do not.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"/tmp/skarvo", true},
        {"/tmp/build/Skarvo/skarvo", true},
        {"/var/tmp/skarvo/build/Skarvo/skarvo", true},
        {"/usr/bin/skarvo", false},
        {"/home/me/.local/bin/skarvo", false},
        {"/opt/skarvo/bin/skarvo", false},
        {"/tmpfoo/skarvo", false},
        {"/var/tmpfoo/skarvo", false},
        {"/home/me/tmp/skarvo", false},
        {"/TMP/skarvo", false}, // case matters
        {"/tmp", false},
        {"", false},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(isTemporaryLocation(path), expected) << path;
}

TEST(AppValues, NameVersionAndServiceComeFromTheBuild) {
    EXPECT_EQ(appDisplayName(), "Skarvo");
    EXPECT_FALSE(appVersion().empty());
    // The service name is derived from the identifier, so a changed identifier also changes where
    // pairing secrets are looked up.
    EXPECT_EQ(pairingKeychainService(), appIdentifier() + ".pairing");
    EXPECT_EQ(&pairingKeychainService(), &pairingKeychainService()); // computed once
}

} // namespace
} // namespace skarvo
