// ArgumentText.hpp
//
// How the phone's usage errors repeat a value the user typed: quoted and cut short, and withheld
// when it may be an invitation URL given in the wrong place, since that carries the pairing secret.
#pragma once

#include <string>
#include <string_view>

namespace skarvo {

std::string shownArgument(std::string_view text);

// A number as short as "%g" writes it, for echoing values back.
std::string shortestDecimal(double value);

// A number the user typed for `what`, within [minimum, maximum]; a usage error naming the value
// otherwise (also for trailing characters, NaN and infinities).
double argumentNumber(const std::string& text, const std::string& what, double minimum, double maximum);
// A whole decimal number the user typed for `what`, within [minimum, maximum].
long long argumentInteger(std::string_view text, const std::string& what, long long minimum, long long maximum);

// Scroll distances the host keeps events within anyway.
constexpr double kMaxScrollDistance = 10000;

} // namespace skarvo
