// LaunchableApp.cpp
#include "StreamCore/Overview/LaunchableApp.hpp"

#include "StreamCore/Text/UnicodeText.hpp"

namespace skarvo {

// Compares launchable apps field by field and maps them to and from JSON under the same four keys
// in both directions. Canonical equivalence makes "é" as one code point equal to "e" with a
// combining accent, so the same name in two Unicode spellings does not count as a change.
bool LaunchableApp::operator==(const LaunchableApp& other) const {
    return UnicodeText::isCanonicallyEquivalent(bundleID, other.bundleID) &&
           UnicodeText::isCanonicallyEquivalent(displayName, other.displayName) &&
           UnicodeText::isCanonicallyEquivalent(otherNames, other.otherNames) && isRunning == other.isRunning;
}

void toJson(JsonOut& out, const LaunchableApp& app) {
    out.encode("bundleID", app.bundleID);
    out.encode("displayName", app.displayName);
    out.encode("otherNames", app.otherNames);
    out.encode("isRunning", app.isRunning);
}

void fromJson(const JsonIn& in, LaunchableApp& app) {
    app.bundleID = in.decode<std::string>("bundleID");
    app.displayName = in.decode<std::string>("displayName");
    app.otherNames = in.decode<std::vector<std::string>>("otherNames");
    app.isRunning = in.decode<bool>("isRunning");
}

} // namespace skarvo
