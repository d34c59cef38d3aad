// DesktopEntry.cpp
#include "StreamCore/Overview/DesktopEntry.hpp"

namespace skarvo {
namespace {

// Reads the main group of a desktop entry into a map of raw values and hands them out as strings,
// translated strings, booleans or lists. `parse` goes through the text once and stores the values
// still escaped, because a list has to be split before its "\;" is undone, while a string is
// unescaped in one go. `localized` builds keys such as "Name[de]" from the locales it gets, in the
// order `localeVariants` produces.
constexpr std::string_view kMainGroup = "Desktop Entry";

// The result is a view into the argument's text. Carriage returns are cut too, so lines ending in
// CR LF read like the others.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Key names are A-Za-z0-9- with an optional [locale] suffix; anything else is not a key line.
bool isKey(std::string_view key) {
    // Without a bracket `find` gives npos, and `substr` then takes the whole key as the name.
    const auto bracket = key.find('[');
    const std::string_view name = key.substr(0, bracket);
    if (name.empty())
        return false;
    for (const char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    if (bracket == std::string_view::npos)
        return true;
    // The locale must not be empty, and the first ']' must be the last character. "Name[de]" has 8
    // characters with the bracket at 4 and passes; "Name[]" has 6, which is not more than 4 + 2,
    // and fails.
    return key.size() > bracket + 2 && key.back() == ']' && key.find(']') == key.size() - 1;
}

// The string escapes; `keepSemicolon` leaves "\;" alone for a list split after.
std::string unescaped(std::string_view raw, bool keepSemicolon) {
    std::string text;
    text.reserve(raw.size());
    for (std::size_t at = 0; at < raw.size(); ++at) {
        // A backslash at the very end has nothing to escape and is kept as text.
        if (raw[at] != '\\' || at + 1 == raw.size()) {
            text.push_back(raw[at]);
            continue;
        }
        const char next = raw[++at];
        switch (next) {
        case 's': text.push_back(' '); break;
        case 'n': text.push_back('\n'); break;
        case 't': text.push_back('\t'); break;
        case 'r': text.push_back('\r'); break;
        case '\\': text.push_back('\\'); break;
        case ';':
            // The backslash goes back in so that `list` can tell this semicolon from a separator.
            if (keepSemicolon)
                text.push_back('\\');
            text.push_back(';');
            break;
        default: // an unknown escape stays as written
            text.push_back('\\');
            text.push_back(next);
        }
    }
    return text;
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::parse(std::string_view text) {
    DesktopEntry entry;
    bool inMain = false;
    bool sawMain = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        // The last line may lack its newline; the remaining text is then set to empty, which ends
        // the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // A header that is not closed leaves the current group in force.
            if (line.back() != ']')
                continue;
            // A lone "[" was skipped above, so the line has at least two characters and the
            // subtraction cannot wrap.
            const std::string_view group = line.substr(1, line.size() - 2);
            if (!sawMain && group != kMainGroup)
                return std::nullopt;
            if (group == kMainGroup && sawMain)
                break; // a second main group is malformed; the first one stands
            inMain = group == kMainGroup;
            sawMain = sawMain || inMain;
            continue;
        }
        // This skips the lines of other groups and also those before the first header.
        if (!inMain)
            continue;
        // Only the first '=' separates, so "Exec=env A=1 app" keeps "env A=1 app" as its value.
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = trimmed(line.substr(0, equals));
        if (!isKey(key))
            continue;
        // `emplace` leaves an existing key alone, which is how the first value wins. Key and value
        // are copied, so the entry does not need the parsed text afterwards.
        entry.values_.emplace(std::string(key), std::string(trimmed(line.substr(equals + 1))));
    }
    if (!sawMain)
        return std::nullopt;
    return entry;
}

std::optional<std::string> DesktopEntry::string(std::string_view key) const {
    const auto found = values_.find(key);
    if (found == values_.end())
        return std::nullopt;
    return unescaped(found->second, false);
}

std::optional<std::string> DesktopEntry::localized(std::string_view key, const std::vector<std::string>& locales) const {
    for (const std::string& locale : locales)
        if (std::optional<std::string> value = string(std::string(key) + "[" + locale + "]"))
            return value;
    return string(key);
}

// An absent key gives an empty optional, which never equals the text.
bool DesktopEntry::flag(std::string_view key) const { return string(key) == "true"; }

std::vector<std::string> DesktopEntry::list(std::string_view key) const {
    const auto found = values_.find(key);
    if (found == values_.end())
        return {};
    // Unescaping comes first but leaves "\;" in place, so the raw value "a\;b;;c;" gives "a;b" and
    // "c".
    const std::string text = unescaped(found->second, true);
    std::vector<std::string> values;
    std::string value;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\\' && at + 1 < text.size() && text[at + 1] == ';') {
            value.push_back(';');
            ++at;
        } else if (text[at] == ';') {
            if (!value.empty())
                values.push_back(std::move(value));
            // The value may just have been moved from, so it is cleared before it is filled again.
            value.clear();
        } else {
            value.push_back(text[at]);
        }
    }
    // The last value needs no closing semicolon.
    if (!value.empty())
        values.push_back(std::move(value));
    return values;
}

std::vector<std::string> DesktopEntry::localeVariants(std::string_view locale) {
    // The modifier is cut off before the encoding, since it stands behind it. "de_AT.UTF-8@euro"
    // leaves "@euro" and "de_AT", and gives "de_AT@euro", "de_AT", "de@euro" and "de".
    const auto at = locale.find('@');
    const std::string modifier = at == std::string_view::npos ? std::string() : std::string(locale.substr(at));
    std::string_view rest = locale.substr(0, at);
    rest = rest.substr(0, rest.find('.'));
    const auto underscore = rest.find('_');
    const std::string language(rest.substr(0, underscore));
    // These locales have no translations to try, so `localized` goes straight to the plain key.
    // The encoding is already gone, so "C.UTF-8" ends here too.
    if (language.empty() || language == "C" || language == "POSIX")
        return {};
    std::vector<std::string> variants;
    if (underscore != std::string_view::npos) {
        const std::string country = language + std::string(rest.substr(underscore));
        if (!modifier.empty())
            variants.push_back(country + modifier);
        variants.push_back(country);
    }
    if (!modifier.empty())
        variants.push_back(language + modifier);
    variants.push_back(language);
    return variants;
}

} // namespace skarvo
