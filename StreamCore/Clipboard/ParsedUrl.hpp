// ParsedUrl.hpp
//
// The URL check of shared clipboard URLs. A URL representation is something a paste target may
// open, so only a well-formed URI reference is accepted: ASCII only, every character one the
// URI grammar allows where it stands, percent signs followed by two hex digits. A URL the phone
// got from its own URL type is already in this form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace skarvo {

struct ParsedUrl {
    std::string text;   // the URL as given
    std::string scheme; // empty for a relative reference

    // Nothing when the text is not a well-formed URI reference.
    static std::optional<ParsedUrl> parse(std::string_view text);

    // The scheme is "file", in any case.
    bool isFileURL() const;

    bool operator==(const ParsedUrl&) const = default;
};

} // namespace skarvo
