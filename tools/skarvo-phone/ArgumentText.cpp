// ArgumentText.cpp
#include "tools/skarvo-phone/ArgumentText.hpp"

#include "tools/skarvo-phone/PhoneError.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace skarvo {

// Parses typed numbers strictly and builds the error texts for them. Both number readers take the
// whole text or throw a usage error, and they pass the rejected text through the quoting function
// so that it is shortened or withheld first.
std::string shownArgument(std::string_view text) {
    constexpr std::size_t kMaxShown = 40;
    std::string lowered(text);
    for (char& c : lowered)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Searches the full text before the cut to 40 characters, so a marker further along still
    // withholds the value.
    if (lowered.find("skarvo-pair") != std::string::npos || lowered.find("secret") != std::string::npos)
        return "(an invitation, not shown)";
    if (text.size() > kMaxShown)
        return "\"" + std::string(text.substr(0, kMaxShown)) + "...\"";
    return "\"" + std::string(text) + "\"";
}

std::string shortestDecimal(double value) {
    char buffer[32];
    // Six significant digits at most: 1366.5 stays "1366.5", while 1234567 becomes "1.23457e+06".
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

double argumentNumber(const std::string& text, const std::string& what, double minimum, double maximum) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // NaN compares false with both bounds, so without isfinite it would pass as in range.
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value) || value < minimum ||
        value > maximum)
        throw usageError(what + " must be a number from " + shortestDecimal(minimum) + " to " + shortestDecimal(maximum) +
                         ", got " + shownArgument(text));
    return value;
}

long long argumentInteger(std::string_view text, const std::string& what, long long minimum, long long maximum) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for long long is reported through the error code; "12x" stops early and
    // fails the end test.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < minimum || value > maximum)
        throw usageError(what + " must be a whole number from " + std::to_string(minimum) + " to " +
                         std::to_string(maximum) + ", got " + shownArgument(text));
    return value;
}

} // namespace skarvo
