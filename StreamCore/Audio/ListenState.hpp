// ListenState.hpp
//
// What the Host reports about listening, after every change: whether sound is flowing, from
// where, in which format, whether the Host's speakers are silenced, and why listening ended
// when it ended by failure.
#pragma once

#include "StreamCore/Audio/AudioFormat.hpp"
#include "StreamCore/Audio/ListenFailure.hpp"
#include "StreamCore/Audio/ListenSource.hpp"
#include "StreamCore/Json/JsonCoding.hpp"

#include <cstddef>
#include <optional>

namespace skarvo {

struct ListenState {
    // The most UTF-8 bytes of an app name that a cleaned state keeps.
    static constexpr std::size_t maxNameBytes = 64;

    bool isOn = false;                     // sound is being captured and sent
    std::optional<ListenSource> source;    // what is captured
    std::optional<AudioFormat> format;     // how the packets are encoded
    bool isMacMuted = false;               // the Host's own output is silent while listening
    std::optional<ListenFailure> failure;  // why listening ended, when it ended by failure

    // Not listening, nothing else known.
    static ListenState off() { return ListenState{}; }
    // Not listening because of the failure.
    static ListenState failed(ListenFailure failure);

    // The phone's reading of a reported state: the app name cleaned and cut to maxNameBytes;
    // an "on" state whose format the phone cannot play becomes failed(encoderFailed); an "off"
    // state keeps only its failure.
    ListenState sanitized() const;

    bool operator==(const ListenState&) const = default;
};

void toJson(JsonOut& out, const ListenState& state);
void fromJson(const JsonIn& in, ListenState& state);

} // namespace skarvo
