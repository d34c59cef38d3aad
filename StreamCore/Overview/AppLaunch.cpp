// AppLaunch.cpp
#include "StreamCore/Overview/AppLaunch.hpp"

#include "StreamCore/Text/UnicodeText.hpp"

namespace skarvo {

// Compares launch answers and carries them through JSON; a bundle identifier with "é" as one code
// point equals one with "e" plus a combining accent, so byte comparison would be too strict.
bool AppLaunch::operator==(const AppLaunch& other) const {
    return UnicodeText::isCanonicallyEquivalent(bundleID, other.bundleID) && outcome == other.outcome &&
           window == other.window && activation == other.activation;
}

void toJson(JsonOut& out, const AppLaunch& launch) {
    out.encode("bundleID", launch.bundleID);
    out.encode("outcome", launch.outcome);
    // Window and activation are optional in both directions, since only an opened launch has them.
    out.encodeIfPresent("window", launch.window);
    out.encodeIfPresent("activation", launch.activation);
}

void fromJson(const JsonIn& in, AppLaunch& launch) {
    launch.bundleID = in.decode<std::string>("bundleID");
    launch.outcome = in.decode<AppLaunchOutcome>("outcome");
    launch.window = in.decodeIfPresent<OverviewWindow>("window");
    launch.activation = in.decodeIfPresent<ActivationOutcome>("activation");
}

} // namespace skarvo
