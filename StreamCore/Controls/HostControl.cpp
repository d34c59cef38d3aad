// HostControl.cpp
#include "StreamCore/Controls/HostControl.hpp"

namespace skarvo {
namespace {

// Writes a control as one named JSON case with a single payload and reads it back. The names here
// have to stay in the order of HostControl::Kind, because fromJson() turns the index of the
// matched name into a Kind. That enum must in turn follow the order of the variant's types, since
// kind() casts the variant's index.
constexpr std::array<std::string_view, 4> kHostControlCases{"setVolume", "stepVolume", "setMuted", "media"};

} // namespace

void toJson(JsonOut& out, const HostControl& control) {
    switch (control.kind()) {
    case HostControl::Kind::setVolume:
        out.enumCase("setVolume").encode("_0", std::get<HostControl::SetVolume>(control.value).level);
        return;
    case HostControl::Kind::stepVolume:
        // This payload is keyed "up" while the other three use "_0"; fromJson() has to read the
        // same keys.
        out.enumCase("stepVolume").encode("up", std::get<HostControl::StepVolume>(control.value).up);
        return;
    case HostControl::Kind::setMuted:
        out.enumCase("setMuted").encode("_0", std::get<HostControl::SetMuted>(control.value).muted);
        return;
    case HostControl::Kind::media:
        out.enumCase("media").encode("_0", std::get<HostControl::Media>(control.value).key);
        return;
    }
}

void fromJson(const JsonIn& in, HostControl& control) {
    in.oneCase(kHostControlCases, [&](std::size_t index, const JsonIn& body) {
        // Index 1 is "stepVolume" and so becomes Kind::stepVolume, whose body holds a bool; with
        // the names reordered, a body would be decoded as another case's payload.
        switch (static_cast<HostControl::Kind>(index)) {
        case HostControl::Kind::setVolume: control = HostControl::setVolume(body.decode<double>("_0")); return;
        case HostControl::Kind::stepVolume: control = HostControl::stepVolume(body.decode<bool>("up")); return;
        case HostControl::Kind::setMuted: control = HostControl::setMuted(body.decode<bool>("_0")); return;
        case HostControl::Kind::media: control = HostControl::media(body.decode<MediaKey>("_0")); return;
        }
    });
}

} // namespace skarvo
