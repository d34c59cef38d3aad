// WindowFitRequest.cpp
#include "StreamCore/Windows/WindowFitRequest.hpp"

namespace skarvo {
namespace {

// Writes a fit request as a JSON enum case and reads it back into the matching variant
// alternative. Order matters here: on reading, index 0 becomes fit and the other index off.
constexpr std::array<std::string_view, 2> kWindowFitRequestCases{"fit", "off"};

} // namespace

const FitArea* WindowFitRequest::area() const {
    const Fit* fitCase = std::get_if<Fit>(&value);
    return fitCase ? &fitCase->area : nullptr;
}

void toJson(JsonOut& out, const WindowFitRequest& request) {
    switch (request.kind()) {
    // area() is non-null here, because kind() is the variant's own index and Fit is its first
    // alternative.
    case WindowFitRequest::Kind::fit: out.enumCase("fit").encode("_0", *request.area()); return;
    case WindowFitRequest::Kind::off: out.enumCase("off"); return;
    }
}

void fromJson(const JsonIn& in, WindowFitRequest& request) {
    in.oneCase(kWindowFitRequestCases, [&](std::size_t index, const JsonIn& body) {
        if (index == 0)
            request = WindowFitRequest::fit(body.decode<FitArea>("_0"));
        else
            request = WindowFitRequest::off();
    });
}

} // namespace skarvo
