// XSettingsReaderTests.cpp
//
// A settings manager's blob read for one string setting: in both byte orders, past settings of
// every type, and never past the end of a blob that is cut short or claims more than it holds.
#include "HostKit/Xdg/XSettingsReader.hpp"
#include "Support/XSettingsBlob.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

using test::XSettingsBlob;

TEST(XSettingsReader, FindsAStringSettingPastTheOthersAndNothingInABrokenBlob) {
    const auto full = [](bool mostSignificantFirst) {
        return XSettingsBlob(mostSignificantFirst)
            .integer("Net/DoubleClickTime", 400)
            .colour("Gtk/Colour")
            .string("Net/ThemeName", "Skarvo-dark")
            .string("Net/IconThemeName", "SkarvoIcons")
            .bytes();
    };
    const std::vector<std::uint8_t> lsb = full(false);
    std::vector<std::uint8_t> unknownType = XSettingsBlob().integer("Net/A", 1).string("Net/IconThemeName", "X").bytes();
    unknownType[12] = 9; // the first setting's type: its size is unknown, so nothing after it can be read
    struct Case {
        const char* name;
        std::vector<std::uint8_t> blob;
        const char* setting;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"least significant byte first", lsb, "Net/IconThemeName", "SkarvoIcons"},
        {"most significant byte first", full(true), "Net/IconThemeName", "SkarvoIcons"},
        {"another string", lsb, "Net/ThemeName", "Skarvo-dark"},
        {"an integer is no string", lsb, "Net/DoubleClickTime", std::nullopt},
        {"absent", lsb, "Net/CursorThemeName", std::nullopt},
        {"empty value", XSettingsBlob().string("Net/IconThemeName", "").bytes(), "Net/IconThemeName", ""},
        {"cut inside the value", {lsb.begin(), lsb.end() - 4}, "Net/IconThemeName", std::nullopt},
        {"cut inside the header", {lsb.begin(), lsb.begin() + 6}, "Net/IconThemeName", std::nullopt},
        {"empty", {}, "Net/IconThemeName", std::nullopt},
        {"claims four billion settings", XSettingsBlob().integer("Net/A", 1).bytes(0xffffffff), "Net/IconThemeName",
         std::nullopt},
        {"claims fewer than it holds", XSettingsBlob().integer("Net/A", 1).string("Net/IconThemeName", "X").bytes(1),
         "Net/IconThemeName", std::nullopt},
        {"a type of unknown size", unknownType, "Net/IconThemeName", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(XSettingsReader::stringIn(c.blob, c.setting), c.expected);
    }
}

} // namespace
} // namespace skarvo
