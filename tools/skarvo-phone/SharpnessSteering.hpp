// SharpnessSteering.hpp
//
// Plays a zoom script against the sharpness switch, as the phone's picture view would: at each
// step and whenever the switch asks to be checked again it works out how many device pixels
// one Host point covers on a phone screen and updates the switch; a switch re-requests the
// stream at the other scale. The stream starts at standard, the switch's own starting point.
//
// The phone screen is a fixed 390 x 844 points at 3 device pixels per point; the Host window's
// width in points comes from the host's window list, and the picture's aspect from the
// stream's description. Every update is told to the note sink as a line for people.
#pragma once

#include "StreamCore/Viewing/Sharpness.hpp"
#include "StreamCore/Viewing/ViewportLayout.hpp"
#include "tools/skarvo-phone/StreamSteering.hpp"
#include "tools/skarvo-phone/ZoomScript.hpp"

#include <cstddef>
#include <functional>
#include <string>

namespace skarvo {

class SharpnessSteering final : public StreamSteering {
public:
    using NoteSink = std::function<void(const std::string&)>;
    using MessageSink = std::function<void(const ControlMessage&)>;

    static constexpr PlaneRect kPhoneScreen{0, 0, 390, 844};
    static constexpr double kDevicePixelsPerPoint = 3;

    // `request` is the stream as first asked for; its scale must be standard.
    SharpnessSteering(ZoomScript script, const StreamRequest& request, double macWidth, NoteSink onNote);

    // Asks the host for its windows to learn the width of the requested one, handing every
    // message that arrives meanwhile to `onMessage`. Throws PhoneError: Timeout without an
    // answer, Unexpected when the window is not listed, HostRefused for an error answer.
    static SharpnessSteering forWindow(PhoneClient& client, ZoomScript script, const StreamRequest& request,
                                       Clock::time_point deadline, const MessageSink& onMessage, NoteSink onNote);

    // The request to start the stream with.
    const StreamRequest& request() const { return request_; }
    const Sharpness& sharpness() const { return sharpness_; }

    void started(const StreamInfo& info, Clock::time_point now) override;
    std::optional<StreamRequest> poll(Clock::time_point now) override;
    std::optional<Clock::time_point> wakeAt() const override;
    bool finished() const override;

private:
    Sharpness::View view() const;

    ZoomScript script_;
    StreamRequest request_;
    double macWidth_;
    NoteSink onNote_;
    Sharpness sharpness_;
    PlaneSize pictureSize_;
    std::optional<Clock::time_point> origin_; // the first streamStarted
    std::size_t stepsDone_ = 0;
    std::optional<Clock::time_point> checkAt_; // the switch asked to be checked again then
};

} // namespace skarvo
