// ClipboardMarks.cpp
#include "StreamCore/Clipboard/ClipboardMarks.hpp"

#include <set>

namespace skarvo {

// Collects the marks whose identifiers appear in the list, ignoring unknown ones, and carries the
// set through JSON as its raw 8-bit number.
ClipboardMarks ClipboardMarks::fromTypeIdentifiers(const std::vector<std::string>& identifiers) {
    // Holds views into the caller's strings, which outlive this set.
    const std::set<std::string_view> present(identifiers.begin(), identifiers.end());
    ClipboardMarks marks;
    for (const auto& [identifier, mark] : typeIdentifiers)
        if (present.contains(identifier))
            marks.insert(mark);
    return marks;
}

void toJson(JsonOut& out, const ClipboardMarks& marks) { out.set(marks.rawValue); }

void fromJson(const JsonIn& in, ClipboardMarks& marks) { marks = ClipboardMarks(in.as<std::uint8_t>()); }

} // namespace skarvo
