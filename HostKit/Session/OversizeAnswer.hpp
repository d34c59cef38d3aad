// OversizeAnswer.hpp
//
// What the phone hears in place of a message too large for one frame (a window list of
// thousands of windows, say): no phone reads a frame above the format's limit, so such a
// message is never written. The request that produced it gets the answer it has for a
// failure; a message no request waits for is left out.
#pragma once

#include "StreamCore/Messages/ControlMessage.hpp"

#include <optional>

namespace skarvo {

std::optional<ControlMessage> oversizeAnswer(const ControlMessage& unsendable);

} // namespace skarvo
