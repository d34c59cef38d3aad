// PeerName.cpp
#include "StreamCore/Text/PeerName.hpp"

#include "StreamCore/Text/UnicodeText.hpp"

namespace skarvo {

std::string PeerName::sanitized(std::string_view name, std::size_t limit) {
    const std::string kept = UnicodeText::removingScalars(name, [](char32_t scalar) {
        switch (UnicodeText::generalCategory(scalar)) {
        case GeneralCategory::control:
        case GeneralCategory::lineSeparator:
        case GeneralCategory::paragraphSeparator: return true;
        default: return UnicodeText::isBidiControl(scalar);
        }
    });
    // Trimmed are spaces and tabs only; line breaks were removed above with the controls.
    const std::string trimmed = UnicodeText::trimmingScalars(kept, [](char32_t scalar) {
        return scalar == U'\t' || UnicodeText::generalCategory(scalar) == GeneralCategory::spaceSeparator;
    });
    return UnicodeText::prefixFittingUTF8Bytes(trimmed, limit);
}

} // namespace skarvo
