// ManualAddressTests.cpp
//
// What a typed host and port become, and which problem a bad one is refused with.
#include "StreamCore/Connection/ManualAddress.hpp"

#include <gtest/gtest.h>

#include <string>

namespace skarvo {
namespace {

using Problem = ManualAddress::Problem;

// A row is either accepted, with expectedHost set and no problem, or refused, with a problem and
// both expected values empty.
struct ManualAddressCase {
    std::string host;
    std::string port;
    std::optional<std::string> expectedHost; // nothing: refused
    // Also empty in an accepted row whose port text is empty: no port was given.
    std::optional<std::uint16_t> expectedPort;
    std::optional<Problem> problem;
};

// Puts a dot at every index that is a multiple of 60 except 0, so the labels have at most 60
// characters and stay under the 63 that DNS allows. For 253 the last dot is at index 240 and 12
// letters follow. A length such as 61 would end in a dot.
std::string labels(std::size_t bytes) {
    std::string name;
    while (name.size() < bytes)
        name += name.empty() ? "a" : (name.size() % 60 == 0 ? "." : "a");
    return name;
}

TEST(ManualAddress, NormalisesAcceptedAddressesAndRefusesTheRestByTheirFirstProblem) {
    const std::string name253 = labels(253);
    const std::string name254 = labels(254);
    // The two names must lie exactly on either side of the length limit, or their rows would test
    // something else.
    ASSERT_EQ(name253.size(), 253u);
    ASSERT_EQ(name254.size(), 254u);
    // Blanks, brackets and one trailing dot are removed before the host is judged. That is why
    // "[]" and "." count as empty, while ".mac" and "mac..local" keep an empty label and are
    // invalid. A port may have a plus sign and leading zeros, so "+80" and "0080" both give 80; 0
    // and 65536 lie just outside the range. The last row has two bad parts and expects the host's
    // problem, which fixes the order of the checks.
    const ManualAddressCase cases[] = {
        // Accepted hosts and their kept form.
        {" \t[fe80:0:0::1]\n ", "", "fe80::1", std::nullopt, std::nullopt},
        {"Mac-Mini.Local.", "", "mac-mini.local", std::nullopt, std::nullopt},
        {"10.0.0.7", "5123", "10.0.0.7", 5123, std::nullopt},
        {"::FFFF:10.0.0.7", "", "::ffff:10.0.0.7", std::nullopt, std::nullopt},
        {"\u00a0studio\u2003", "", "studio", std::nullopt, std::nullopt}, // Unicode blanks are trimmed
        {name253, "", name253, std::nullopt, std::nullopt},
        {"a-b.c1", "", "a-b.c1", std::nullopt, std::nullopt},
        // Ports.
        {"host", "+80", "host", 80, std::nullopt},
        {"host", "0080", "host", 80, std::nullopt},
        {"host", " 65535 ", "host", 65535, std::nullopt},
        {"host", "0", std::nullopt, std::nullopt, Problem::invalidPort},
        {"host", "65536", std::nullopt, std::nullopt, Problem::invalidPort},
        {"host", "80a", std::nullopt, std::nullopt, Problem::invalidPort},
        {"host", "-1", std::nullopt, std::nullopt, Problem::invalidPort},
        {"host", "8 0", std::nullopt, std::nullopt, Problem::invalidPort},
        {"host", "+", std::nullopt, std::nullopt, Problem::invalidPort},
        {"host", "99999999999999999999", std::nullopt, std::nullopt, Problem::invalidPort},
        {"host", "\u0661\u0662", std::nullopt, std::nullopt, Problem::invalidPort}, // Arabic-Indic digits
        // Empty hosts.
        {"", "", std::nullopt, std::nullopt, Problem::emptyHost},
        {"  \n", "", std::nullopt, std::nullopt, Problem::emptyHost},
        {"[]", "", std::nullopt, std::nullopt, Problem::emptyHost},
        {".", "", std::nullopt, std::nullopt, Problem::emptyHost},
        // Invalid hosts, reported before a bad port.
        {"0.0.0.0", "", std::nullopt, std::nullopt, Problem::invalidHost},
        {"::", "", std::nullopt, std::nullopt, Problem::invalidHost},
        {"224.0.0.1", "", std::nullopt, std::nullopt, Problem::invalidHost},
        {"239.255.255.250", "", std::nullopt, std::nullopt, Problem::invalidHost},
        {"ff02::1", "", std::nullopt, std::nullopt, Problem::invalidHost},
        {"-mac.local", "", std::nullopt, std::nullopt, Problem::invalidHost},
        {"mac-.local", "", std::nullopt, std::nullopt, Problem::invalidHost},
        {"mac..local", "", std::nullopt, std::nullopt, Problem::invalidHost},
        {".mac", "", std::nullopt, std::nullopt, Problem::invalidHost},
        {"10.0.0.300", "", std::nullopt, std::nullopt, Problem::invalidHost},
        {name254, "", std::nullopt, std::nullopt, Problem::invalidHost},
        {std::string(64, 'a') + ".local", "", std::nullopt, std::nullopt, Problem::invalidHost},
        {"mac_mini", "", std::nullopt, std::nullopt, Problem::invalidHost},
        {"fe80::1%en0", "", std::nullopt, std::nullopt, Problem::invalidHost},
        {"m\u00e4c", "", std::nullopt, std::nullopt, Problem::invalidHost},
        {"bad host", "0", std::nullopt, std::nullopt, Problem::invalidHost},
    };
    for (const ManualAddressCase& c : cases) {
        SCOPED_TRACE("host \"" + c.host + "\" port \"" + c.port + "\"");
        // The constructor does all the checking and reports a refusal by throwing, so accepted and
        // refused rows take the same path. An exception of another type is not caught here and
        // fails the test.
        try {
            const ManualAddress address(c.host, c.port);
            // Has to come before expectedHost is dereferenced, since that is empty in a refused
            // row. A failure here ends the whole test, so later rows do not run.
            ASSERT_FALSE(c.problem) << "accepted as " << address.host();
            EXPECT_EQ(address.host(), *c.expectedHost);
            // Compared as optionals, so a missing port must stay missing and not turn into 0.
            EXPECT_EQ(address.port(), c.expectedPort);
        } catch (const ManualAddress::Error& error) {
            // Guards the dereference of c.problem below in the same way.
            ASSERT_TRUE(c.problem) << "refused: " << error.what();
            EXPECT_EQ(error.problem(), *c.problem) << error.what();
        }
    }
}

} // namespace
} // namespace skarvo
