// HostConfiguration.cpp
//
// The "SPIKE_" values are compared as exact texts: only "1" switches a flag on, only "0"
// switches a default-on flag off, and numbers admit no spaces or trailing characters.
#include "HostKit/Core/HostConfiguration.hpp"

#include <charconv>
#include <limits>

namespace skarvo {
namespace {

// Turns a dictionary of text keys into a configuration, one key at a time and independent of the
// others. The number parsers first check the shape of the whole text, then let std::from_chars
// convert it and report overflow, so unusable text becomes none and never a partial value. Flags
// are compared as exact texts and clipboard names are looked up in a fixed table. The helpers keep
// no state, so the result depends only on the dictionary.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Empty text is refused first; otherwise a lone "-" would read as 0 in parseUnsigned16.
bool allDigits(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (!isDigit(c))
            return false;
    return true;
}

// A decimal signed 64-bit integer: an optional "+" or "-", at least one digit, nothing else,
// no overflow.
std::optional<std::int64_t> parseSigned64(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    // Stops a second sign: "+-5" would otherwise lose its "+" and be read as -5. It also means
    // `text` is not empty when front() is called below.
    if (!allDigits(digits))
        return std::nullopt;
    // from_chars takes a "-" itself but not a "+".
    const std::string_view number = text.front() == '+' ? digits : text;
    std::int64_t value = 0;
    // A "-" is still part of `number`, so "-9223372036854775808" fits, while the same digits
    // without the sign are out of range and give none.
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    return value;
}

// A decimal unsigned 16-bit integer: at least one digit, optionally after a "+"; a "-" is
// accepted only before a number that is zero.
std::optional<std::uint16_t> parseUnsigned16(std::string_view text) {
    // For unsigned types from_chars takes no "-", so it is handled here: "-0" and "-000" give 0,
    // "-1" and "-" give none.
    if (!text.empty() && text.front() == '-') {
        text.remove_prefix(1);
        if (!allDigits(text) || text.find_first_not_of('0') != std::string_view::npos)
            return std::nullopt;
        return std::uint16_t{0};
    }
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (!allDigits(text))
        return std::nullopt;
    std::uint16_t value = 0;
    // "65535" is the largest value that fits and "0080" gives 80; "65536" is reported as out of
    // range and gives none.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The pointer refers into `environment` and holds only while that entry exists; null means the key
// is missing.
const std::string* find(const HostConfiguration::Environment& environment, const char* key) {
    const auto found = environment.find(key);
    return found == environment.end() ? nullptr : &found->second;
}

bool isOne(const HostConfiguration::Environment& environment, const char* key) {
    const std::string* value = find(environment, key);
    return value != nullptr && *value == "1";
}

// A missing key counts as on, and so does any text but "0", such as "false".
bool isNotZero(const HostConfiguration::Environment& environment, const char* key) {
    const std::string* value = find(environment, key);
    return value == nullptr || *value != "0";
}

} // namespace

HostConfiguration::HostConfiguration(bool peerToPeerLinks, std::optional<std::int64_t> frameRateOverride,
                                     bool offScreenWindows)
    : peerToPeer(peerToPeerLinks), expectedFrameRateOverride(frameRateOverride),
      includesOffScreenWindows(offScreenWindows) {}

// Fields not assigned here keep the defaults of their declarations.
HostConfiguration::HostConfiguration(const Environment& environment) {
    peerToPeer = isOne(environment, "SPIKE_P2P");
    if (const std::string* value = find(environment, "SPIKE_EXPECTED_FPS"))
        expectedFrameRateOverride = parseSigned64(*value);
    includesOffScreenWindows = isOne(environment, "SPIKE_ALL_WINDOWS");
    loopbackOnly = isOne(environment, "SPIKE_LOOPBACK");
    // "0" gives a port that is set to 0, which differs from none; "70000" gives none.
    if (const std::string* value = find(environment, "SPIKE_PORT"))
        port = parseUnsigned16(*value);
    // An empty name counts as missing, so the field stays none.
    if (const std::string* value = find(environment, "SPIKE_PASTEBOARD"); value != nullptr && !value->empty())
        pasteboardName = *value;
    if (const std::string* value = find(environment, "SPIKE_CLIPBOARD"))
        clipboard = clipboardSettingsForSpikeName(*value).value_or(ClipboardSettings::defaultSettings);
    refinesStillPictures = isNotZero(environment, "SPIKE_STILL_REFRESH");
    adaptsBitrate = isOne(environment, "SPIKE_ADAPTIVE_BITRATE");
    treatsRemotePathAsRelayed = isOne(environment, "SPIKE_REMOTE_AS_RELAYED");
    sendsVideoAsDatagrams = isNotZero(environment, "SPIKE_VIDEO_DATAGRAMS");
}

// Walks the table in order and returns a copy of the first match.
std::optional<ClipboardSettings> clipboardSettingsForSpikeName(std::string_view name) {
    for (const auto& [spikeName, settings] : kClipboardSettingsSpikeNames)
        if (spikeName == name)
            return settings;
    return std::nullopt;
}

} // namespace skarvo
