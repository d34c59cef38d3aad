// WindowFitRequest.hpp
//
// The phone's request to fit the streamed window to its screen, or to stop fitting and put
// the window back.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"
#include "StreamCore/Windows/FitArea.hpp"

#include <variant>

namespace skarvo {

struct WindowFitRequestFit {
    FitArea area;
    bool operator==(const WindowFitRequestFit&) const = default;
};

struct WindowFitRequestOff {
    bool operator==(const WindowFitRequestOff&) const = default;
};

struct WindowFitRequest {
    using Fit = WindowFitRequestFit;
    using Off = WindowFitRequestOff;
    enum class Kind { fit, off };

    std::variant<Fit, Off> value;

    static WindowFitRequest fit(const FitArea& area) { return {Fit{area}}; }
    static WindowFitRequest off() { return {Off{}}; }

    Kind kind() const { return static_cast<Kind>(value.index()); }
    // The area of a fit request, nothing for off.
    const FitArea* area() const;

    bool operator==(const WindowFitRequest&) const = default;
};

void toJson(JsonOut& out, const WindowFitRequest& request);
void fromJson(const JsonIn& in, WindowFitRequest& request);

} // namespace skarvo
