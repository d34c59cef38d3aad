// DesktopEntry.hpp
//
// The main group ("Desktop Entry") of a desktop entry file, read as the desktop entry format
// lays it out: `[Group]` headers, `Key=Value` and `Key[locale]=Value` lines, comments and blank
// lines. Only the main group is kept: the actions' groups say nothing about the app itself.
// Malformed lines are skipped, as desktops do, so one stray line does not hide an app. A key
// that repeats keeps its first value.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skarvo {

class DesktopEntry {
public:
    // None when the text has no main group, or a group comes before it (the format requires
    // the main group first).
    static std::optional<DesktopEntry> parse(std::string_view text);

    // The value of a string key with its escapes (\s \n \t \r \\) undone; none when absent.
    std::optional<std::string> string(std::string_view key) const;
    // The value for the first of the locales (most wanted first, as `localeVariants` gives
    // them) that the entry translates, else the untranslated value.
    std::optional<std::string> localized(std::string_view key, const std::vector<std::string>& locales) const;
    // A boolean key: true only for the text "true" (anything else, or absence, is false).
    bool flag(std::string_view key) const;
    // A list key: values separated by ';' (an escaped "\;" stays in its value), empty ones dropped.
    std::vector<std::string> list(std::string_view key) const;

    // The keys to try for a locale such as "de_AT.UTF-8@euro", most specific first:
    // lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang; the encoding never counts.
    static std::vector<std::string> localeVariants(std::string_view locale);

private:
    std::map<std::string, std::string, std::less<>> values_; // key (with its [locale]) → raw value
};

} // namespace skarvo
