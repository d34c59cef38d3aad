// NamedKey.cpp
#include "StreamCore/Shortcuts/NamedKey.hpp"

namespace skarvo {
namespace {

// Gives each special key its wire name, HID usage and glyph from three parallel tables, and reads
// keys back through the name table. All three must follow NamedKey's declaration order: pageDown
// is position 13 and finds "pageDown", 0x4E and U+21DF there. A key added or moved in one place
// only would shift the entries after it.
constexpr std::array<std::string_view, 26> kNamedKeyNames{
    "escape", "tab",  "returnKey", "delete", "forwardDelete", "space", "left", "right", "up",
    "down",   "home", "end",       "pageUp", "pageDown",      "f1",    "f2",   "f3",    "f4",
    "f5",     "f6",   "f7",        "f8",     "f9",            "f10",   "f11",  "f12"};

constexpr std::array<std::uint16_t, 26> kUsages{
    0x29, 0x2B, 0x28, 0x2A, 0x4C, 0x2C, 0x50, 0x4F, 0x52, 0x51, 0x4A, 0x4D, 0x4B,
    0x4E, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45};

constexpr std::array<std::string_view, 26> kGlyphs{
    "Esc",    "\u21E5", "\u21A9", "\u232B", "\u2326", "\u2423", "\u2190", "\u2192", "\u2191",
    "\u2193", "\u2196", "\u2198", "\u21DE", "\u21DF", "F1",     "F2",     "F3",     "F4",
    "F5",     "F6",     "F7",     "F8",     "F9",     "F10",    "F11",    "F12"};

// Works as an index because the enumerators count from 0 without gaps. For a value beyond 25, at()
// in the callers throws std::out_of_range instead of reading past a table.
std::size_t position(NamedKey key) { return static_cast<std::size_t>(key); }

} // namespace

std::string_view rawValue(NamedKey key) { return kNamedKeyNames.at(position(key)); }

std::optional<NamedKey> namedKeyFromRawValue(std::string_view raw) {
    return enumFromRawValue<NamedKey>(kNamedKeyNames, raw);
}

std::uint16_t hidUsage(NamedKey key) { return kUsages.at(position(key)); }

std::string_view glyph(NamedKey key) { return kGlyphs.at(position(key)); }

void toJson(JsonOut& out, NamedKey key) { encodeRawString(out, key, kNamedKeyNames); }

void fromJson(const JsonIn& in, NamedKey& key) { key = decodeRawString<NamedKey>(in, kNamedKeyNames, "NamedKey"); }

} // namespace skarvo
