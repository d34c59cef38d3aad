// XkbKeyCodes.cpp
#include "HostKit/Keyboard/XkbKeyCodes.hpp"

#include <array>

namespace skarvo {
namespace {

constexpr std::uint32_t kEvdevToX = 8;

// Virtual key → evdev code; 0 where the PC keyboard has no such key.
constexpr std::array<std::uint16_t, 127> kEvdev{
    30,  31,  32,  33,  35,  34,  44,  45,  46,  47,  // 0-9: a s d f h g z x c v
    86,  48,  16,  17,  18,  19,  21,  20,  2,   3,   // 10-19: ISO key, b q w e r y t 1 2
    4,   5,   7,   6,   13,  10,  8,   12,  9,   11,  // 20-29: 3 4 6 5 = 9 7 - 8 0
    27,  24,  22,  26,  23,  25,  28,  38,  36,  40,  // 30-39: ] o u [ i p return l j '
    37,  39,  43,  51,  53,  49,  50,  52,  15,  57,  // 40-49: k ; \ , / n m . tab space
    41,  14,  0,   1,   126, 125, 42,  58,  56,  29,  // 50-59: ` backspace - esc rcmd cmd shift caps opt ctrl
    54,  100, 97,  0,   187, 83,  0,   55,  0,   78,  // 60-69: rshift ropt rctrl fn f17 kp. - kp* - kp+
    0,   69,  115, 114, 113, 98,  96,  0,   74,  188, // 70-79: - clear vol+ vol- mute kp/ kpenter - kp- f18
    189, 117, 82,  79,  80,  81,  75,  76,  77,  71,  // 80-89: f19 kp= kp0 kp1 kp2 kp3 kp4 kp5 kp6 kp7
    190, 72,  73,  124, 89,  121, 63,  64,  65,  61,  // 90-99: f20 kp8 kp9 yen ro kpcomma f5 f6 f7 f3
    66,  67,  0,   87,  0,   183, 186, 184, 0,   68,  // 100-109: f8 f9 - f11 - f13 f16 f14 - f10
    0,   88,  0,   185, 110, 102, 104, 111, 62,  107, // 110-119: - f12 - f15 help home pgup fwddel f4 end
    60,  109, 59,  105, 106, 108, 103,                // 120-126: f2 pgdn f1 left right down up
};

} // namespace

std::optional<std::uint16_t> evdevCode(std::uint16_t macVirtualKey) {
    if (macVirtualKey >= kEvdev.size() || kEvdev[macVirtualKey] == 0)
        return std::nullopt;
    return kEvdev[macVirtualKey];
}

std::optional<std::uint32_t> xKeyCode(std::uint16_t macVirtualKey) {
    const std::optional<std::uint16_t> code = evdevCode(macVirtualKey);
    if (!code)
        return std::nullopt;
    return *code + kEvdevToX;
}

} // namespace skarvo
