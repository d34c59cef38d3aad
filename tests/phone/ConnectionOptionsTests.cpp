// ConnectionOptionsTests.cpp
//
// The command line of the phone's connection logic: typed addresses in their host[:port]
// forms, --reconnect and the hosts command.
#include "tools/skarvo-phone/PhoneArguments.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"
#include "phone/UsageError.hpp"
#include "tools/skarvo-phone/TypedAddress.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

// Checks typed addresses at two levels: parseTypedAddress alone, where host and port are compared
// separately, and the whole command line, where --address goes through PhoneArguments::parse and
// ends up in a list of ManualAddress values. Refusals are matched by a fragment of the message, so
// the rest of the wording may change.
TEST(TypedAddress, SplitsThePortOffEveryForm) {
    struct Case {
        const char* text;
        const char* host;
        std::optional<std::uint16_t> port;
    };
    // "Mac.Local.:80" shows the normal form: lower case, the trailing dot dropped, port 80 split
    // off. Brackets mark where an IPv6 host ends, so a port can follow them. A colon with nothing
    // after it, as in "host:", counts as no port, not as an error.
    const Case cases[] = {
        {"10.0.0.7", "10.0.0.7", std::nullopt},
        {"10.0.0.7:5123", "10.0.0.7", 5123},
        {"Mac.Local.:80", "mac.local", 80},
        {"[fe80::1]:5123", "fe80::1", 5123},
        {"[FE80::1]", "fe80::1", std::nullopt},
        {"fe80::1", "fe80::1", std::nullopt}, // bare IPv6: every colon is its own
        {"host:", "host", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ManualAddress address = parseTypedAddress(c.text);
        EXPECT_EQ(address.host(), c.host);
        EXPECT_EQ(address.port(), c.port);
    }
}

TEST(PhoneArguments, ReadsTypedAddressesReconnectAndTheHostsCommand) {
    const PhoneArguments connect =
        PhoneArguments::parse({"connect", "--address", "127.0.0.1:5123", "--address=[::1]:5123", "--reconnect"});
    // Stops the test here if an address is missing, because the next lines index the list.
    ASSERT_EQ(connect.addresses.size(), 2u);
    // --address may be repeated, with a space or an equals sign before the value, and the
    // addresses keep the order in which they were typed.
    EXPECT_EQ(connect.addresses[0], ManualAddress("127.0.0.1", "5123"));
    EXPECT_EQ(connect.addresses[1], ManualAddress("::1", "5123"));
    EXPECT_TRUE(connect.reconnect);
    EXPECT_TRUE(PhoneArguments::parse({"stream", "7", "--reconnect"}).reconnect);
    EXPECT_EQ(PhoneArguments::parse({"hosts"}).command, PhoneArguments::Command::Hosts);

    EXPECT_NE(usageErrorOf({"connect", "--address", "224.0.0.1"}).find("neither a dialable IP address"), std::string::npos);
    EXPECT_NE(usageErrorOf({"connect", "--address", "mac.local:0"}).find("not a number from 1 to 65535"), std::string::npos);
    EXPECT_NE(usageErrorOf({"connect", "--address", "[]"}).find("no host was given"), std::string::npos);
    EXPECT_NE(usageErrorOf({"ping", "--reconnect"}).find("only for the connect and stream"), std::string::npos);
    EXPECT_NE(usageErrorOf({"connect", "--reconnect=yes"}).find("takes no value"), std::string::npos);
    EXPECT_NE(usageErrorOf({"hosts", "extra"}).find("hosts takes 0"), std::string::npos);
}

} // namespace
} // namespace skarvo
