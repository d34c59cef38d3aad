// DisplayCheck.hpp
//
// Whether an X server answers before Qt is started: without one Qt aborts with a long complaint,
// and the user should get one line and a non-zero exit instead.
#pragma once

#include <optional>
#include <string>

namespace skarvo {

// Nothing when the X server named by DISPLAY accepts a connection; otherwise the reason, one line.
std::optional<std::string> missingDisplayReason();

} // namespace skarvo
