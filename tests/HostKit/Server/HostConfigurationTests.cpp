// HostConfigurationTests.cpp
#include "HostKit/Core/HostConfiguration.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace skarvo {
namespace {

// Checks how a HostConfiguration takes its values, either from three application arguments or from
// a map of SPIKE_ strings. The environment tests start from a default object, change the field
// they expect to move and compare whole objects, so a key that also touched another field would
// fail. That method depends on equality noticing a change in any one field, which
// EqualityComparesEveryField tries field by field. The last test pins the clipboard names and
// their order.
TEST(HostConfiguration, ApplicationConstructorSetsThreeFieldsAndDefaultsTheRest) {
    // Each argument differs from the default shown at the end of this test (false, no value,
    // false), so an argument that was ignored would fail one of the next three checks.
    const HostConfiguration configuration(true, std::int64_t{30}, true);
    EXPECT_TRUE(configuration.peerToPeer);
    EXPECT_EQ(configuration.expectedFrameRateOverride, std::int64_t{30});
    EXPECT_TRUE(configuration.includesOffScreenWindows);
    // This field and sendsVideoAsDatagrams start out true. Their environment keys therefore switch
    // them off with "0", while the other switches are turned on with "1".
    EXPECT_TRUE(configuration.refinesStillPictures);
    EXPECT_FALSE(configuration.adaptsBitrate);
    EXPECT_FALSE(configuration.loopbackOnly);
    // No value is different from port 0: SPIKE_PORT set to "0" stores a real 0, as the table below
    // expects.
    EXPECT_EQ(configuration.port, std::nullopt);
    EXPECT_EQ(configuration.preferredPort, std::nullopt);
    EXPECT_EQ(configuration.pasteboardName, std::nullopt);
    EXPECT_EQ(configuration.clipboard, ClipboardSettings::defaultSettings);
    EXPECT_FALSE(configuration.treatsRemotePathAsRelayed);
    EXPECT_TRUE(configuration.sendsVideoAsDatagrams);

    // The default constructor must match this call exactly, because the table tests use a default
    // object as their baseline.
    EXPECT_EQ(HostConfiguration(), HostConfiguration(false, std::nullopt, false));
}

TEST(HostConfiguration, EmptyEnvironmentEqualsTheApplicationDefaults) {
    // Here the keys are absent altogether. Keys that are present with an empty value are covered
    // by rows in the next test.
    EXPECT_EQ(HostConfiguration(HostConfiguration::Environment{}), HostConfiguration(false, std::nullopt, false));
}

TEST(HostConfiguration, ReadsEachEnvironmentKey) {
    using Change = std::function<void(HostConfiguration&)>;
    // One row is one environment entry on its own. The expected result is stored as a change
    // instead of a full configuration, so a row names just the field that should move.
    struct Case {
        const char* key;
        const char* value;
        Change expected; // applied to the defaults
    };
    // Marks a value that must be ignored. The constructor is expected to keep the default without
    // throwing and without using a part that could be read: "30fps" leaves the frame rate unset,
    // not 30.
    const auto none = [](HostConfiguration&) {};
    // Switches and clipboard names match the whole string, including case and blanks, so "01" and
    // "Off" change nothing. Numbers take at most one sign and then digits up to the end: "+24"
    // gives 24 and "007" gives 7, but "+-5" and "80 " are dropped. Values out of range are
    // dropped, not clamped: 9223372036854775808 is one above INT64_MAX and 65536 is one above the
    // largest port. "-0" still counts as port 0, while "-1" does not fit.
    const Case cases[] = {
        {"SPIKE_P2P", "1", [](HostConfiguration& c) { c.peerToPeer = true; }},
        {"SPIKE_P2P", "true", none},
        {"SPIKE_P2P", " 1", none},
        {"SPIKE_P2P", "01", none},

        {"SPIKE_EXPECTED_FPS", "60", [](HostConfiguration& c) { c.expectedFrameRateOverride = 60; }},
        {"SPIKE_EXPECTED_FPS", "+24", [](HostConfiguration& c) { c.expectedFrameRateOverride = 24; }},
        {"SPIKE_EXPECTED_FPS", "-5", [](HostConfiguration& c) { c.expectedFrameRateOverride = -5; }},
        {"SPIKE_EXPECTED_FPS", "0", [](HostConfiguration& c) { c.expectedFrameRateOverride = 0; }},
        {"SPIKE_EXPECTED_FPS", "007", [](HostConfiguration& c) { c.expectedFrameRateOverride = 7; }},
        {"SPIKE_EXPECTED_FPS", "9223372036854775807",
         [](HostConfiguration& c) { c.expectedFrameRateOverride = INT64_MAX; }},
        {"SPIKE_EXPECTED_FPS", "-9223372036854775808",
         [](HostConfiguration& c) { c.expectedFrameRateOverride = INT64_MIN; }},
        {"SPIKE_EXPECTED_FPS", "9223372036854775808", none},
        {"SPIKE_EXPECTED_FPS", "-9223372036854775809", none},
        {"SPIKE_EXPECTED_FPS", "30fps", none},
        {"SPIKE_EXPECTED_FPS", "", none},
        {"SPIKE_EXPECTED_FPS", "+", none},
        {"SPIKE_EXPECTED_FPS", "-", none},
        {"SPIKE_EXPECTED_FPS", "+-5", none},
        {"SPIKE_EXPECTED_FPS", " 30", none},
        {"SPIKE_EXPECTED_FPS", "3.5", none},

        {"SPIKE_ALL_WINDOWS", "1", [](HostConfiguration& c) { c.includesOffScreenWindows = true; }},
        {"SPIKE_ALL_WINDOWS", "yes", none},

        {"SPIKE_LOOPBACK", "1", [](HostConfiguration& c) { c.loopbackOnly = true; }},
        {"SPIKE_LOOPBACK", "2", none},

        {"SPIKE_PORT", "8443", [](HostConfiguration& c) { c.port = 8443; }},
        {"SPIKE_PORT", "+8443", [](HostConfiguration& c) { c.port = 8443; }},
        {"SPIKE_PORT", "65535", [](HostConfiguration& c) { c.port = 65535; }},
        {"SPIKE_PORT", "0", [](HostConfiguration& c) { c.port = 0; }},
        {"SPIKE_PORT", "-0", [](HostConfiguration& c) { c.port = 0; }},
        {"SPIKE_PORT", "-000", [](HostConfiguration& c) { c.port = 0; }},
        {"SPIKE_PORT", "65536", none},
        {"SPIKE_PORT", "-1", none},
        {"SPIKE_PORT", "-", none},
        {"SPIKE_PORT", "+", none},
        {"SPIKE_PORT", "port", none},
        {"SPIKE_PORT", "80 ", none},
        {"SPIKE_PORT", "", none},

        {"SPIKE_PASTEBOARD", "skarvo-test", [](HostConfiguration& c) { c.pasteboardName = "skarvo-test"; }},
        {"SPIKE_PASTEBOARD", " ", [](HostConfiguration& c) { c.pasteboardName = " "; }},
        {"SPIKE_PASTEBOARD", "", none},

        {"SPIKE_CLIPBOARD", "off", [](HostConfiguration& c) { c.clipboard = ClipboardSettings::off; }},
        {"SPIKE_CLIPBOARD", "request",
         [](HostConfiguration& c) { c.clipboard = {true, ClipboardSettings::HostToPhone::onRequest}; }},
        {"SPIKE_CLIPBOARD", "copy",
         [](HostConfiguration& c) { c.clipboard = {true, ClipboardSettings::HostToPhone::afterPhoneCopy}; }},
        {"SPIKE_CLIPBOARD", "every",
         [](HostConfiguration& c) { c.clipboard = {true, ClipboardSettings::HostToPhone::everyCopy}; }},
        {"SPIKE_CLIPBOARD", "Off", none},
        {"SPIKE_CLIPBOARD", "", none},

        {"SPIKE_STILL_REFRESH", "0", [](HostConfiguration& c) { c.refinesStillPictures = false; }},
        {"SPIKE_STILL_REFRESH", "00", none},
        {"SPIKE_STILL_REFRESH", "false", none},
        {"SPIKE_STILL_REFRESH", "", none},

        {"SPIKE_ADAPTIVE_BITRATE", "1", [](HostConfiguration& c) { c.adaptsBitrate = true; }},
        {"SPIKE_ADAPTIVE_BITRATE", "on", none},

        {"SPIKE_REMOTE_AS_RELAYED", "1", [](HostConfiguration& c) { c.treatsRemotePathAsRelayed = true; }},
        {"SPIKE_REMOTE_AS_RELAYED", "", none},

        {"SPIKE_VIDEO_DATAGRAMS", "0", [](HostConfiguration& c) { c.sendsVideoAsDatagrams = false; }},
        {"SPIKE_VIDEO_DATAGRAMS", "", none},
        {"SPIKE_VIDEO_DATAGRAMS", " 0", none},

        {"SPIKE_UNKNOWN", "1", none},
        {"spike_p2p", "1", none},
    };
    for (const Case& c : cases) {
        // The value is put in quotes so that a failing row with an empty string or a stray blank
        // can be told from its neighbours.
        SCOPED_TRACE(std::string(c.key) + "=\"" + c.value + "\"");
        HostConfiguration expected;
        c.expected(expected);
        // Comparing the full object also catches a key that sets its own field correctly but
        // disturbs a second one.
        EXPECT_EQ(HostConfiguration(HostConfiguration::Environment{{c.key, c.value}}), expected);
    }
}

TEST(HostConfiguration, ReadsAllKeysTogetherAndNeverSetsAPreferredPort) {
    // Each value here moves its field away from the default, so a key that got lost among the
    // others would show up in the comparison.
    const HostConfiguration::Environment environment{
        {"SPIKE_P2P", "1"},          {"SPIKE_EXPECTED_FPS", "90"},     {"SPIKE_ALL_WINDOWS", "1"},
        {"SPIKE_LOOPBACK", "1"},     {"SPIKE_PORT", "7000"},           {"SPIKE_PASTEBOARD", "board"},
        {"SPIKE_CLIPBOARD", "every"}, {"SPIKE_STILL_REFRESH", "0"},    {"SPIKE_ADAPTIVE_BITRATE", "1"},
        {"SPIKE_REMOTE_AS_RELAYED", "1"}, {"SPIKE_VIDEO_DATAGRAMS", "0"},
    };
    // The constructor covers the first three keys and the assignments below cover the other eight.
    // preferredPort is left alone on purpose, since no key is expected to fill it.
    HostConfiguration expected(true, std::int64_t{90}, true);
    expected.loopbackOnly = true;
    expected.port = 7000;
    expected.pasteboardName = "board";
    expected.clipboard = {true, ClipboardSettings::HostToPhone::everyCopy};
    expected.refinesStillPictures = false;
    expected.adaptsBitrate = true;
    expected.treatsRemotePathAsRelayed = true;
    expected.sendsVideoAsDatagrams = false;

    const HostConfiguration configuration(environment);
    EXPECT_EQ(configuration, expected);
    // SPIKE_PORT fills port, the fixed one. A preferred port has to be set in code, as the
    // lifecycle tests do.
    EXPECT_EQ(configuration.preferredPort, std::nullopt);
}

TEST(HostConfiguration, EqualityComparesEveryField) {
    using Change = std::function<void(HostConfiguration&)>;
    // Each change must leave the default value, or the row would prove nothing. The optional
    // fields are set to 0 or an empty string, so a comparison that treated "no value" as zero or
    // empty would be caught. A new field in the configuration needs a row here.
    const std::pair<const char*, Change> changes[] = {
        {"peerToPeer", [](HostConfiguration& c) { c.peerToPeer = true; }},
        {"expectedFrameRateOverride", [](HostConfiguration& c) { c.expectedFrameRateOverride = 0; }},
        {"includesOffScreenWindows", [](HostConfiguration& c) { c.includesOffScreenWindows = true; }},
        {"refinesStillPictures", [](HostConfiguration& c) { c.refinesStillPictures = false; }},
        {"adaptsBitrate", [](HostConfiguration& c) { c.adaptsBitrate = true; }},
        {"loopbackOnly", [](HostConfiguration& c) { c.loopbackOnly = true; }},
        {"port", [](HostConfiguration& c) { c.port = 0; }},
        {"preferredPort", [](HostConfiguration& c) { c.preferredPort = 0; }},
        {"pasteboardName empty vs none", [](HostConfiguration& c) { c.pasteboardName = ""; }},
        {"clipboard", [](HostConfiguration& c) { c.clipboard = ClipboardSettings::off; }},
        {"treatsRemotePathAsRelayed", [](HostConfiguration& c) { c.treatsRemotePathAsRelayed = true; }},
        {"sendsVideoAsDatagrams", [](HostConfiguration& c) { c.sendsVideoAsDatagrams = false; }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        HostConfiguration changed;
        change(changed);
        EXPECT_NE(changed, HostConfiguration());
    }
}

TEST(HostConfiguration, SpikeClipboardNamesMatchExactlyInOrder) {
    EXPECT_EQ(clipboardSettingsForSpikeName("off"), ClipboardSettings::off);
    // The name "copy" stands for the default, so setting SPIKE_CLIPBOARD to it gives the same
    // result as not setting the key.
    EXPECT_EQ(clipboardSettingsForSpikeName("copy"), ClipboardSettings::defaultSettings);
    // An unknown name gives no value instead of "off". That lets the environment constructor keep
    // its default for "Off" in the table above and not turn the clipboard off.
    EXPECT_EQ(clipboardSettingsForSpikeName("OFF"), std::nullopt);
    EXPECT_EQ(clipboardSettingsForSpikeName("every "), std::nullopt);
    // This has to be an ASSERT: the lines below index up to 3, and a shorter table would be read
    // past its end.
    ASSERT_EQ(kClipboardSettingsSpikeNames.size(), 4u);
    EXPECT_EQ(kClipboardSettingsSpikeNames[0].first, "off");
    EXPECT_EQ(kClipboardSettingsSpikeNames[1].first, "request");
    EXPECT_EQ(kClipboardSettingsSpikeNames[2].first, "copy");
    EXPECT_EQ(kClipboardSettingsSpikeNames[3].first, "every");
}

} // namespace
} // namespace skarvo
