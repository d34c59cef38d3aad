// ControlScalar.cpp
#include "StreamCore/Text/ControlScalar.hpp"

#include "StreamCore/Text/UnicodeText.hpp"

namespace skarvo {

// Asks UnicodeText for a Cc scalar, stopping at the first; empty text gives false.
bool containsControlScalar(std::string_view text) {
    return UnicodeText::containsGeneralCategory(text, GeneralCategory::control);
}

} // namespace skarvo
