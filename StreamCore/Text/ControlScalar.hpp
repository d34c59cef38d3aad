// ControlScalar.hpp
//
// The test that keeps control characters out of shortcut keys, typed-character combos and
// user buttons: a tab or a line break is no key of a combo.
#pragma once

#include <string_view>

namespace skarvo {

// True when any scalar of the text has the general category Control (Cc). Format characters
// (Cf, such as U+200D), line and paragraph separators and private-use scalars do not count.
bool containsControlScalar(std::string_view text);

} // namespace skarvo
