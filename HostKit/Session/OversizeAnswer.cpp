// OversizeAnswer.cpp
#include "HostKit/Session/OversizeAnswer.hpp"

namespace skarvo {

std::optional<ControlMessage> oversizeAnswer(const ControlMessage& unsendable) {
    using K = ControlMessage::Kind;
    switch (unsendable.kind()) {
    // A window list and an overview the phone asked for: the windows could not be listed.
    case K::windowList:
    case K::overview: return ControlMessage{ControlMessage::Error{HostError::windowListFailed()}};
    // As for a catalogue that cannot be read: the request is answered with no apps.
    case K::appList: return ControlMessage{ControlMessage::AppList{AppList{}}};
    default: return std::nullopt;
    }
}

} // namespace skarvo
