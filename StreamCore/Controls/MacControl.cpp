// MacControl.cpp
#include "StreamCore/Controls/MacControl.hpp"

namespace skarvo {
namespace {

// Writes and reads a phone request as a JSON case name with its payload. The order of these names,
// of the Kind enumerators and of the variant's alternatives must agree, because fromJson casts the
// name's index to Kind and kind() casts the variant's index.
constexpr std::array<std::string_view, 4> kMacControlCases{"setVolume", "stepVolume", "setMuted", "media"};

} // namespace

void toJson(JsonOut& out, const MacControl& control) {
    switch (control.kind()) {
    case MacControl::Kind::setVolume:
        out.enumCase("setVolume").encode("_0", std::get<MacControl::SetVolume>(control.value).level);
        return;
    case MacControl::Kind::stepVolume:
        // Keyed "up", unlike the "_0" of the other cases; fromJson reads it under the same name.
        out.enumCase("stepVolume").encode("up", std::get<MacControl::StepVolume>(control.value).up);
        return;
    case MacControl::Kind::setMuted:
        out.enumCase("setMuted").encode("_0", std::get<MacControl::SetMuted>(control.value).muted);
        return;
    case MacControl::Kind::media:
        out.enumCase("media").encode("_0", std::get<MacControl::Media>(control.value).key);
        return;
    }
}

void fromJson(const JsonIn& in, MacControl& control) {
    in.oneCase(kMacControlCases, [&](std::size_t index, const JsonIn& body) {
        switch (static_cast<MacControl::Kind>(index)) {
        // Levels are stored as decoded, so 7 stays 7 until it is applied.
        case MacControl::Kind::setVolume: control = MacControl::setVolume(body.decode<double>("_0")); return;
        case MacControl::Kind::stepVolume: control = MacControl::stepVolume(body.decode<bool>("up")); return;
        case MacControl::Kind::setMuted: control = MacControl::setMuted(body.decode<bool>("_0")); return;
        case MacControl::Kind::media: control = MacControl::media(body.decode<MediaKey>("_0")); return;
        }
    });
}

} // namespace skarvo
