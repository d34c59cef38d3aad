// WindowFitState.cpp
#include "StreamCore/Windows/WindowFitState.hpp"

#include <cmath>

namespace skarvo {
namespace {

// Builds the fitting report from an outcome and an optional size, and translates it to and from
// JSON. The outcome travels as a name found by its enum value, so this table must keep the enum's
// order.
constexpr std::array<std::string_view, 9> kWindowFitStateNames{"fitted",       "closest",      "fullScreen",
                                                 "tiled",        "notResizable", "notPermitted",
                                                 "changedOnMac", "restored",     "failed"};

// Far beyond any screen, and well inside the range where rounding to an integer is exact.
constexpr double kLargestReportedSize = 1e15;

// The finite test rejects NaN and infinities, and the bound keeps the later cast within the range
// of int64.
bool isReportable(double value) { return std::isfinite(value) && std::fabs(value) <= kLargestReportedSize; }

} // namespace

WindowFitState::WindowFitState(Outcome outcomeValue, std::optional<PlaneSize> size) : outcome(outcomeValue) {
    // One unusable side drops both numbers: 800 by infinity reports no width either.
    if (!size || !isReportable(size->width) || !isReportable(size->height))
        return;
    // Rounding comes before the cast, which would otherwise cut 799.6 down to 799 instead of
    // giving 800.
    width = static_cast<std::int64_t>(std::round(size->width));
    height = static_cast<std::int64_t>(std::round(size->height));
}

std::string_view rawValue(WindowFitState::Outcome outcome) { return kWindowFitStateNames.at(static_cast<std::size_t>(outcome)); }

std::optional<WindowFitState::Outcome> windowFitOutcomeFromRawValue(std::string_view raw) {
    return enumFromRawValue<WindowFitState::Outcome>(kWindowFitStateNames, raw);
}

void toJson(JsonOut& out, WindowFitState::Outcome outcome) { encodeRawString(out, outcome, kWindowFitStateNames); }

void fromJson(const JsonIn& in, WindowFitState::Outcome& outcome) {
    outcome = decodeRawString<WindowFitState::Outcome>(in, kWindowFitStateNames, "Outcome");
}

void toJson(JsonOut& out, const WindowFitState& state) {
    out.encode("outcome", state.outcome);
    out.encodeIfPresent("width", state.width);
    out.encodeIfPresent("height", state.height);
}

// Fields are filled directly, without the constructor's size check, and width and height are read
// independently of each other.
void fromJson(const JsonIn& in, WindowFitState& state) {
    state.outcome = in.decode<WindowFitState::Outcome>("outcome");
    state.width = in.decodeIfPresent<std::int64_t>("width");
    state.height = in.decodeIfPresent<std::int64_t>("height");
}

} // namespace skarvo
