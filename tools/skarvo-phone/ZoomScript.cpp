// ZoomScript.cpp
#include "tools/skarvo-phone/ZoomScript.hpp"

#include "tools/skarvo-phone/PhoneError.hpp"

#include <cmath>
#include <cstdlib>
#include <string>

namespace skarvo {

namespace {

// Turns the text of `--sharpness` into timed zoom steps, all or nothing: the first bad step throws
// a usage error that quotes it. parse cuts the text at commas and each item at colons, and the
// pieces are views into the caller's text, which has to live until parse returns. number reports
// bad text as NaN, and the range tests in parse are phrased so that NaN fails them.
constexpr std::size_t kMaxSteps = 1000;

PhoneError scriptError(const std::string& message) {
    return PhoneError(PhoneError::Kind::Usage, "--sharpness: " + message);
}

// Empty pieces are kept, so "0:1," gives "0:1" and "", and the empty one is then refused as a
// step. The result has at least one piece.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

// A finite decimal number filling the whole text, or NaN.
double number(std::string_view text) {
    // strtod needs a terminating zero, which a view into the middle of the script does not have.
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    if (copy.empty() || end != copy.c_str() + copy.size() || !std::isfinite(value))
        return std::nan("");
    return value;
}

std::string quoted(std::string_view step) {
    constexpr std::size_t kMaxShown = 40;
    // Only the first 40 characters are shown, so an overlong step cannot swamp the message.
    if (step.size() > kMaxShown)
        return "\"" + std::string(step.substr(0, kMaxShown)) + "...\"";
    return "\"" + std::string(step) + "\"";
}

} // namespace

ZoomScript ZoomScript::parse(std::string_view text) {
    if (text.empty())
        throw scriptError("the zoom script is empty; give steps like 0:1,1:2.5:pinch,1.4:3");
    const std::vector<std::string_view> items = split(text, ',');
    if (items.size() > kMaxSteps)
        throw scriptError("at most " + std::to_string(kMaxSteps) + " steps, got " + std::to_string(items.size()));
    ZoomScript script;
    for (std::string_view item : items) {
        const std::vector<std::string_view> fields = split(item, ':');
        if (fields.size() < 2 || fields.size() > 3 || (fields.size() == 3 && fields[2] != "pinch"))
            throw scriptError("step " + quoted(item) + " is not SECONDS:ZOOM or SECONDS:ZOOM:pinch");
        const std::chrono::duration<double> at{number(fields[0])};
        if (!(at >= std::chrono::seconds{0} && at <= kMaxTime))
            throw scriptError("step " + quoted(item) + " needs a time from 0 to " + std::to_string(kMaxTime.count()) +
                              " seconds");
        // Equal times are refused too: "1:2,1:3" fails at its second step. The first step has no
        // predecessor and may start later than 0.
        if (!script.steps.empty() && !(at > script.steps.back().at))
            throw scriptError("step " + quoted(item) + " is not later than the step before it");
        const double zoom = number(fields[1]);
        if (!(zoom > 0 && zoom <= kMaxZoom))
            throw scriptError("step " + quoted(item) + " needs a zoom above 0 and at most " +
                              std::to_string(int(kMaxZoom)));
        script.steps.push_back(
            {at, zoom, fields.size() == 3 ? Touch::pinching : Touch::lifted});
    }
    return script;
}

} // namespace skarvo
