// KeyMap.cpp
#include "StreamCore/Input/KeyMap.hpp"

#include <array>

namespace skarvo {
namespace {

// Translates keyboard usages by direct indexing into a table that is filled at compile time from
// one list of pairs. The list must stay in ascending usage order because pairs() exposes it as it
// stands. Its declared size must match the entries, since a spare {0, 0} pair would give usage 0 a
// key.
constexpr std::array<KeyMap::Pair, 83> kPairs{{
    {4, 0},    {5, 11},   {6, 8},    {7, 2},    {8, 14},   {9, 3},    {10, 5},   {11, 4},   {12, 34},
    {13, 38},  {14, 40},  {15, 37},  {16, 46},  {17, 45},  {18, 31},  {19, 35},  {20, 12},  {21, 15},
    {22, 1},   {23, 17},  {24, 32},  {25, 9},   {26, 13},  {27, 7},   {28, 16},  {29, 6},   {30, 18},
    {31, 19},  {32, 20},  {33, 21},  {34, 23},  {35, 22},  {36, 26},  {37, 28},  {38, 25},  {39, 29},
    {40, 36},  {41, 53},  {42, 51},  {43, 48},  {44, 49},  {45, 27},  {46, 24},  {47, 33},  {48, 30},
    {49, 42},  {51, 41},  {52, 39},  {53, 50},  {54, 43},  {55, 47},  {56, 44},  {57, 57},  {58, 122},
    {59, 120}, {60, 99},  {61, 118}, {62, 96},  {63, 97},  {64, 98},  {65, 100}, {66, 101}, {67, 109},
    {68, 103}, {69, 111}, {74, 115}, {75, 116}, {76, 117}, {77, 119}, {78, 121}, {79, 124}, {80, 123},
    {81, 125}, {82, 126}, {100, 10}, {224, 59}, {225, 56}, {226, 58}, {227, 55}, {228, 62}, {229, 60},
    {230, 61}, {231, 54},
}};

// Usages 0…231 to virtual key + 1 (0: none), built at compile time from the pairs.
constexpr std::array<std::uint8_t, 232> kByUsage = [] {
    std::array<std::uint8_t, 232> table{};
    // The added 1 keeps virtual key 0 apart from an empty slot: usage 4 stores 1 and reads back as
    // 0, while usage 50 stores 0 and gives nothing.
    for (const KeyMap::Pair& pair : kPairs)
        table[pair.first] = static_cast<std::uint8_t>(pair.second + 1);
    return table;
}();

} // namespace

std::optional<std::uint16_t> KeyMap::macVirtualKey(std::uint16_t hidUsage) {
    // The bound is tested first because a usage can be as large as 65535.
    if (hidUsage >= kByUsage.size() || kByUsage[hidUsage] == 0)
        return std::nullopt;
    return static_cast<std::uint16_t>(kByUsage[hidUsage] - 1);
}

std::span<const KeyMap::Pair> KeyMap::pairs() { return kPairs; }

std::optional<Modifiers> KeyMap::modifierForUsage(std::uint16_t hidUsage) {
    // Left and right keys share one modifier here but keep separate virtual keys: 224 and 228 both
    // give control, yet map to 59 and 62.
    switch (hidUsage) {
    case 224:
    case 228: return Modifiers::control;
    case 225:
    case 229: return Modifiers::shift;
    case 226:
    case 230: return Modifiers::option;
    case 227:
    case 231: return Modifiers::command;
    default: return std::nullopt;
    }
}

} // namespace skarvo
