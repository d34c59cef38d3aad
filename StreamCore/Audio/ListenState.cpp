// ListenState.cpp
#include "StreamCore/Audio/ListenState.hpp"

#include "StreamCore/Text/PeerName.hpp"

namespace skarvo {

// Builds failed states, cleans a reported state and carries states through JSON. Cleaning is a
// separate step: fromJson takes the fields as they come, without checking that they fit together,
// until sanitized is called.
ListenState ListenState::failed(ListenFailure failure) {
    ListenState state;
    state.failure = failure;
    return state;
}

ListenState ListenState::sanitized() const {
    std::optional<ListenSource> cleanSource = source;
    if (cleanSource) {
        if (const std::string* name = cleanSource->appName())
            cleanSource = ListenSource::app(PeerName::sanitized(*name, maxNameBytes));
    }
    // Tested before the format, so an off state without a format keeps its own failure, or none,
    // instead of turning into encoderFailed.
    if (!isOn)
        return failure ? failed(*failure) : off();
    // The phone's player is built for the one standard format: anything else cannot be played.
    if (!format || !format->isPlayable())
        return failed(ListenFailure::encoderFailed);
    // The failure is dropped here, so a cleaned state never has both isOn and a failure.
    return ListenState{true, std::move(cleanSource), format, isMacMuted, std::nullopt};
}

void toJson(JsonOut& out, const ListenState& state) {
    out.encode("isOn", state.isOn);
    out.encodeIfPresent("source", state.source);
    out.encodeIfPresent("format", state.format);
    out.encode("isMacMuted", state.isMacMuted);
    out.encodeIfPresent("failure", state.failure);
}

void fromJson(const JsonIn& in, ListenState& state) {
    state.isOn = in.decode<bool>("isOn");
    state.source = in.decodeIfPresent<ListenSource>("source");
    state.format = in.decodeIfPresent<AudioFormat>("format");
    state.isMacMuted = in.decode<bool>("isMacMuted");
    state.failure = in.decodeIfPresent<ListenFailure>("failure");
}

} // namespace skarvo
