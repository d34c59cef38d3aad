// SharpnessSteering.cpp
#include "tools/skarvo-phone/SharpnessSteering.hpp"

#include "StreamCore/Viewing/ZoomLevels.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace skarvo {

namespace {

// Drives the stream's scale from a timed zoom script. The first started() fixes the origin that
// step times count from; after that the caller sleeps until wakeAt() and calls poll(), which moves
// past the steps that are due, works out the view and updates the sharpness switch. The switch
// answers with a later check, kept in checkAt_, with a new scale, for which poll() returns a
// request, or with no change. finished() holds once no step and no check is left.
UptimeClock::time_point uptime(StreamSteering::Clock::time_point time) {
    return UptimeClock::time_point{std::chrono::duration_cast<UptimeClock::duration>(time.time_since_epoch())};
}

// Fixed-point text with the given number of digits: decimal(1.5, 2) gives "1.50". Output longer
// than the buffer is cut, not overrun.
std::string decimal(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

std::string secondsText(std::chrono::duration<double> seconds) { return decimal(seconds.count(), 3) + " s"; }

// after() and scale() are optionals, so each is read only under the kind that carries it.
std::string describe(const Sharpness::Decision& decision) {
    switch (decision.kind()) {
    case Sharpness::Decision::Kind::checkAgain:
        return "check again after " + secondsText(*decision.after());
    case Sharpness::Decision::Kind::switchTo:
        return "switch to " + std::string(rawValue(*decision.scale()));
    case Sharpness::Decision::Kind::stay:
        return "stay";
    }
    return {};
}

} // namespace

SharpnessSteering::SharpnessSteering(ZoomScript script, const StreamRequest& request, double macWidth,
                                     NoteSink onNote)
    : script_(std::move(script)), request_(request), macWidth_(macWidth), onNote_(std::move(onNote)) {
    // Set whatever scale the caller passed, so that the first request agrees with the scale the
    // switch starts from.
    request_.scale = StreamScale::standard;
}

SharpnessSteering SharpnessSteering::forWindow(PhoneClient& client, ZoomScript script, const StreamRequest& request,
                                               Clock::time_point deadline, const MessageSink& onMessage,
                                               NoteSink onNote) {
    // The list is requested once; the loop then passes over unrelated messages until a list or an
    // error arrives, or receive() gives nothing. The sink sees each message first, including the
    // one that ends the wait.
    client.send(ControlMessage{ControlMessage::ListWindows{}});
    while (std::optional<ControlMessage> message = client.receive(deadline)) {
        onMessage(*message);
        if (const auto* error = std::get_if<ControlMessage::Error>(&message->value))
            throw PhoneError(error->error, "the host did not list its windows");
        const auto* list = std::get_if<ControlMessage::WindowList>(&message->value);
        if (!list)
            continue;
        const auto window = std::find_if(list->windows.begin(), list->windows.end(),
                                         [&](const WindowInfo& info) { return info.id == request.windowID; });
        if (window == list->windows.end())
            throw PhoneError(PhoneError::Kind::Unexpected,
                             "window " + std::to_string(request.windowID) + " is not in the host's window list");
        SharpnessSteering steering(std::move(script), request, double(window->width), std::move(onNote));
        // A stand-by shape from the window's size in points, used until started() brings a
        // positive pixel size.
        steering.pictureSize_ = PlaneSize{double(window->width), double(window->height)};
        return steering;
    }
    throw PhoneError(PhoneError::Kind::Timeout, "no window list arrived to learn the window's width");
}

void SharpnessSteering::started(const StreamInfo& info, Clock::time_point now) {
    // A scale switch starts the stream again, so only the first start sets the origin; otherwise
    // the script would begin anew after each switch.
    if (!origin_)
        origin_ = now;
    // Only the picture's aspect matters, and the encoded picture has the window's.
    if (info.pixelWidth > 0 && info.pixelHeight > 0)
        pictureSize_ = PlaneSize{double(info.pixelWidth), double(info.pixelHeight)};
}

Sharpness::View SharpnessSteering::view() const {
    // The last step passed stays in force until the next one. Before the first step the view is at
    // zoom 1 with no touch.
    const ZoomScript::Step* step = stepsDone_ > 0 ? &script_.steps[stepsDone_ - 1] : nullptr;
    // The layout is built twice because the maximum zoom depends on the fitted width, which itself
    // comes from a layout. The first one, with a maximum of 1, serves only to get that width.
    const double fitWidth = ViewportLayout(kPhoneScreen, pictureSize_, 1).fitRect().width;
    const ViewportLayout layout(kPhoneScreen, pictureSize_, ZoomLevels::maximum(macWidth_, fitWidth));
    const bool pinching = step && step->touch == ZoomScript::Touch::pinching;
    const Viewport asked{step ? step->zoom : 1, {0.5, 0.5}};
    // While the fingers are down the view may overshoot its bounds; once lifted it settles.
    const Viewport shown = pinching ? layout.rubberBanded(asked) : layout.clamped(asked);
    // The switch judges device pixels, so 0.5 screen points per host point becomes 0.5 * 3 = 1.5.
    return {ZoomLevels::screenPointsPerHostPoint(shown.zoom, macWidth_, fitWidth) * kDevicePixelsPerPoint,
            shown.isFit(), pinching};
}

std::optional<StreamRequest> SharpnessSteering::poll(Clock::time_point now) {
    if (!origin_)
        return std::nullopt;
    // A time equal to now counts as due, so a poll at exactly the moment wakeAt() named does act.
    bool due = checkAt_ && *checkAt_ <= now;
    // Overdue steps are passed together and only the last one shapes the view. With steps at 0,
    // 0.5 and 1 s, a first poll at 0.7 s moves stepsDone_ from 0 to 2 and updates the switch once.
    while (stepsDone_ < script_.steps.size() &&
           *origin_ + std::chrono::duration_cast<Clock::duration>(script_.steps[stepsDone_].at) <= now) {
        ++stepsDone_;
        due = true;
    }
    if (!due)
        return std::nullopt;

    const Sharpness::View shown = view();
    const Sharpness::Decision decision = sharpness_.update(shown, uptime(now));
    onNote_("sharpness at " + secondsText(now - *origin_) + ": " + decimal(shown.devicePixelsPerMacPoint, 2) +
            " device pixels per host point" + (shown.isFit ? ", at fit" : "") + (shown.isGesturing ? ", pinching" : "") + ": " + describe(decision));
    // Each update replaces the earlier wait; only a checkAgain answer sets a new one.
    checkAt_.reset();
    switch (decision.kind()) {
    case Sharpness::Decision::Kind::checkAgain:
        checkAt_ = now + std::chrono::duration_cast<Clock::duration>(*decision.after());
        return std::nullopt;
    case Sharpness::Decision::Kind::stay:
        return std::nullopt;
    case Sharpness::Decision::Kind::switchTo:
        // The scale is stored as well as returned, so request() keeps matching the stream last
        // asked for.
        request_.scale = *decision.scale();
        return request_;
    }
    return std::nullopt;
}

std::optional<StreamSteering::Clock::time_point> SharpnessSteering::wakeAt() const {
    if (!origin_)
        return std::nullopt;
    // The earlier of the pending check and the next step: a check at 1.2 s and a step at 1.0 s
    // give 1.0 s. With neither left the result is empty.
    std::optional<Clock::time_point> wake = checkAt_;
    if (stepsDone_ < script_.steps.size()) {
        const Clock::time_point step =
            *origin_ + std::chrono::duration_cast<Clock::duration>(script_.steps[stepsDone_].at);
        wake = wake ? std::min(*wake, step) : step;
    }
    return wake;
}

bool SharpnessSteering::finished() const {
    // The origin is required too, so even an empty script is not finished before the stream has
    // started.
    return origin_ && stepsDone_ == script_.steps.size() && !checkAt_;
}

} // namespace skarvo
