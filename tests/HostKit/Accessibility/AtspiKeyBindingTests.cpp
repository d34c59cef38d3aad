// AtspiKeyBindingTests.cpp
//
// Accelerators as GTK and Qt tell them over the accessibility bus, read into the character and
// menu modifier bits the shortcut plans compare.
#include "HostKit/Accessibility/AtspiKeyBinding.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

constexpr int kShift = 1;
constexpr int kOption = 2;
constexpr int kNoCommand = 8;

TEST(AtspiKeyBinding, ReadsTheAcceleratorField) {
    struct Case {
        const char* binding;
        std::optional<MenuAccelerator> expected;
    };
    const Case cases[] = {
        // mnemonic;path;accelerator: only the accelerator counts.
        {"s;<Alt>f:s;<Control>s", MenuAccelerator{"s", 0}},
        {";;<Primary>n", MenuAccelerator{"n", 0}},
        {";;<Primary><Shift>s", MenuAccelerator{"s", kShift}},
        {";;<Shift><Primary>S", MenuAccelerator{"s", kShift}},
        {";;<Primary><Alt>d", MenuAccelerator{"d", kOption}},
        {";;<Alt>x", MenuAccelerator{"x", kOption | kNoCommand}},
        {";;x", MenuAccelerator{"x", kNoCommand}},
        // Keysym names type their character; one GTK spells ø as "ooblique".
        {";;<Primary>plus", MenuAccelerator{"+", 0}},
        {";;<Primary><Shift>ooblique", MenuAccelerator{"ø", kShift}},
        {";;<Primary>bracketleft", MenuAccelerator{"[", 0}},
        {";;<Control>ø", MenuAccelerator{"ø", 0}},
        // The other spelling.
        {"Ctrl+Shift+S", MenuAccelerator{"s", kShift}},
        {";;Ctrl+O", MenuAccelerator{"o", 0}},
        {";;Ctrl++", MenuAccelerator{"+", 0}},
        {";;Alt+Shift+3", MenuAccelerator{"3", kShift | kOption | kNoCommand}},
        // No accelerator, only a mnemonic.
        {"s;<Alt>f:s;", std::nullopt},
        {"", std::nullopt},
        {";;", std::nullopt},
        {"s;", std::nullopt},
        // Named keys are never pressed through a menu.
        {";;<Primary>F5", std::nullopt},
        {";;Delete", std::nullopt},
        {";;<Control>Return", std::nullopt},
        {";;<Control>space", std::nullopt},
        // Keys the phone cannot send with.
        {";;<Super>e", std::nullopt},
        {";;<Primary><Hyper>e", std::nullopt},
        {";;Meta+E", std::nullopt},
        {";;<Gadget>e", std::nullopt},
        // Broken.
        {";;<Primary", std::nullopt},
        {";;<Primary>nosuchkeyname", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.binding);
        EXPECT_EQ(menuAccelerator(c.binding), c.expected);
    }
}

} // namespace
} // namespace skarvo
